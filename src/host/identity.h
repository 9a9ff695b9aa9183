// The identity of this build: names and identifiers that differ between the two modules.
#pragma once

#include "guid.h"

struct BuildIdentity {
    const char16_t* filterName;
    const char16_t* pageName;
    CLSID filterClsid;
    CLSID pageClsid;
    IID settingsIid;
    const char* moduleFileName;  // the module's own file name, as built on Linux
};

// The identity selected by _P4 (voruziR4) or _P3 (rodaveR3).
const BuildIdentity& ThisBuild();

extern const IID IID_IRestorationSettings;
extern const CLSID CLSID_RestorationFilter;
extern const CLSID CLSID_RestorationPropertyPage;
