// GUID and its comparisons come with the system headers.
#pragma once

#include "wintypes.h"
