/*
 * Carries FFTW's single-precision wisdom from one run to the next in a file under the user's cache
 * directory. The constructor imports it and keeps its exported text; the destructor exports again
 * and writes only when the text has changed. Without a cache directory, both do nothing.
 */
#include "fft_plans.h"

#include <fftw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// $XDG_CACHE_HOME/zirido, else ~/.cache/zirido; empty when neither is known.
std::string CacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/zirido";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.cache/zirido";
    return {};
}

std::string Exported() {
    char* text = fftwf_export_wisdom_to_string();
    if (!text) return {};
    std::string s(text);
    fftwf_free(text);
    return s;
}

}  // namespace

FftPlanCache::FftPlanCache() {
    std::string dir = CacheDirectory();
    if (dir.empty()) return;
    m_path = dir + "/fftwf-wisdom";
    // The text kept is FFTW's own export after the import, so the destructor compares like with
    // like. A failed import leaves it empty, and whatever wisdom exists at the end is then saved.
    if (fftwf_import_wisdom_from_filename(m_path.c_str())) m_loaded = Exported();
}

FftPlanCache::~FftPlanCache() {
    if (m_path.empty()) return;
    std::string now = Exported();
    if (now.empty() || now == m_loaded) return;
    std::string dir = m_path.substr(0, m_path.find_last_of('/'));
    std::string parent = dir.substr(0, dir.find_last_of('/'));
    mkdir(parent.c_str(), 0777);
    mkdir(dir.c_str(), 0777);
    // Written beside and renamed, so that a concurrent run reads a whole file or none.
    std::string temp = m_path + "." + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return;
    bool ok = std::fputs(now.c_str(), f) >= 0;
    // Closing comes first in the condition so that it also happens after a failed write, and
    // because buffered data may fail only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), m_path.c_str()) != 0) std::remove(temp.c_str());
}
