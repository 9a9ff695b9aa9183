// The per-user cache of measured FFT plans.
#include "graph/fft_plans.h"

#include <fftw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// $XDG_CACHE_HOME/zirido, else ~/.cache/zirido; empty when neither is known.
std::string CacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/zirido";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.cache/zirido";
    return {};
}

// The wisdom's entries in a canonical order: FFTW exports them in the order of its hash
// table, which need not be the order they were imported in.
std::string Canonical(const std::string& wisdom) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < wisdom.size()) {
        size_t end = wisdom.find('\n', at);
        if (end == std::string::npos) end = wisdom.size();
        lines.push_back(wisdom.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) joined += line + '\n';
    return joined;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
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
    // Compared with what is exported at the end, in canonical order, so that one export
    // per run (not one at each end) tells whether planning added to it.
    std::string text = ReadFile(m_path);
    if (!text.empty() && fftwf_import_wisdom_from_string(text.c_str())) m_loaded = Canonical(text);
}

FftPlanCache::~FftPlanCache() {
    if (m_path.empty()) return;
    std::string now = Exported();
    if (now.empty() || Canonical(now) == m_loaded) return;
    std::string dir = m_path.substr(0, m_path.find_last_of('/'));
    std::string parent = dir.substr(0, dir.find_last_of('/'));
    mkdir(parent.c_str(), 0777);
    mkdir(dir.c_str(), 0777);
    // Written beside and renamed, so that a concurrent run reads a whole file or none.
    std::string temp = m_path + "." + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return;
    bool ok = std::fputs(now.c_str(), f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), m_path.c_str()) != 0) std::remove(temp.c_str());
}
