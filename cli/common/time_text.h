// Times on the command line: plain seconds ("90", "1.5") or clock notation
// ("1:30", "1:02:03.25"), and times written back in the notation the user chose.
#pragma once

#include <optional>
#include <string>

// Seconds of a non-negative time given as seconds or [h:]mm:ss[.fff]; nullopt when the
// text is neither. In clock notation the minutes after hours and the seconds after
// minutes must be below 60; the first field may be any size ("75:00" is 75 minutes).
std::optional<double> ParseTimeText(const std::string& text);

// True when the text uses clock notation (holds a ':').
bool IsClockNotation(const std::string& text);

// "12.346 s", or in clock notation "0:12.346" / "1:02:03.250" (milliseconds, rounded).
std::string FormatTime(double seconds, bool clock);
