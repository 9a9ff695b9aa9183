// Public identifiers of media types, subtypes and format types.
#pragma once

#include "guid.h"

extern const GUID MEDIATYPE_NULL;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_NULL;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID MEDIASUBTYPE_IEEE_FLOAT;
extern const GUID FORMAT_None;
extern const GUID FORMAT_WaveFormatEx;
