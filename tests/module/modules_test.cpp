// Both filter modules in one process, as a host loads them: the same behaviour suite runs
// against each, through nothing but their exported entry points and COM interfaces.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "control/build_identity.h"
#include "control/restoration_settings_iface.h"
#include "strmif.h"
#include "temp_dir.h"

namespace {

// dlsym returns untyped pointers, so these signatures are the only thing that tells the compiler
// how to call the entry points. A mismatch with the modules' exports would still compile and only
// show up when a call goes wrong.
typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT (*CanUnloadNowFn)();

// Holds one dlopen handle and the two entry points looked up through it. There is no destructor,
// so a module stays mapped until someone calls dlclose on the handle.
struct LoadedModule {
    void* handle = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    CanUnloadNowFn canUnloadNow = nullptr;

    // Returns false with a null handle if the library does not open, and false with the handle set
    // if either entry point is missing.
    bool Load(const std::string& path) {
        // Both modules export the same two names, so RTLD_LOCAL keeps one module's symbols from
        // being used to resolve the other's, and each lookup goes through its own handle. RTLD_NOW
        // makes an unresolved function fail here instead of at its first call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        return getClassObject && canUnloadNow;
    }
    // On success the caller owns one reference to the factory and must release it, or the module
    // keeps reporting that it is in use.
    HRESULT Factory(REFCLSID clsid, IClassFactory** factory) const {
        return getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
    }
    // A filter through the class factory; nullptr on failure.
    IBaseFilter* NewFilter(REFCLSID clsid) const {
        IClassFactory* factory = nullptr;
        if (FAILED(Factory(clsid, &factory))) return nullptr;
        IBaseFilter* filter = nullptr;
        factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        // The filter does not need its factory any more, so the only reference left is the one
        // handed to the caller.
        factory->Release();
        return filter;
    }
};

// Compares addresses, not contents: the argument must be one of the global identity objects, not a
// copy.
const BuildIdentity& Other(const BuildIdentity& build) {
    return &build == &VoruziR4Identity ? RodaveR3Identity : VoruziR4Identity;
}

// Both modules stay loaded for the whole program, as a host keeps its servers.
class Modules : public testing::TestWithParam<const BuildIdentity*> {
protected:
    // Runs before the first test of the suite. Slot 0 is for VoruziR4Identity and slot 1 for the
    // other build, the same mapping Module() uses. The result of Load is not looked at here; a
    // library that did not open leaves a null handle, which SetUp turns into a failure before the
    // test body runs.
    static void SetUpTestSuite() {
        for (const BuildIdentity* build : KnownBuilds)
            loaded[build == &VoruziR4Identity ? 0 : 1].Load(std::string(ZR_MODULE_DIR) + "/" +
                                                            build->moduleFileName);
    }
    void SetUp() override { ASSERT_NE(Module().handle, nullptr) << dlerror(); }
    const BuildIdentity& Build() const { return *GetParam(); }
    const LoadedModule& Module() const { return loaded[GetParam() == &VoruziR4Identity ? 0 : 1]; }

    // Static, so that the tests of both parameters share the loaded modules and a test can also
    // ask the module it is not running against.
    static LoadedModule loaded[2];
};
LoadedModule Modules::loaded[2];

TEST_P(Modules, ClassObjectsExistOnlyForTheModulesOwnClasses) {
    const CLSID unknown = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"filter", &Build().filterClsid, &IID_IClassFactory, S_OK},
        {"filter as IUnknown", &Build().filterClsid, &IID_IUnknown, S_OK},
        {"page", &Build().pageClsid, &IID_IClassFactory, S_OK},
        {"filter, not a factory interface", &Build().filterClsid, &IID_IBaseFilter, E_NOINTERFACE},
        {"unknown class", &unknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"settings interface id", &Build().settingsIid, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
        {"other module's filter", &Other(Build()).filterClsid, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
        {"other module's page", &Other(Build()).pageClsid, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    // The two error codes separate a known class asked for a wrong interface from a class the
    // module does not have. The other module's classes must be refused even though that module is
    // loaded in the same process.
    for (const Case& c : cases) {
        IUnknown* object = nullptr;
        EXPECT_EQ(Module().getClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&object)),
                  c.expected)
            << c.what;
        // A refused request must also leave the out pointer null.
        EXPECT_EQ(object != nullptr, c.expected == S_OK) << c.what;
        if (object) object->Release();
    }
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST_P(Modules, FiltersCarryTheirBuildsIdentity) {
    IBaseFilter* filter = Module().NewFilter(Build().filterClsid);
    ASSERT_NE(filter, nullptr);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, Build().filterClsid);
    IRestorationSettings* settings = nullptr;
    EXPECT_EQ(filter->QueryInterface(Build().settingsIid, reinterpret_cast<void**>(&settings)),
              S_OK);
    // Expected to stay null, so there is no matching release.
    IUnknown* foreign = nullptr;
    EXPECT_EQ(
        filter->QueryInterface(Other(Build()).settingsIid, reinterpret_cast<void**>(&foreign)),
        E_NOINTERFACE);
    ASSERT_NE(settings, nullptr);
    int32_t frameSize = 0;
    EXPECT_EQ(settings->GetFrameSize(&frameSize), S_OK);
    EXPECT_EQ(frameSize, 2048);
    PIN_INFO pin{};
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    // Room for three pins, so that a count of 2 shows there is no third.
    IPin* found[3] = {};
    ULONG count = 0;
    pins->Next(3, found, &count);
    EXPECT_EQ(count, 2u);
    for (ULONG i = 0; i < count; ++i) {
        found[i]->QueryPinInfo(&pin);
        // QueryPinInfo adds a reference to the filter it reports. Without this release the filter
        // would outlive the test, and later S_OK checks of canUnloadNow on the shared module would
        // fail.
        if (pin.pFilter) pin.pFilter->Release();
        EXPECT_EQ(std::u16string(pin.achName), i == 0 ? u"XForm In" : u"XForm Out");
        found[i]->Release();
    }
    pins->Release();
    settings->Release();
    filter->Release();
}

TEST_P(Modules, CanUnloadOnlyOnceEveryObjectAndLockIsGone) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Module().Factory(Build().filterClsid, &factory), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    // The lock belongs to the module, not to this factory: it outlasts the release below and is
    // undone through a second factory.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    factory = nullptr;
    ASSERT_EQ(Module().Factory(Build().filterClsid, &factory), S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    // The filter alone keeps the module.
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    // The other module does not count this module's objects.
    EXPECT_EQ(loaded[GetParam() == &VoruziR4Identity ? 1 : 0].canUnloadNow(), S_OK);
    filter->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

// A module copied under another name, into a directory with upper-case letters and a
// space, finds that directory and the noise print file in it.
TEST_P(Modules, ACopyUnderAnotherNameFindsItsOwnDirectory) {
    TempDir dir;
    const std::string home = dir.Path() + "Copied Module/";
    std::filesystem::create_directory(home);
    std::filesystem::copy_file(std::string(ZR_MODULE_DIR) + "/" + Build().moduleFileName,
                               home + "Renamed.so");
    // The print beside the copy has 3 values and gives the frame size 6 expected below, twice the
    // count. The one in the parent directory has 5, so picking it up by mistake would show as a
    // different size.
    dir.WriteFile("Copied Module/vidivo.dat", "header\n3\n1\n2\n3\n");
    dir.WriteFile("vidivo.dat", "header\n5\n1\n2\n3\n4\n5\n");
    LoadedModule copy;
    ASSERT_TRUE(copy.Load(home + "Renamed.so")) << dlerror();
    // A file at a new path is loaded as a separate library with its own code and static data; a
    // different entry point address proves the copy is not the module already loaded.
    EXPECT_NE(copy.getClassObject, Module().getClassObject);
    IBaseFilter* filter = copy.NewFilter(Build().filterClsid);
    ASSERT_NE(filter, nullptr);
    IRestorationSettings* settings = nullptr;
    ASSERT_EQ(filter->QueryInterface(Build().settingsIid, reinterpret_cast<void**>(&settings)),
              S_OK);
    uint8_t present = 0;
    int32_t frameSize = 0;
    EXPECT_EQ(settings->GetNoisePrintInfo(&present, &frameSize), S_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(frameSize, 6);
    // Both objects run code inside the copy, so they have to be released before dlclose unmaps it.
    settings->Release();
    filter->Release();
    EXPECT_EQ(copy.canUnloadNow(), S_OK);
    dlclose(copy.handle);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, Modules, testing::ValuesIn(KnownBuilds),
                         [](const testing::TestParamInfo<const BuildIdentity*>& info) {
                             // Turns the parameter, a pointer, into a readable suffix for the test
                             // names. GoogleTest accepts only letters, digits and underscores
                             // here, and the names must be unique.
                             return std::string(info.param == &VoruziR4Identity ? "voruziR4"
                                                                                : "rodaveR3");
                         });

}  // namespace
