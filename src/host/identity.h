// The identity of this build, selected by _P4 (voruziR4) or _P3 (rodaveR3).
#pragma once

#include "host/build_identities.h"

const BuildIdentity& ThisBuild();

extern const IID IID_IRestorationSettings;
extern const CLSID CLSID_RestorationFilter;
extern const CLSID CLSID_RestorationPropertyPage;
