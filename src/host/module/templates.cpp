// The module's creatable classes and the filter's registration data.
#include "control/restprop.h"
#include "factory.h"
#include "host/identity.h"
#include "host/vidivo.h"
#include "uuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE s_pinTypes = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

// The system's pin record takes its names as non-const strings.
WCHAR s_input[] = WSTR("Input");
WCHAR s_output[] = WSTR("Output");

const AMOVIESETUP_PIN s_pins[] = {
    {s_input, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, s_output, 1, &s_pinTypes},
    {s_output, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, s_input, 1, &s_pinTypes},
};

// Registered but never picked by automatic graph building.
const AMOVIESETUP_FILTER s_filterSetup = {&CLSID_RestorationFilter, ThisBuildIdentity.filterName,
                                          MERIT_DO_NOT_USE, 2, s_pins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {ThisBuildIdentity.filterName, &CLSID_RestorationFilter, CRestorationFilter::CreateInstance,
     nullptr, &s_filterSetup},
    {ThisBuildIdentity.pageName, &CLSID_RestorationPropertyPage,
     CRestorationPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof g_Templates / sizeof g_Templates[0];
