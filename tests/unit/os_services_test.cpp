/*
 * Checks Win32-style services offered on Linux: a registry, a minimal COM runtime with a filter
 * mapper, and module path lookup. The registry tests share a fixture that creates one scratch key
 * before each test and deletes its whole tree afterwards, so they start empty whatever ran before.
 * The filter mapper test compares the complete list of registrations, so it needs that list empty
 * at the start and unregisters what it added. Text is UTF-16, and sizes are in bytes for registry
 * values but in characters for key names, GUID text and module paths.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "filtermapper.h"
#include "winreg.h"

namespace {

// Each registry test works below its own key of HKEY_CURRENT_USER and removes it.
class RegistryTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests use root without checking
    // it.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ZrTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &root, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(root);
        DeleteTree(HKEY_CURRENT_USER, u"ZrTest");
    }
    // Deletes depth first, since RegDeleteKeyW refuses a key that still has subkeys. A key that
    // does not exist is silently accepted.
    static void DeleteTree(HKEY parent, const std::u16string& name) {
        HKEY k;
        if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
        WCHAR child[256];
        DWORD cch = 256;
        // The index stays 0 because each pass deletes the first child and the next one moves into
        // its place; counting up would skip keys. cch is set again each time because the call
        // overwrites it with the length of the name.
        while ((cch = 256, RegEnumKeyExW(k, 0, child, &cch, nullptr, nullptr, nullptr, nullptr)) ==
               ERROR_SUCCESS)
            DeleteTree(k, child);
        RegCloseKey(k);
        RegDeleteKeyW(parent, name.c_str());
    }
    // The size is in bytes and includes the terminator: "Both" gives (4 + 1) * 2 = 10, the size a
    // query later reports.
    LONG SetString(HKEY k, LPCWSTR name, const std::u16string& v) {
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                              static_cast<DWORD>((v.size() + 1) * 2));
    }
    HKEY root = nullptr;
};

TEST_F(RegistryTest, CreatesPathsOpensWithoutRegardToCaseAndKeepsValues) {
    HKEY k, again;
    DWORD disp = 0;
    // One call creates all three levels of the path; disp describes the last one.
    ASSERT_EQ(RegCreateKeyExW(root, u"CLSID\\{A}\\InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // A null name addresses the key's default value, which is read back below under an empty name.
    ASSERT_EQ(SetString(k, nullptr, u"/lib/x.so"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, u"ThreadingModel", u"Both"), ERROR_SUCCESS);
    DWORD dw = 0x12345678;
    ASSERT_EQ(RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4),
              ERROR_SUCCESS);
    RegCloseKey(k);

    // Every component differs in case from the path created above, so an "opened existing" result
    // shows that lookup ignores case at each level.
    ASSERT_EQ(RegCreateKeyExW(root, u"clsid\\{a}\\inprocserver32", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &again, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD type = 0, cb = 0;
    // Size first, then a buffer that is too small, then one that fits.
    ASSERT_EQ(RegQueryValueExW(again, u"threadingmodel", nullptr, &type, nullptr, &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(cb, 10u);
    WCHAR buf[8];
    // Four bytes hold only two characters. The failed call must still report the full 10 bytes, so
    // that a caller can allocate and retry.
    DWORD small = 4;
    EXPECT_EQ(RegQueryValueExW(again, u"ThreadingModel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buf), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, 10u);
    // cb still holds the 10 bytes from the size query, which fit in the 16 bytes of buf.
    ASSERT_EQ(RegQueryValueExW(again, u"ThreadingModel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"Both");
    // 16 bytes * 4 = 64, the size of path below.
    cb = sizeof buf * 4;
    WCHAR path[32];
    ASSERT_EQ(RegQueryValueExW(again, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(path), u"/lib/x.so");
    DWORD got = 0;
    // The previous query left the string's length in cb, so it is set back to the size of a DWORD.
    cb = 4;
    ASSERT_EQ(RegQueryValueExW(again, u"COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&got), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(got, dw);
    EXPECT_EQ(RegQueryValueExW(again, u"Missing", nullptr, nullptr, nullptr, &cb),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(again, u"Count"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(again, u"Count"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(again);
}

TEST_F(RegistryTest, DeletesOnlyLeafKeysAndRetiresTheirHandles) {
    HKEY leaf, parent;
    ASSERT_EQ(
        RegCreateKeyExW(root, u"A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &leaf, nullptr),
        ERROR_SUCCESS);
    // A still contains B, so it cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(root, u"A"), ERROR_ACCESS_DENIED);
    // The deletion succeeds although leaf is still open. The handle remains closable, but writing
    // through it or creating below it then reports a deleted key.
    ASSERT_EQ(RegDeleteKeyW(root, u"a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(root, u"A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetString(leaf, nullptr, u"x"), ERROR_KEY_DELETED);
    HKEY sub;
    EXPECT_EQ(RegCreateKeyExW(leaf, u"C", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    RegCloseKey(leaf);
    // A key created again under the same name is a new, empty key.
    ASSERT_EQ(
        RegCreateKeyExW(root, u"A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &leaf, nullptr),
        ERROR_SUCCESS);
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(leaf, nullptr, nullptr, nullptr, nullptr, &cb),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(leaf);
    // Deleting B left its parent in place, so A can still be opened.
    ASSERT_EQ(RegOpenKeyExW(root, u"A", 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(parent, u"Nope", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, EnumeratesSubkeysAndRefusesBadInput) {
    // Created out of alphabetical order, so the expected sequence below shows that enumeration
    // sorts by name.
    for (const char16_t* name : {u"Beta", u"Alpha", u"Gamma"}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(root, name, 0, nullptr, 0, 0, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    std::u16string seen;
    WCHAR name[16];
    DWORD i = 0, cch;
    LONG r;
    // On input cch is the buffer's capacity in characters, on output the name's length without the
    // terminator.
    while ((cch = 16, r = RegEnumKeyExW(root, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) ==
           ERROR_SUCCESS) {
        EXPECT_EQ(cch, std::u16string(name).size());
        seen += std::u16string(name) + u",";
        ++i;
    }
    EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(seen, u"Alpha,Beta,Gamma,");
    // "Alpha" needs 6 characters with its terminator, so 3 are too few.
    cch = 3;
    EXPECT_EQ(RegEnumKeyExW(root, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    HKEY k;
    // Neither a leading backslash nor an empty component between two backslashes is accepted in a
    // path.
    EXPECT_EQ(RegCreateKeyExW(root, u"\\Lead", 0, nullptr, 0, 0, nullptr, &k, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(root, u"A\\\\B", 0, nullptr, 0, 0, nullptr, &k, nullptr),
              ERROR_BAD_PATHNAME);
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7777));
    EXPECT_EQ(RegOpenKeyExW(bogus, u"A", 0, 0, &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    // An empty name would mean the predefined root key itself.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_INVALID_PARAMETER);
}

TEST(ComRuntime, CreatesOnlyTheFilterMapper) {
    // Starts non-null so that the check below shows a failed creation clears the output pointer.
    void* p = reinterpret_cast<void*>(1);
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, &p),
              E_NOINTERFACE);
    // Not a real object, merely a non-null pointer: aggregation must be refused without calling
    // through it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&p);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, &p),
              S_OK);
    static_cast<IFilterMapper2*>(p)->Release();
}

TEST(ComRuntime, FormatsGuidsInRegistryForm) {
    // The text form has 38 characters, and the returned count includes the terminator. One
    // character less yields 0 instead of truncated text.
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(CLSID_LegacyAmFilterCategory, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{083863F1-70DE-11D0-BD40-00A0C911CE86}");
    EXPECT_EQ(StringFromGUID2(CLSID_LegacyAmFilterCategory, text, 38), 0);
}

TEST(FilterMapper, RegistersReplacesAndUnregisters) {
    IFilterMapper2* fm = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&fm)),
              S_OK);
    const CLSID f = {0xF0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const CLSID cat = {0xCA, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const GUID major = {0xAA, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const REGPINTYPES types[] = {{&major, nullptr}};
    // The four booleans are rendered, output, zero and many. With output FALSE, the stored flags
    // are exactly the other three.
    const REGFILTERPINS pins[] = {{u"In", TRUE, FALSE, TRUE, TRUE, nullptr, nullptr, 1, types}};
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    rf.dwMerit = MERIT_NORMAL;
    rf.cPins = 1;
    rf.rgPins = pins;

    EXPECT_EQ(fm->UnregisterFilter(nullptr, nullptr, f), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(fm->RegisterFilter(f, u"First", nullptr, nullptr, nullptr, &rf), S_OK);
    rf.dwMerit = MERIT_UNLIKELY;
    // Same filter, category and null instance name as "First", so it replaces that entry. The
    // registration under cat below is separate, which leaves two entries after three calls.
    ASSERT_EQ(fm->RegisterFilter(f, u"Second", nullptr, nullptr, nullptr, &rf), S_OK);
    ASSERT_EQ(fm->CreateCategory(cat, MERIT_NORMAL, u"Mine"), S_OK);
    ASSERT_EQ(fm->RegisterFilter(f, u"Elsewhere", nullptr, &cat, nullptr, &rf), S_OK);

    auto all = FilterMapperRegistrations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, u"Second");
    EXPECT_EQ(all[0].category, CLSID_LegacyAmFilterCategory);
    EXPECT_EQ(all[0].merit, static_cast<DWORD>(MERIT_UNLIKELY));
    ASSERT_EQ(all[0].pins.size(), 1u);
    EXPECT_EQ(all[0].pins[0].flags,
              static_cast<DWORD>(REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY));
    EXPECT_EQ(all[0].pins[0].connectsToFilter, GUID_NULL);
    EXPECT_EQ(all[0].pins[0].mediaTypes[0].majorType, major);
    EXPECT_EQ(all[0].pins[0].mediaTypes[0].minorType, GUID_NULL);
    EXPECT_EQ(all[1].category, cat);
    bool found = false;
    // Searches the whole list, so neither the position of the new category nor other entries
    // matter.
    for (const auto& c : FilterMapperCategories())
        found |= c.clsid == cat && c.description == u"Mine";
    EXPECT_TRUE(found);

    // Records that cannot be read are refused without registering anything.
    rf.dwVersion = 3;
    // The instance name "other" would create an additional entry if the call were accepted, so the
    // unchanged count of 2 below proves that nothing was stored.
    EXPECT_EQ(fm->RegisterFilter(f, u"Bad", nullptr, nullptr, u"other", &rf), E_INVALIDARG);
    rf.dwVersion = 1;
    rf.rgPins = nullptr;
    // cPins is still 1, so the null pin array is an error.
    EXPECT_EQ(fm->RegisterFilter(f, u"Bad", nullptr, nullptr, u"other", &rf), E_POINTER);
    EXPECT_EQ(fm->RegisterFilter(f, u"Bad", nullptr, nullptr, u"other", nullptr), E_POINTER);
    EXPECT_EQ(FilterMapperRegistrations().size(), 2u);

    // Registration passed a null category; naming the legacy category here removes that same
    // entry.
    EXPECT_EQ(fm->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, f), S_OK);
    EXPECT_EQ(fm->UnregisterFilter(&cat, nullptr, f), S_OK);
    EXPECT_TRUE(FilterMapperRegistrations().empty());
    fm->Release();
}

TEST(ModuleFileName, ReportsTheLoadersPathAndTruncatesLikeTheSystem) {
    // The system library itself is a loaded module with a path of its own.
    Dl_info info{};
    // dladdr finds the library that contains this function, and its load address serves as the
    // module handle.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&CoTaskMemAlloc), &info), 0);
    HMODULE zwin = static_cast<HMODULE>(info.dli_fbase);
    char path[PATH_MAX];
    DWORD n = GetModuleFileNameA(zwin, path, PATH_MAX);
    ASSERT_GT(n, 0u);
    char real[PATH_MAX];
    // Both paths are resolved first, since they may name the same file through different links.
    ASSERT_NE(realpath(path, real), nullptr);
    char expected[PATH_MAX];
    ASSERT_NE(realpath(info.dli_fname, expected), nullptr);
    EXPECT_STREQ(real, expected);
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(n, std::strlen(path));

    // For a path of L characters, a buffer of L + 1 fits and returns L. A buffer of L also returns
    // L but holds only L - 1 characters and a terminator, so only the error code tells the two
    // apart. Size 5 keeps 4 characters.
    std::string full(path);
    struct Case {
        DWORD size;
        DWORD result;
        std::string text;
        DWORD error;
    } cases[] = {
        {static_cast<DWORD>(full.size() + 1), static_cast<DWORD>(full.size()), full, 0},
        {static_cast<DWORD>(full.size()), static_cast<DWORD>(full.size()),
         full.substr(0, full.size() - 1), ERROR_INSUFFICIENT_BUFFER},
        {5, 5, full.substr(0, 4), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        char buf[PATH_MAX];
        // The filler makes a write past the stated size visible at buf[c.size].
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetModuleFileNameA(zwin, buf, c.size), c.result) << c.size;
        EXPECT_EQ(std::string(buf), c.text) << c.size;
        EXPECT_EQ(buf[c.size], '#') << c.size;  // nothing written beyond the buffer
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        WCHAR wbuf[PATH_MAX];
        EXPECT_EQ(GetModuleFileNameW(zwin, wbuf, c.size), c.result) << c.size;
        // Widening byte by byte matches as long as the path is ASCII.
        EXPECT_EQ(std::u16string(wbuf), std::u16string(c.text.begin(), c.text.end())) << c.size;
    }
    EXPECT_EQ(GetModuleFileNameA(zwin, path, 0), 0u);

    // Anything that is not a module's base address is no module.
    int local = 0;
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&local), path, PATH_MAX), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // An address inside the module is not enough; the handle must equal its base exactly.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(reinterpret_cast<char*>(zwin) + 16),
                                 path, PATH_MAX),
              0u);

    // No handle: the executable.
    char self[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed array and the reserved last byte provide it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_GT(GetModuleFileNameA(nullptr, path, PATH_MAX), 0u);
    EXPECT_STREQ(path, self);
}

}  // namespace
