// Times as the command line writes them: seconds or [h:]mm:ss[.fff].
#include "common/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Digits with at most one '.', not empty, no sign or exponent.
bool IsPlainNumber(const std::string& text, bool fractionAllowed) {
    // Keeps out what strtod would otherwise accept, such as signs, exponents, "inf" and leading
    // spaces.
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && fractionAllowed && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A lone "." fails for want of a digit, while "5." and ".5" pass.
    return digit;
}

}  // namespace

bool IsClockNotation(const std::string& text) { return text.find(':') != std::string::npos; }

std::optional<double> ParseTimeText(const std::string& text) {
    // Starts with one empty field, so text without a colon is a single field; "1::30" leaves an
    // empty one, which is rejected below.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ':')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.size() > 3) return std::nullopt;
    double total = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        // Only the last field may have a fraction: "1:30.5" passes, "1.5:30" does not.
        if (!IsPlainNumber(fields[i], last)) return std::nullopt;
        double v = std::strtod(fields[i].c_str(), nullptr);
        // Fields after the first count within the one above them.
        if (i > 0 && v >= 60) return std::nullopt;
        // "1:02:03.25" grows from 1 to 62 to 3723.25.
        total = total * 60 + v;
    }
    // A long enough row of digits overflows to infinity.
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

std::string FormatTime(double seconds, bool clock) {
    char buf[64];
    if (!clock) {
        std::snprintf(buf, sizeof buf, "%.3f s", seconds);
        return buf;
    }
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996
    // gives 60000 and "1:00.000".
    int64_t ms = std::llround(seconds * 1000.0);
    // The sign comes from the rounded value, so -0.0004 prints without a minus, and the divisions
    // below see no negative number.
    const char* sign = ms < 0 ? "-" : "";
    if (ms < 0) ms = -ms;
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%03lld", sign,
                      static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s), static_cast<long long>(f));
    else
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%03lld", sign, static_cast<long long>(m),
                      static_cast<long long>(s), static_cast<long long>(f));
    return buf;
}
