// Writes the settings record that the Linux build saves for the settings of
// settings_recipe.h, for the Windows build under Wine to compare its own with:
//   settings_record <module.so> <voruziR4|rodaveR3> <output file>
// The module is loaded as a host loads it, through its exported class factory.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "control/build_identity.h"
#include "objidl.h"
#include "persist.h"
#include "settings_recipe.h"
#include "strmif.h"

namespace {

typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);

int Fail(const char* what, HRESULT hr = S_OK) {
    std::fprintf(stderr, "settings_record: %s (0x%08x)\n", what, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: settings_record <module> <voruziR4|rodaveR3> <output>");
    const BuildIdentity* build = nullptr;
    for (const BuildIdentity* b : KnownBuilds)
        if (std::strncmp(b->moduleFileName, argv[2], std::strlen(argv[2])) == 0) build = b;
    if (!build) return Fail("unknown build");

    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) return Fail(dlerror());
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return Fail("no DllGetClassObject");

    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(build->filterClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return Fail("no class factory", hr);
    IUnknown* filter = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&filter));
    factory->Release();
    if (FAILED(hr)) return Fail("no filter", hr);

    IRestorationSettings* settings = nullptr;
    IPersistStream* persist = nullptr;
    IStream* out = nullptr;
    int status = 0;
    if (FAILED(
            hr = filter->QueryInterface(build->settingsIid, reinterpret_cast<void**>(&settings))) ||
        FAILED(hr = filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
        status = Fail("interfaces", hr);
    else if (FAILED(hr = ApplySettingsRecipe(settings)))
        status = Fail("settings", hr);
    else if (FAILED(hr = CreateStreamOnFile(argv[3], STGM_WRITE | STGM_CREATE, &out)))
        status = Fail("cannot create the output", hr);
    else if (FAILED(hr = persist->Save(out, TRUE)))
        status = Fail("save", hr);
    if (out) out->Release();
    if (persist) persist->Release();
    if (settings) settings->Release();
    filter->Release();
    // The module stays loaded: objects of its may still be finishing their release.
    return status;
}
