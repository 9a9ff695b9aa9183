/*
 * Selects one build's identity at compile time and derives the global identifiers and ThisBuild()
 * from it, so they agree.
 */
#include "host/identity.h"

#if defined(_P4) == defined(_P3)
#error "define exactly one of _P4 (voruziR4) and _P3 (rodaveR3)"
#endif

#if defined(_P4)
static constexpr const BuildIdentity& s_identity = VoruziR4Identity;
#else
static constexpr const BuildIdentity& s_identity = RodaveR3Identity;
#endif

// The header's extern declarations give these const objects external linkage; without them other
// files could not link to them.
const CLSID CLSID_RestorationFilter = s_identity.filterClsid;
const CLSID CLSID_RestorationPropertyPage = s_identity.pageClsid;
const IID IID_IRestorationSettings = s_identity.settingsIid;

const BuildIdentity& ThisBuild() { return s_identity; }
