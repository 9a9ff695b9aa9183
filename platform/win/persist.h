// IPersist and IPersistStream are declared by the system's objidl.h; this name shadows an
// unrelated system header of the same name.
#pragma once

#include "wintypes.h"

#include <objidl.h>
