// The filter mapper and its registration records come with the system's media-graph
// headers; its class identifier and the filter categories with uuids.h.
#pragma once

#include "wintypes.h"

#include <uuids.h>
