// Wide strings in the platform's WCHAR, one spelling for both targets: UTF-16 code units,
// char16_t on Linux and wchar_t on Windows. Literals are written WSTR("...").
#pragma once

#include <string>

#include "wintypes.h"

using WString = std::basic_string<WCHAR>;
