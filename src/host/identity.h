// The classes this module serves, under the identity of its build (control/build_identity.h).
#pragma once

#include "control/build_identity.h"

#if !defined(_P4) && !defined(_P3)
#error "a module's own code is compiled with _P4 (voruziR4) or _P3 (rodaveR3)"
#endif

inline constexpr const CLSID& CLSID_RestorationFilter = ThisBuildIdentity.filterClsid;
inline constexpr const CLSID& CLSID_RestorationPropertyPage = ThisBuildIdentity.pageClsid;
