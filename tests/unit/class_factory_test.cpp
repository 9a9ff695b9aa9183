/*
 * Exercises a COM-style module through its entry points: finding a class, creating objects through
 * its factory, deciding whether it may unload, and writing and removing its registration. The
 * class table defined here drives all of it, with one class that works and one whose creation
 * routine throws. Live objects, server locks and registrations outlast a single test, so tests
 * give back what they take, and the unload test first asserts that nothing is held.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <new>
#include <string>

#include "dllsetup.h"
#include "persist.h"
#include "winreg.h"

// This test executable plays the module: it defines the class table.
namespace {

const CLSID kWidget = {
    0x0A1B2C3D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x01}};
const CLSID kBroken = {
    0x0A1B2C3D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x02}};
const CLSID kUnlisted = {
    0x0A1B2C3D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x03}};
const GUID kMajor = {0x0A1B2C3D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x04}};

// Both have constant initialisers, so they are set before any dynamic initialisation, and a
// routine that runs during start-up cannot have its results overwritten.
int g_initCalls = 0;
BOOL g_lastInitLoading = FALSE;

class Widget : public CUnknown, public IPersist {
public:
    explicit Widget(IUnknown* outer) : CUnknown("Widget", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The caller reads the result as an IPersist pointer, so the cast must select that base of
        // the object.
        if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = kWidget;
        return S_OK;
    }
    static CUnknown* Create(LPUNKNOWN outer, HRESULT*) { return new Widget(outer); }
    static void Init(BOOL loading, const CLSID*) {
        ++g_initCalls;
        g_lastInitLoading = loading;
    }
};

// Throws instead of returning null or setting the HRESULT, so CreateInstance has to turn the
// exception into E_OUTOFMEMORY.
CUnknown* CreateBroken(LPUNKNOWN, HRESULT*) { throw std::bad_alloc(); }

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&kMajor, &GUID_NULL}};
// The second flag marks an output pin: "In" registers with flags 0, "Out" with
// REG_PINFLAG_B_OUTPUT.
const AMOVIESETUP_PIN kPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Out", 1, kPinTypes},
    {u"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"In", 1, kPinTypes},
};
const AMOVIESETUP_FILTER kWidgetSetup = {&kWidget, u"Test widget", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

// Has external linkage, unlike the data around it, so that the module code can find the table by
// name. The broken widget has no setup data: it gets a CLSID key but no filter entry, hence the
// single filter expected after registration.
CFactoryTemplate g_Templates[] = {
    {u"Test widget", &kWidget, Widget::Create, Widget::Init, &kWidgetSetup},
    {u"Broken widget", &kBroken, CreateBroken, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// Returns a reference the caller must release. A failed lookup is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value.
IClassFactory* Factory(REFCLSID clsid) {
    IClassFactory* f = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
}

TEST(ClassFactory, LoadHookRecordsTheModuleAndRunsInitRoutines) {
    EXPECT_NE(g_hInst, nullptr);
    EXPECT_EQ(g_initCalls, 1);  // only the widget has a routine
    EXPECT_TRUE(g_lastInitLoading);
    char path[PATH_MAX] = {}, self[PATH_MAX] = {};
    ASSERT_GT(GetModuleFileNameA(g_hInst, path, sizeof path), 0u);
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(path, self);
}

// The unlisted class asked for IPersist fails with E_NOINTERFACE, not with the class error, which
// pins down the order of the two checks.
TEST(ClassFactory, GetClassObjectChecksInterfaceThenClass) {
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT hr;
    } cases[] = {
        {&kWidget, &IID_IClassFactory, S_OK},
        {&kWidget, &IID_IUnknown, S_OK},
        {&kWidget, &IID_IPersist, E_NOINTERFACE},
        {&kUnlisted, &IID_IPersist, E_NOINTERFACE},
        {&kUnlisted, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&GUID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        // A non-null start value makes the null check after a failure prove that the call cleared
        // the pointer.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(DllGetClassObject(*c.clsid, *c.iid, &p), c.hr);
        if (SUCCEEDED(c.hr))
            static_cast<IUnknown*>(p)->Release();
        else
            EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(DllGetClassObject(kWidget, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ClassFactory, CreatesObjectsAndRefusesWhatItCannotMake) {
    // Compared with the count at the end, so an object left over from a failed creation below
    // shows up.
    LONG before = CBaseObject::ObjectsActive();
    IClassFactory* f = Factory(kWidget);
    ASSERT_NE(f, nullptr);

    IPersist* p = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&p)), S_OK);
    CLSID id;
    p->GetClassID(&id);
    EXPECT_EQ(id, kWidget);
    p->Release();

    void* none = reinterpret_cast<void*>(1);
    // An interface the object lacks: no object is left behind.
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Aggregation hands out only the inner unknown.
    IUnknown* outer = f;
    // The factory serves as the outer unknown merely because it is a live one; asking for IPersist
    // instead of IUnknown gets the request refused.
    EXPECT_EQ(f->CreateInstance(outer, IID_IPersist, &none), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
    f->Release();

    IClassFactory* broken = Factory(kBroken);
    EXPECT_EQ(broken->CreateInstance(nullptr, IID_IUnknown, &none), E_OUTOFMEMORY);
    broken->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(ClassFactory, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* f = Factory(kWidget);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory itself is an object
    IUnknown* obj = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
    f->LockServer(TRUE);
    f->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    obj->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // still locked

    f = Factory(kWidget);
    f->LockServer(FALSE);
    f->LockServer(FALSE);  // an unmatched unlock must not cancel the next lock
    // The lock count goes 1, 0, 0, 1 here. Were it allowed below zero it would go 1, 0, -1, 0, and
    // the module would report that it can unload while locked.
    f->LockServer(TRUE);
    f->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    f = Factory(kWidget);
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Reads a string value, or the key's default value when value is null. Failures come back as
// marker text, so a failed comparison shows whether the key or the value was the trouble.
std::u16string QueryString(HKEY root, const std::u16string& path, LPCWSTR value) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR buf[1024];
    DWORD cb = sizeof buf, type = 0;
    LONG r = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
    // cb counts bytes including the terminator: "Both" takes 10 bytes, and 10 / 2 - 1 gives 4
    // characters.
    return std::u16string(buf, cb / sizeof(WCHAR) - 1);
}

std::u16string ClsidPath(REFCLSID c) {
    WCHAR text[40];
    StringFromGUID2(c, text, 40);
    return std::u16string(u"CLSID\\") + text;
}

TEST(Registration, RegistersEveryClassAndTheFiltersWithSetupData) {
    ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
    ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);  // again: replaces, does not duplicate

    WCHAR self[PATH_MAX];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, PATH_MAX), 0u);
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, ClsidPath(kWidget), nullptr), u"Test widget");
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, ClsidPath(kWidget) + u"\\InprocServer32", nullptr),
              std::u16string(self));
    EXPECT_EQ(
        QueryString(HKEY_CLASSES_ROOT, ClsidPath(kWidget) + u"\\InprocServer32", u"ThreadingModel"),
        u"Both");
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, ClsidPath(kBroken), nullptr), u"Broken widget");

    auto filters = FilterMapperRegistrations();
    ASSERT_EQ(filters.size(), 1u);
    const auto& f = filters[0];
    EXPECT_EQ(f.clsid, kWidget);
    EXPECT_EQ(f.category, CLSID_LegacyAmFilterCategory);
    EXPECT_EQ(f.name, u"Test widget");
    EXPECT_EQ(f.merit, 0x200000u);
    ASSERT_EQ(f.pins.size(), 2u);
    EXPECT_EQ(f.pins[0].name, u"In");
    EXPECT_EQ(f.pins[0].flags, 0u);
    EXPECT_EQ(f.pins[0].connectsToPin, u"Out");
    EXPECT_EQ(f.pins[1].name, u"Out");
    EXPECT_EQ(f.pins[1].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    for (const auto& pin : f.pins) {
        ASSERT_EQ(pin.mediaTypes.size(), 1u);
        EXPECT_EQ(pin.mediaTypes[0].majorType, kMajor);
        EXPECT_EQ(pin.mediaTypes[0].minorType, GUID_NULL);
    }

    ASSERT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_TRUE(FilterMapperRegistrations().empty());
    EXPECT_TRUE(RegistryKeyPaths(HKEY_CLASSES_ROOT).size() == 1u);  // only "CLSID" is left
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);               // nothing left to remove
}

}  // namespace
