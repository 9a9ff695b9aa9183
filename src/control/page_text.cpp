// Number and decibel texts for the page's labels, and narrow text widened for its controls.
#include "control/page_text.h"

#include <cstdio>
#include <cstring>

void FormatDecimal(double value, int digits, char* text, size_t size) {
    std::snprintf(text, size, "%.*g", digits, value);
    // The letters skip exponents as well as "nan" and "inf", which take no point.
    if (!std::strpbrk(text, ".eEnN")) {
        size_t n = std::strlen(text);
        if (n + 1 < size) {
            text[n] = '.';
            text[n + 1] = 0;
        }
    }
}

// A bare "6." or "-6." gets its "0".
void FormatDb(float db, char* text, size_t size) {
    FormatDecimal(db, 2, text, size);
    size_t n = std::strlen(text);
    const char* digits = text[0] == '-' ? text + 1 : text;
    // Only one digit and a point match; 12 stays "12.".
    if (std::strlen(digits) == 2 && digits[0] >= '0' && digits[0] <= '9' && digits[1] == '.' &&
        n + 1 < size) {
        text[n] = '0';
        text[n + 1] = 0;
    }
}

WString Widen(const char* text) {
    WString out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}
