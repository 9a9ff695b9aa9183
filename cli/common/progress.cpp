// Progress and the time left on standard error.
#include "common/progress.h"
#include "common/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Reports how far a long job has come and estimates the time left. The constructor settles once
// whether anything is shown, reading this flag, so a later change does not reach an object already
// made. Updates then print only when the whole percentage moves, and finishing, which the
// destructor also does, wipes the terminal line.
bool g_forced = false;
}

void Progress::Force(bool forced) { g_forced = forced; }

std::string FormatTimeLeft(double seconds) {
    // Rounded before it is split, so 59.6 becomes 60 and reads "1:00", not "0:60".
    long long s = std::llround(std::max(seconds, 0.0));
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

std::string Progress::Line(const std::string& label, int64_t done, int64_t total, double elapsed) {
    // Division rounds down, so 100% appears only once done reaches total; an empty total counts as
    // complete.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    // The time left from the pace so far, once there is a pace to go by.
    std::string left;
    // With 25 of 100 done after 3 s, 3 * 75 / 25 gives 9, shown as "0:09 left".
    if (done > 0 && done < total && elapsed >= MinElapsedForEstimate)
        left = ", " +
               FormatTimeLeft(elapsed * static_cast<double>(total - done) /
                              static_cast<double>(done)) +
               " left";
    char line[32];
    std::snprintf(line, sizeof line, " %3d%%", percent);
    return label + line + left;
}

Progress::Progress(const std::string& label, int64_t totalFrames, int rate, bool allowed)
    : m_label(label), m_total(totalFrames), m_started(Clock::now()) {
    // Asks about the program's own stream, because descriptor 2 may lead to /dev/null while
    // libraries are kept quiet.
    m_terminal = isatty(fileno(Messages())) != 0;
    const bool longInput = rate > 0 && static_cast<double>(totalFrames) >= LongInputSeconds * rate;
    m_shown = allowed && totalFrames > 0 && (g_forced || (m_terminal && longInput));
}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
    if (!m_shown || m_total <= 0) return;
    int percent = static_cast<int>(done * 100 / m_total);
    if (percent == m_lastPercent) return;
    const auto now = Clock::now();
    // The first line and the 100% line skip the wait. Returning before m_lastPercent is set lets
    // the next call try the same percentage again.
    if (!m_terminal && m_lastPercent >= 0 && percent < 100 &&
        std::chrono::duration<double>(now - m_lastLine).count() < LineInterval)
        return;
    m_lastPercent = percent;
    m_lastLine = now;

    const std::string text =
        Line(m_label, done, m_total, std::chrono::duration<double>(now - m_started).count());
    if (m_terminal) {
        // Pads over a longer line that went before.
        std::fprintf(Messages(), "\r%-*s", static_cast<int>(std::max(m_lastWidth, text.size())),
                     text.c_str());
        m_lastWidth = text.size();
    } else {
        std::fprintf(Messages(), "%s\n", text.c_str());
    }
    std::fflush(Messages());
}

void Progress::Finish() {
    if (!m_shown) return;
    // Makes a second call, such as the destructor's, do nothing, and silences later updates.
    m_shown = false;
    if (m_terminal) {
        std::fprintf(Messages(), "\r%*s\r", static_cast<int>(m_lastWidth), "");
        std::fflush(Messages());
    }
}
