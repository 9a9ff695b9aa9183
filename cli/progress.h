// Progress on standard error, shown only on a terminal and only for long inputs.
#pragma once

#include <cstdint>
#include <string>

class Progress {
public:
    // Shown when `allowed`, standard error is a terminal and the stream lasts at least
    // `LongInputSeconds` of audio.
    Progress(const std::string& label, int64_t totalFrames, int rate, bool allowed);
    ~Progress();
    void Update(int64_t doneFrames);
    void Finish();  // clears the line

    static constexpr double LongInputSeconds = 10.0;

private:
    std::string m_label;
    int64_t m_total;
    bool m_shown;
    int m_lastPercent = -1;
};
