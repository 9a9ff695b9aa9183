// Everything a media-graph filter needs from the platform, in one include.
#pragma once

#include "amfilter.h"
#include "critsec.h"
#include "cunknown.h"
#include "mmreg.h"
#include "mtype.h"
#include "strmif.h"
#include "transfrm.h"
#include "uuids.h"
#include "wintypes.h"
