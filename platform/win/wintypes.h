// On Windows the scalar types, result codes and window messages come from the system
// headers. The media-graph result and event codes sit in headers that the system's
// strmif.h does not include.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <vfwmsgs.h>
#include <evcode.h>

// Wide string literals in the system's wide character type.
#define WSTR(s) L##s
