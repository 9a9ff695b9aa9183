/*
 * Rewrites one line on standard error, and only when the whole percentage changes.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(const std::string& label, int64_t totalFrames, int rate, bool allowed)
    : m_label(label), m_total(totalFrames) {
    m_shown = allowed && isatty(STDERR_FILENO) && rate > 0 &&
              static_cast<double>(totalFrames) >= LongInputSeconds * rate;
}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
    if (!m_shown || m_total <= 0) return;
    int percent = static_cast<int>(done * 100 / m_total);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    std::fprintf(stderr, "\r%s %3d%%", m_label.c_str(), percent);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!m_shown) return;
    m_shown = false;
    // Overwrites the line with blanks: label, space, three digits and percent sign, so 8 + 5 = 13
    // for "cleaning". Clearing m_shown first makes a second call, as from the destructor, do
    // nothing.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_label.size()) + 5, "");
    std::fflush(stderr);
}
