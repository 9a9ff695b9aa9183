// One number in a printf format ("%+.1f dB", "%g"), for the summaries and the presets.
#pragma once

#include <cstdio>
#include <string>

inline std::string FormatValue(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}
