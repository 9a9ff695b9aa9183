// The system's commctrl.h expects the Win32 types to be declared already.
#pragma once

#include "wintypes.h"

#include_next <commctrl.h>
