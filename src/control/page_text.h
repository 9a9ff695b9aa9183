// The texts the property page writes into its labels and lists.
#pragma once

#include <cstddef>
#include <string>

#include "wstring.h"

// The decimal text of the C runtime's _gcvt: `digits` significant digits, trailing zeros
// dropped, the decimal point always present.
void FormatDecimal(double value, int digits, char* text, size_t size);

// Decibels with two significant digits; whole decibels read 6.0 and -6.0, not "6.".
void FormatDb(float db, char* text, size_t size);

// The page's texts are ASCII; the controls take UTF-16.
WString Widen(const char* text);
