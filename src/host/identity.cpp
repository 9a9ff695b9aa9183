#include "host/identity.h"

#if defined(_P4) == defined(_P3)
#error "define exactly one of _P4 (voruziR4) and _P3 (rodaveR3)"
#endif

#if defined(_P4)
const CLSID CLSID_RestorationFilter = {
    0x5A3E9B72, 0x41D8, 0x4C6F, {0x8E, 0x27, 0xD1, 0x9B, 0x0C, 0x6A, 0x4F, 0x31}};
const CLSID CLSID_RestorationPropertyPage = {
    0x5A3E9B73, 0x41D8, 0x4C6F, {0x8E, 0x27, 0xD1, 0x9B, 0x0C, 0x6A, 0x4F, 0x31}};
const IID IID_IRestorationSettings = {
    0x8C41F2D6, 0x37A9, 0x4B05, {0xA6, 0xE3, 0x2F, 0x7D, 0x58, 0xC1, 0x0B, 0x94}};
static const BuildIdentity s_identity = {
    u"Zirido Restoration tool rel. 3.1 PENTIUM IV",
    u"Zirido Restoration tool Property Page PENTIUM IV",
    CLSID_RestorationFilter, CLSID_RestorationPropertyPage, IID_IRestorationSettings,
    "voruziR4.so"};
#else
const CLSID CLSID_RestorationFilter = {
    0xE6072C15, 0x9B4A, 0x4D83, {0xB1, 0xF8, 0x63, 0xA4, 0xD2, 0x90, 0x7E, 0x5C}};
const CLSID CLSID_RestorationPropertyPage = {
    0x2B94D8E0, 0x56C1, 0x4F7A, {0x9D, 0x32, 0xC8, 0xE1, 0x05, 0xB7, 0xA6, 0x4F}};
const IID IID_IRestorationSettings = {
    0x71D5A0C9, 0xE84B, 0x4326, {0x8F, 0x19, 0x0B, 0x6C, 0x3E, 0x92, 0xD7, 0xA8}};
static const BuildIdentity s_identity = {
    u"Zirido Restoration tool rel. 3.1 PENTIUM III",
    u"Zirido Restoration tool Property Page PENTIUM III",
    CLSID_RestorationFilter, CLSID_RestorationPropertyPage, IID_IRestorationSettings,
    "rodaveR3.so"};
#endif

const BuildIdentity& ThisBuild() { return s_identity; }
