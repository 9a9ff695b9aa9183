// The two modules as the Windows programs meet them: their identities from the build's own
// table and the file names of the DLLs.
#pragma once

#include <cstring>

#include "control/build_identity.h"

struct WinBuild {
    const char* name;
    const wchar_t* dllName;
    const BuildIdentity* identity;
};

inline const WinBuild WinBuilds[] = {{"voruziR4", L"voruziR4.dll", &VoruziR4Identity},
                                     {"rodaveR3", L"rodaveR3.dll", &RodaveR3Identity}};

inline const WinBuild* FindBuild(const char* name) {
    for (const WinBuild& b : WinBuilds)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

inline const WinBuild& OtherBuild(const WinBuild& b) {
    return &b == &WinBuilds[0] ? WinBuilds[1] : WinBuilds[0];
}
