// Progress on standard error with the time left. On a terminal one line rewritten in
// place, for long inputs; when forced (--progress) also elsewhere, then as whole lines at
// most once a second, so that a log or a pipe reads it line by line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
public:
    // Shown when `allowed` and either forced, or standard error is a terminal and the
    // stream lasts at least `LongInputSeconds` of audio.
    Progress(const std::string& label, int64_t totalFrames, int rate, bool allowed);
    ~Progress();
    void Update(int64_t doneFrames);
    void Finish();  // clears the terminal line

    // Set once by the program from --progress, before any Progress is made.
    static void Force(bool forced);

    static constexpr double LongInputSeconds = 10.0;
    static constexpr double LineInterval = 1.0;  // seconds between whole lines
    static constexpr double MinElapsedForEstimate = 0.5;

    // "cleaning  25%, 0:09 left": the line for `done` of `total` frames after `elapsed`
    // seconds.
    static std::string Line(const std::string& label, int64_t done, int64_t total, double elapsed);

private:
    using Clock = std::chrono::steady_clock;

    std::string m_label;
    int64_t m_total;
    bool m_shown;
    bool m_terminal;
    int m_lastPercent = -1;
    size_t m_lastWidth = 0;
    Clock::time_point m_started;
    Clock::time_point m_lastLine{};
};

// "0:07" / "1:02:03": a time left, whole seconds.
std::string FormatTimeLeft(double seconds);
