// Names and identifiers of the two modules built from this source, and the one a module's
// own code is compiled for: _P4 (voruziR4) or _P3 (rodaveR3), chosen here alone. Hosts
// that load either module define neither and use both.
#pragma once

#include "guid.h"

struct BuildIdentity {
    const WCHAR* filterName;
    const WCHAR* pageName;
    CLSID filterClsid;
    CLSID pageClsid;
    IID settingsIid;
    const char* moduleFileName;  // the module's own file name as built here
};

inline constexpr BuildIdentity VoruziR4Identity = {
    WSTR("Zirido Restoration tool rel. 3.1 PENTIUM IV"),
    WSTR("Zirido Restoration tool Property Page PENTIUM IV"),
    {0x5A3E9B72, 0x41D8, 0x4C6F, {0x8E, 0x27, 0xD1, 0x9B, 0x0C, 0x6A, 0x4F, 0x31}},
    {0x5A3E9B73, 0x41D8, 0x4C6F, {0x8E, 0x27, 0xD1, 0x9B, 0x0C, 0x6A, 0x4F, 0x31}},
    {0x8C41F2D6, 0x37A9, 0x4B05, {0xA6, 0xE3, 0x2F, 0x7D, 0x58, 0xC1, 0x0B, 0x94}},
    "voruziR4.so"};

inline constexpr BuildIdentity RodaveR3Identity = {
    WSTR("Zirido Restoration tool rel. 3.1 PENTIUM III"),
    WSTR("Zirido Restoration tool Property Page PENTIUM III"),
    {0xE6072C15, 0x9B4A, 0x4D83, {0xB1, 0xF8, 0x63, 0xA4, 0xD2, 0x90, 0x7E, 0x5C}},
    {0x2B94D8E0, 0x56C1, 0x4F7A, {0x9D, 0x32, 0xC8, 0xE1, 0x05, 0xB7, 0xA6, 0x4F}},
    {0x71D5A0C9, 0xE84B, 0x4326, {0x8F, 0x19, 0x0B, 0x6C, 0x3E, 0x92, 0xD7, 0xA8}},
    "rodaveR3.so"};

inline constexpr const BuildIdentity* KnownBuilds[] = {&VoruziR4Identity, &RodaveR3Identity};

#if defined(_P4) && defined(_P3)
#error "define at most one of _P4 (voruziR4) and _P3 (rodaveR3)"
#elif defined(_P4)
inline constexpr const BuildIdentity& ThisBuildIdentity = VoruziR4Identity;
#elif defined(_P3)
inline constexpr const BuildIdentity& ThisBuildIdentity = RodaveR3Identity;
#endif

#if defined(_P4) || defined(_P3)
// The settings interface's identifier in this build (control/restoration_settings_iface.h).
inline constexpr const IID& IID_IRestorationSettings = ThisBuildIdentity.settingsIid;
#endif
