// The system's commctrl.h expects the Win32 types to be declared already. Plain C: the
// resource compiler reads this too.
#pragma once

#include <windows.h>

#include_next <commctrl.h>
