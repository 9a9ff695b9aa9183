// Both filter modules registered side by side in one process, as a system would hold them.
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "control/build_identity.h"
#include "control/restoration_settings_iface.h"
#include "filtermapper.h"
#include "ocidl.h"
#include "uuids.h"
#include "winreg.h"

namespace {

// dlsym returns an untyped pointer, so nothing checks these signatures against the exports; they
// have to match what the modules define.
typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT (*NoArgFn)();

// Only identity is set at start-up; the rest is filled once by SetUpTestSuite. Nothing here closes
// the handle, so the function pointers stay usable in both tests.
struct Module {
    const BuildIdentity* identity;
    std::string path;
    void* handle = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    NoArgFn registerServer = nullptr, unregisterServer = nullptr;
};

// Widens byte by byte, which is right for ASCII text only, such as a GUID string or a plain path.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The default value (or a named one) of a key below HKEY_CLASSES_ROOT; empty when absent.
std::u16string RegistryString(const std::u16string& key, const char16_t* value = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    // The size passed to the query is in bytes: 1024 units make 2048. The zero fill ends a shorter
    // string stored without its terminator.
    char16_t data[1024] = {};
    DWORD type = 0, size = sizeof data;
    const LONG rc =
        RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    // Closed before the result is judged, so the failing path releases the key too.
    RegCloseKey(h);
    // A value of another type, or one too long for the buffer, also reads as empty.
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::u16string(data);
}

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + Wide(GuidToString(clsid)); }

// The result points into the caller's vector and is valid only as long as that vector, which is
// why the tests keep the list in a local when they read through it.
const RegisteredFilter* FindFilter(const std::vector<RegisteredFilter>& all, REFCLSID clsid) {
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const RegisteredFilter& f) { return f.clsid == clsid; });
    return it == all.end() ? nullptr : &*it;
}

class Registration : public testing::Test {
protected:
    // Runs once, before the first test. A failed ASSERT returns at once and leaves the later
    // modules without handle or functions.
    static void SetUpTestSuite() {
        for (Module& m : modules) {
            char real[PATH_MAX];
            const std::string path = std::string(ZR_MODULE_DIR) + "/" + m.identity->moduleFileName;
            // Links and relative parts are resolved here because the path is later compared,
            // character by character, with the InprocServer32 value.
            ASSERT_NE(realpath(path.c_str(), real), nullptr) << path;
            m.path = real;
            // RTLD_NOW makes an unresolved symbol fail here rather than in a later call;
            // RTLD_LOCAL keeps the equally named exports of the two modules from binding to each
            // other.
            m.handle = dlopen(m.path.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(m.handle, nullptr) << dlerror();
            m.getClassObject =
                reinterpret_cast<GetClassObjectFn>(dlsym(m.handle, "DllGetClassObject"));
            m.registerServer = reinterpret_cast<NoArgFn>(dlsym(m.handle, "DllRegisterServer"));
            m.unregisterServer = reinterpret_cast<NoArgFn>(dlsym(m.handle, "DllUnregisterServer"));
            ASSERT_TRUE(m.getClassObject && m.registerServer && m.unregisterServer);
        }
    }
    static Module modules[2];
};
// The order matters: the first test unregisters by index, 1 for Rodave and 0 for Voruzi.
Module Registration::modules[2] = {{&VoruziR4Identity, {}}, {&RodaveR3Identity, {}}};

TEST_F(Registration, BothModulesRegisterSideBySideAndUnregisterApart) {
    // Both register before anything is checked, so a second registration that overwrote the first
    // would show.
    for (Module& m : modules) ASSERT_EQ(m.registerServer(), S_OK);

    const auto filters = FilterMapperRegistrations();
    for (const Module& m : modules) {
        SCOPED_TRACE(m.identity->moduleFileName);
        const RegisteredFilter* f = FindFilter(filters, m.identity->filterClsid);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, m.identity->filterName);
        EXPECT_EQ(f->merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
        EXPECT_EQ(f->category, CLSID_LegacyAmFilterCategory);
        // Fatal, because the loop below indexes pins 0 and 1.
        ASSERT_EQ(f->pins.size(), 2u);
        const char16_t* names[] = {u"Input", u"Output"};
        const char16_t* peers[] = {u"Output", u"Input"};
        for (int i = 0; i < 2; ++i) {
            const RegisteredPin& pin = f->pins[i];
            EXPECT_EQ(pin.name, names[i]);
            EXPECT_EQ(pin.connectsToPin, peers[i]);
            // False is expected for pin 0 and true for pin 1: the input comes first.
            EXPECT_EQ((pin.flags & REG_PINFLAG_B_OUTPUT) != 0, i == 1);
            EXPECT_EQ(
                pin.flags & (REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY | REG_PINFLAG_B_RENDERER), 0u);
            ASSERT_EQ(pin.mediaTypes.size(), 1u);
            EXPECT_EQ(pin.mediaTypes[0].majorType, MEDIATYPE_Audio);
            EXPECT_EQ(pin.mediaTypes[0].minorType, MEDIASUBTYPE_NULL);
        }
        // The page is a class of the module but no filter.
        EXPECT_EQ(FindFilter(filters, m.identity->pageClsid), nullptr);

        const struct {
            const CLSID& clsid;
            const char16_t* name;
        } classes[] = {{m.identity->filterClsid, m.identity->filterName},
                       {m.identity->pageClsid, m.identity->pageName}};
        for (const auto& c : classes) {
            EXPECT_EQ(RegistryString(ClassKey(c.clsid)), c.name);
            EXPECT_EQ(RegistryString(ClassKey(c.clsid) + u"\\InprocServer32"), Wide(m.path));
            EXPECT_EQ(RegistryString(ClassKey(c.clsid) + u"\\InprocServer32", u"ThreadingModel"),
                      u"Both");
        }
    }

    // Only one goes, so the checks below can tell its entries from those that must survive.
    ASSERT_EQ(modules[1].unregisterServer(), S_OK);
    // A fresh list is needed, since the earlier one was taken while both were registered.
    const auto left = FilterMapperRegistrations();
    EXPECT_NE(FindFilter(left, VoruziR4Identity.filterClsid), nullptr);
    EXPECT_EQ(FindFilter(left, RodaveR3Identity.filterClsid), nullptr);
    EXPECT_EQ(RegistryString(ClassKey(RodaveR3Identity.filterClsid)), u"");
    EXPECT_EQ(RegistryString(ClassKey(RodaveR3Identity.pageClsid)), u"");
    EXPECT_EQ(RegistryString(ClassKey(VoruziR4Identity.pageClsid)), VoruziR4Identity.pageName);
    // Unregistering what is already gone succeeds.
    EXPECT_EQ(modules[1].unregisterServer(), S_OK);
    // Also leaves neither filter registered for whatever runs next in this process.
    ASSERT_EQ(modules[0].unregisterServer(), S_OK);
    EXPECT_EQ(FindFilter(FilterMapperRegistrations(), VoruziR4Identity.filterClsid), nullptr);
}

// Calls the exported function directly, so it needs no registration and does not depend on the
// test above.
TEST_F(Registration, FactoriesMakePagesButNotTheSettingsInterface) {
    for (const Module& m : modules) {
        SCOPED_TRACE(m.identity->moduleFileName);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(m.getClassObject(m.identity->pageClsid, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        IPropertyPage* page = nullptr;
        EXPECT_EQ(
            factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
            S_OK);
        // Fatal, as the next line calls through the pointer.
        ASSERT_NE(page, nullptr);
        page->Release();
        factory->Release();

        void* unused = nullptr;
        // An interface identifier is not a class identifier, so asking for a factory by it must be
        // refused.
        EXPECT_EQ(m.getClassObject(m.identity->settingsIid, IID_IClassFactory, &unused),
                  CLASS_E_CLASSNOTAVAILABLE);
        // The other build's classes are not this module's.
        const BuildIdentity& other =
            m.identity == &VoruziR4Identity ? RodaveR3Identity : VoruziR4Identity;
        EXPECT_EQ(m.getClassObject(other.filterClsid, IID_IClassFactory, &unused),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
}

}  // namespace
