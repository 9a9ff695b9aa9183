/*
 * Loads comtestA.so and comtestB.so into one process and checks that each acts as a COM server of
 * its own, with separate exports, factories, object and lock counts, file name and registration.
 * Suite setup opens both libraries once; before each test, their entry points are looked up again,
 * and the tests then work through those pointers and the interfaces they return. Object counts,
 * locks and registry contents live as long as the process, so a test must give back what it takes.
 * The counting test starts by asserting that nothing is held, and the registration test expects an
 * otherwise empty class registry at its end.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "comtest_ids.h"
#include "filtermapper.h"
#include "winreg.h"

namespace {

typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT (*NoArgFn)();

struct Module {
    void* handle = nullptr;
    std::string path;  // absolute
    GetClassObjectFn getClassObject = nullptr;
    NoArgFn canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;

    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // here, called from SetUp, makes gtest skip the test body, so tests can use the four pointers
    // unchecked. The handle is tested first because glibc takes a null handle as RTLD_DEFAULT and
    // would search the global scope.
    void Bind() {
        ASSERT_NE(handle, nullptr) << dlerror();
        getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<NoArgFn>(dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<NoArgFn>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<NoArgFn>(dlsym(handle, "DllUnregisterServer"));
        ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
    }
    // Hands the caller one reference to release, or nullptr on failure. It uses EXPECT since
    // ASSERT cannot be used in a function that returns a value, so callers check the pointer
    // themselves.
    IComTestInfo* Create(REFCLSID clsid) {
        IClassFactory* f = nullptr;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
        if (!f) return nullptr;
        IComTestInfo* obj = nullptr;
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IComTestInfo, reinterpret_cast<void**>(&obj)),
                  S_OK);
        f->Release();
        return obj;
    }
};

// Resolves links and relative parts, so the result can be compared character by character with the
// path a module reports. A path that does not resolve gives an empty string.
std::string Real(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Both modules stay loaded for the whole program, as a host keeps its servers.
class ComModules : public testing::Test {
protected:
    static void SetUpTestSuite() {
        a.path = Real(std::string(ZR_MODULE_DIR) + "/comtestA.so");
        // RTLD_LOCAL keeps A's symbols from being used to resolve B's, which matters because both
        // define the same entry point names. RTLD_NOW makes an unresolved function fail here
        // instead of at its first call.
        a.handle = dlopen(a.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // B by a relative name, from its own directory; the test then returns.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(ZR_MODULE_DIR), 0);
        // The slash makes dlopen take the name as a path from the working directory; a bare name
        // would go through the library search path.
        b.handle = dlopen("./comtestB.so", RTLD_NOW | RTLD_LOCAL);
        // Goes back before b.path is worked out, so that a relative ZR_MODULE_DIR still means the
        // same directory.
        ASSERT_EQ(chdir(cwd), 0);
        b.path = Real(std::string(ZR_MODULE_DIR) + "/comtestB.so");
    }
    void SetUp() override {
        a.Bind();
        b.Bind();
    }
    static Module a, b;
};
Module ComModules::a, ComModules::b;

TEST_F(ComModules, ExportOnlyTheServerEntryPoints) {
    // Different addresses show that each handle leads to its own module's function and not to one
    // shared definition.
    EXPECT_NE(dlsym(a.handle, "DllGetClassObject"), dlsym(b.handle, "DllGetClassObject"));
    // dlsym on a handle also searches the libraries the module depends on, so nullptr means that
    // none of them exposes the name either. C++ names must be given in their mangled form to be
    // found.
    for (const char* hidden : {"g_Templates", "g_cTemplates", "g_hInst", "AMovieDllRegisterServer2",
                               "_ZN11CBaseObject13s_objectCountE", "_ZN13CClassFactory9m_cLockedE",
                               "_Z7WriteIntP7IStreami"}) {
        EXPECT_EQ(dlsym(a.handle, hidden), nullptr) << hidden;
        EXPECT_EQ(dlsym(b.handle, hidden), nullptr) << hidden;
    }
}

TEST_F(ComModules, EachFactoryMakesOnlyItsOwnClass) {
    const CLSID unknown = {0x7E57E000, 1, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xE1}};
    // Each module is asked for its own class, for the other's, and for an id that is no class at
    // all. The last row passes an interface id, which is a valid GUID but must not be accepted as
    // a class.
    struct Case {
        Module* m;
        const CLSID* clsid;
        HRESULT hr;
    } cases[] = {
        {&a, &kComTestClassA, S_OK},
        {&a, &kComTestClassB, CLASS_E_CLASSNOTAVAILABLE},
        {&b, &kComTestClassB, S_OK},
        {&b, &kComTestClassA, CLASS_E_CLASSNOTAVAILABLE},
        {&a, &unknown, CLASS_E_CLASSNOTAVAILABLE},
        {&b, &IID_IComTestInfo, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        IUnknown* f = nullptr;
        EXPECT_EQ(c.m->getClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)),
                  c.hr);
        if (f) f->Release();
    }
    IComTestInfo* objA = a.Create(kComTestClassA);
    IComTestInfo* objB = b.Create(kComTestClassB);
    ASSERT_TRUE(objA && objB);
    CLSID id;
    objA->GetClassID(&id);
    EXPECT_EQ(id, kComTestClassA);
    // id still holds A's class here, so the check below also fails if B leaves it unwritten.
    objB->GetClassID(&id);
    EXPECT_EQ(id, kComTestClassB);
    objA->Release();
    objB->Release();
}

TEST_F(ComModules, CountObjectsPerModule) {
    // Everything below is counted from zero, so an object or lock left over by an earlier test
    // stops this one at once.
    ASSERT_EQ(a.canUnloadNow(), S_OK);
    ASSERT_EQ(b.canUnloadNow(), S_OK);
    IComTestInfo* objA = a.Create(kComTestClassA);
    ASSERT_NE(objA, nullptr);
    EXPECT_EQ(a.canUnloadNow(), S_FALSE);
    EXPECT_EQ(b.canUnloadNow(), S_OK);
    EXPECT_EQ(objA->ModuleObjects(), 1);

    IComTestInfo* objB = b.Create(kComTestClassB);
    IComTestInfo* objB2 = b.Create(kComTestClassB);
    ASSERT_TRUE(objB && objB2);
    // Three objects are alive now, two from B and one from A. A counter shared between the modules
    // would report 3 to both.
    EXPECT_EQ(objB->ModuleObjects(), 2);
    EXPECT_EQ(objA->ModuleObjects(), 1);

    objA->Release();
    EXPECT_EQ(a.canUnloadNow(), S_OK);
    EXPECT_EQ(b.canUnloadNow(), S_FALSE);

    // A lock on B's factory holds B alone.
    IClassFactory* f = nullptr;
    ASSERT_EQ(b.getClassObject(kComTestClassB, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              S_OK);
    // The lock belongs to the module, not to this factory pointer: it must outlast the Release
    // below, and is later undone through a factory fetched anew.
    f->LockServer(TRUE);
    f->Release();
    objB->Release();
    objB2->Release();
    // Both of B's objects are gone, so the lock alone must account for S_FALSE.
    EXPECT_EQ(b.canUnloadNow(), S_FALSE);
    EXPECT_EQ(a.canUnloadNow(), S_OK);
    ASSERT_EQ(b.getClassObject(kComTestClassB, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              S_OK);
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(b.canUnloadNow(), S_OK);
}

TEST_F(ComModules, KnowTheirOwnFileNames) {
    for (Module* m : {&a, &b}) {
        IComTestInfo* obj = m->Create(m == &a ? kComTestClassA : kComTestClassB);
        ASSERT_NE(obj, nullptr);
        char path[PATH_MAX];
        ASSERT_GT(obj->ModulePath(path, sizeof path), 0u);
        EXPECT_EQ(std::string(path), m->path);  // absolute, even for B's relative load
        obj->Release();
    }
}

// A null value name reads the key's default value. The two bracketed results keep a missing key
// apart from a missing value, so a failed comparison shows which it was.
std::u16string Query(const std::u16string& key, LPCWSTR value) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return u"<no key>";
    WCHAR buf[PATH_MAX];
    // The size goes in as bytes, not characters, hence sizeof on the whole buffer.
    DWORD cb = sizeof buf;
    LONG r = RegQueryValueExW(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::u16string(buf) : u"<no value>";
}

std::u16string Key(REFCLSID c) {
    // A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
    WCHAR t[40];
    StringFromGUID2(c, t, 40);
    return std::u16string(u"CLSID\\") + t;
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST_F(ComModules, RegisterSideBySideAndUnregisterIndependently) {
    // Both modules register before anything is read back, so entries of A that B's registration
    // overwrote would show up below.
    ASSERT_EQ(a.registerServer(), S_OK);
    ASSERT_EQ(b.registerServer(), S_OK);
    EXPECT_EQ(Query(Key(kComTestClassA), nullptr), u"Com test module A");
    EXPECT_EQ(Query(Key(kComTestClassB), nullptr), u"Com test module B");
    EXPECT_EQ(Query(Key(kComTestClassA) + u"\\InprocServer32", nullptr), Wide(a.path));
    EXPECT_EQ(Query(Key(kComTestClassB) + u"\\InprocServer32", nullptr), Wide(b.path));
    EXPECT_EQ(Query(Key(kComTestClassB) + u"\\InprocServer32", u"ThreadingModel"), u"Both");

    auto filters = FilterMapperRegistrations();
    // An exact count, so no other filter may be registered at this point. The lines below also
    // expect A, registered first, to come first.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, u"Com test module A");
    EXPECT_EQ(filters[1].name, u"Com test module B");
    for (const auto& f : filters) {
        EXPECT_EQ(f.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
        ASSERT_EQ(f.pins.size(), 2u);
        EXPECT_EQ(f.pins[0].name, u"Input");
        EXPECT_EQ(f.pins[1].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    }

    // Removing A must leave B's key, path and filter entry as they were.
    ASSERT_EQ(a.unregisterServer(), S_OK);
    EXPECT_EQ(Query(Key(kComTestClassA), nullptr), u"<no key>");
    EXPECT_EQ(Query(Key(kComTestClassB) + u"\\InprocServer32", nullptr), Wide(b.path));
    filters = FilterMapperRegistrations();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].clsid, kComTestClassB);
    EXPECT_EQ(a.unregisterServer(), S_OK);  // already gone
    ASSERT_EQ(b.unregisterServer(), S_OK);
    EXPECT_TRUE(FilterMapperRegistrations().empty());
    // Unregistering deletes the class keys but leaves their parent, so CLSID is the one path that
    // may remain.
    EXPECT_EQ(RegistryKeyPaths(HKEY_CLASSES_ROOT), std::vector<std::u16string>{u"CLSID"});
}

}  // namespace
