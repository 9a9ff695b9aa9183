// What regsvr32 left behind, read back through the system's own services: the class keys,
// the legacy filter category as the system device enumerator lists it, and the filter
// mapper's search. Arguments name each module's expected state, for example
//   registration_check voruziR4=present rodaveR3=absent
// A present module's filter and page must also be creatable; an absent one's must not.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>

#include "graph_support.h"
#include "win_builds.h"
#include "win_check.h"

namespace {

// Pin flag of the registration record.
constexpr DWORD PinFlagOutput = 0x8;

// One pin record as ParseFilterData decodes it. The type pairs keep the order of the blob, and
// instances is only printed, not checked.
struct RegisteredPin {
    DWORD flags = 0;
    DWORD instances = 0;
    std::vector<std::pair<GUID, GUID>> types;  // major, minor
};

// After a failed parse this keeps what was read up to that point: version, merit and the pins
// whose type records were all read. CheckPresent prints even such a partial result.
struct RegisteredFilter {
    DWORD version = 0;
    DWORD merit = 0;
    std::vector<RegisteredPin> pins;
};

// Copies with memcpy because the offset need not be aligned for a DWORD. It checks no bounds, so
// the caller must first make sure that at + 4 lies within the vector.
DWORD Dword(const std::vector<BYTE>& b, size_t at) {
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The "FilterData" value: a header (version, merit, pin count, reserved), then per pin a
// record (tag "<n>pi3", flags, instances, type count, medium count, category offset), each
// followed by its type records (tag "<n>ty3", reserved, offsets of the major and minor
// type), and the GUIDs that the offsets point at.
bool ParseFilterData(const std::vector<BYTE>& b, RegisteredFilter* out) {
    // Offsets count from the start of the blob, and zero means no GUID. In a blob of 100 bytes, 84
    // is the last offset accepted, as 84 + 16 = 100.
    auto guidAt = [&](DWORD offset, GUID* g) {
        if (offset == 0 || offset + sizeof(GUID) > b.size()) return false;
        std::memcpy(g, b.data() + offset, sizeof(GUID));
        return true;
    };
    // The header must be complete before the unchecked reads below. The empty vector that
    // ReadBagBytes returns on failure ends here too.
    if (b.size() < 16) return false;
    out->version = Dword(b, 0);
    out->merit = Dword(b, 4);
    const DWORD pins = Dword(b, 8);
    // The cursor moves through pin and type records in turn. With two pins of one type each and no
    // mediums, the pins start at 16 and 56, their types at 40 and 80, and the records end at 96.
    size_t at = 16;
    for (DWORD p = 0; p < pins; ++p) {
        // The length test comes first so that the tag bytes are indexed only when they exist. Byte
        // 0 of the tag, the varying one, is not compared. A pin count larger than the data ends
        // here with false.
        if (at + 24 > b.size() || b[at + 1] != 'p' || b[at + 2] != 'i' || b[at + 3] != '3')
            return false;
        RegisteredPin pin;
        pin.flags = Dword(b, at + 4);
        pin.instances = Dword(b, at + 8);
        const DWORD types = Dword(b, at + 12), mediums = Dword(b, at + 16);
        at += 24;
        for (DWORD t = 0; t < types; ++t) {
            // The type count also comes from the blob, so each record is measured and its tag
            // compared before its offsets are used.
            if (at + 16 > b.size() || b[at + 1] != 't' || b[at + 2] != 'y' || b[at + 3] != '3')
                return false;
            GUID major, minor;
            if (!guidAt(Dword(b, at + 8), &major) || !guidAt(Dword(b, at + 12), &minor))
                return false;
            pin.types.emplace_back(major, minor);
            at += 16;
        }
        // Mediums are stepped over undecoded at four bytes each, so three of them move the cursor
        // by 12. Without this step the next pin's tag would be looked for in the wrong place.
        at += 4 * mediums;
        out->pins.push_back(pin);
    }
    // A header that announces no pins also parses successfully; the caller has to check the pin
    // count itself.
    return true;
}

// Returns empty text when the property is missing or is not a string, so a caller can't tell these
// cases from an empty string. The text is copied before VariantClear frees the BSTR.
std::wstring ReadBagString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) text = v.bstrVal;
    VariantClear(&v);
    return text;
}

// Binary properties arrive as a one-dimensional array of bytes, so the element count of its first
// bound is the size. A missing property or another type gives an empty vector.
std::vector<BYTE> ReadBagBytes(IPropertyBag* bag, const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        const ULONG n = v.parray->rgsabound[0].cElements;
        if (SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
            // The copy has to happen while the array is locked, and the lock must be undone before
            // VariantClear, which can't free a locked array.
            bytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + n);
            SafeArrayUnaccessData(v.parray);
        }
    }
    VariantClear(&v);
    return bytes;
}

// Holds copies of the properties, so an entry stays valid after its moniker and property bag are
// released.
struct Listed {
    std::wstring name;
    std::vector<BYTE> filterData;
};

// The entries of a moniker enumeration whose CLSID property is `clsid`.
std::vector<Listed> Find(IEnumMoniker* monikers, const CLSID& clsid) {
    std::vector<Listed> found;
    // The device enumerator hands out a null enumerator for an empty category, so null counts as
    // no entries. A search that failed looks the same here, which is why MapperFinds checks its
    // result itself.
    if (!monikers) return found;
    // A GUID in text form takes 38 characters with its braces, plus the terminator, so 40 is
    // enough.
    wchar_t wanted[40];
    StringFromGUID2(clsid, wanted, 40);
    IMoniker* m = nullptr;
    // Next reports the end with S_FALSE, which is a success code too; testing with SUCCEEDED would
    // not end the loop.
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        // An entry whose bag can't be opened is skipped, and one without a CLSID reads as empty
        // text and can't match. Case is ignored because the hex digits may be written either way.
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) &&
            _wcsicmp(ReadBagString(bag.p, L"CLSID").c_str(), wanted) == 0)
            found.push_back(
                {ReadBagString(bag.p, L"FriendlyName"), ReadBagBytes(bag.p, L"FilterData")});
        // The moniker is a raw pointer and needs its release in every round, matched or not.
        m->Release();
    }
    return found;
}

// The exists flag speaks of the key only: a key that lacks the value gives true and empty text. A
// null value name reads the key's default value.
std::wstring RegString(const std::wstring& key, const wchar_t* value, bool* exists) {
    HKEY k;
    *exists = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (!*exists) return L"";
    wchar_t text[1024] = {};
    // The last character is kept out of the size and stays zero, so the text is terminated even if
    // the stored data is not. That leaves 1023 characters; longer data makes the query fail and
    // yields empty text.
    DWORD size = sizeof text - sizeof(wchar_t), type = 0;
    LONG r = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_SZ ? text : L"";
}

// The length test keeps the pointer from falling before the start of the text. With a text of 10
// characters and a tail of 6, the comparison starts at index 4.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// The result is relative to HKEY_CLASSES_ROOT, the root that RegString opens it under.
std::wstring ClassKey(const CLSID& clsid) {
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

// One search of the filter mapper: filters of at least `merit` with an input pin taking
// `input` and an output pin giving audio.
std::vector<Listed> MapperFinds(IFilterMapper2* mapper, const CLSID& clsid, DWORD merit,
                                const GUID input[2], BOOL render) {
    // The counts of 1 in the call are pairs of major type and subtype, not single GUIDs. Inexact
    // matching is asked for, so a pin registered with GUID_NULL as its subtype still matches PCM.
    const GUID output[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    ComPtr<IEnumMoniker> found;
    HRESULT hr = mapper->EnumMatchingFilters(found.Out(), 0, FALSE, merit, TRUE, 1, input, nullptr,
                                             nullptr, render, TRUE, 1, output, nullptr, nullptr);
    // A failed search leaves the enumerator null and the list empty, which would satisfy the
    // callers that expect nothing. This check makes such a failure visible.
    CHECK(SUCCEEDED(hr), "EnumMatchingFilters: 0x%08lx", static_cast<unsigned long>(hr));
    return Find(found.p, clsid);
}

void CheckPresent(const WinBuild& b, ICreateDevEnum* devices, IFilterMapper2* mapper) {
    const BuildIdentity& id = *b.identity;
    std::printf("%s:\n", b.name);

    // Class keys of the filter and the page.
    for (auto [clsid, name] :
         {std::pair{id.filterClsid, id.filterName}, {id.pageClsid, id.pageName}}) {
        bool exists = false;
        std::wstring shown = RegString(ClassKey(clsid), nullptr, &exists);
        CHECK(exists && shown == name, "%s: HKCR\\%s reads '%s'", b.name,
              Narrow(ClassKey(clsid).c_str()).c_str(), Narrow(shown.c_str()).c_str());
        std::wstring server = RegString(ClassKey(clsid) + L"\\InprocServer32", nullptr, &exists);
        std::wstring model =
            RegString(ClassKey(clsid) + L"\\InprocServer32", L"ThreadingModel", &exists);
        // The leading backslash makes the whole file name count, so a longer name with the same
        // ending does not pass. A missing subkey reads as empty text and fails here and at the
        // threading model.
        CHECK(EndsWithNoCase(server, (std::wstring(L"\\") + b.dllName).c_str()),
              "%s: InprocServer32 is '%s'", b.name, Narrow(server.c_str()).c_str());
        CHECK(model == L"Both", "%s: ThreadingModel is '%s'", b.name,
              Narrow(model.c_str()).c_str());
        std::printf("  HKCR\\%s = \"%s\"\n    InprocServer32 = %s, ThreadingModel = %s\n",
                    Narrow(ClassKey(clsid).c_str()).c_str(), Narrow(shown.c_str()).c_str(),
                    Narrow(server.c_str()).c_str(), Narrow(model.c_str()).c_str());
    }

    // The legacy filter category through the system device enumerator.
    ComPtr<IEnumMoniker> category;
    HRESULT hr = devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, category.Out(), 0);
    // An empty category returns S_FALSE, so only S_OK will do here.
    CHECK(hr == S_OK, "no legacy filter category: 0x%08lx", static_cast<unsigned long>(hr));
    std::vector<Listed> listed = Find(category.p, id.filterClsid);
    // Exactly one entry is wanted, so a missing and a duplicate registration both fail. The
    // condition also guards the use of listed[0].
    if (CHECK(listed.size() == 1, "%s: listed %zu times in the legacy filter category", b.name,
              listed.size())) {
        CHECK(listed[0].name == id.filterName, "%s: friendly name '%s'", b.name,
              Narrow(listed[0].name.c_str()).c_str());
        RegisteredFilter f;
        const bool parsed = ParseFilterData(listed[0].filterData, &f);
        CHECK(parsed, "%s: FilterData of %zu bytes not understood", b.name,
              listed[0].filterData.size());
        std::printf(
            "  category entry \"%s\": FilterData %zu bytes, version %lu, merit 0x%lx, %zu pins\n",
            Narrow(listed[0].name.c_str()).c_str(), listed[0].filterData.size(),
            static_cast<unsigned long>(f.version), static_cast<unsigned long>(f.merit),
            f.pins.size());
        for (size_t p = 0; p < f.pins.size(); ++p) {
            std::printf("    pin %zu: flags 0x%lx (%s), instances %lu, types:", p,
                        static_cast<unsigned long>(f.pins[p].flags),
                        f.pins[p].flags & PinFlagOutput ? "output" : "input",
                        static_cast<unsigned long>(f.pins[p].instances));
            for (auto& [major, minor] : f.pins[p].types)
                std::printf(" %s/%s", GuidText(major).c_str(), GuidText(minor).c_str());
            std::printf("\n");
        }
        // Merit and pins are compared only after a full parse; otherwise one unreadable blob would
        // be reported again as a wrong merit and a wrong pin count.
        if (parsed) {
            CHECK(f.merit == MERIT_DO_NOT_USE, "%s: merit 0x%lx", b.name,
                  static_cast<unsigned long>(f.merit));
            if (CHECK(f.pins.size() == 2, "%s: %zu pins", b.name, f.pins.size())) {
                // Input first, then output; neither rendered, zero or many; one audio type.
                for (size_t p = 0; p < 2; ++p) {
                    // The whole flags word is compared, not just the output bit, so on the output
                    // pin 0x8 passes and 0x9 fails.
                    CHECK(f.pins[p].flags == (p == 1 ? PinFlagOutput : 0),
                          "%s: pin %zu flags 0x%lx", b.name, p,
                          static_cast<unsigned long>(f.pins[p].flags));
                    // The size is tested first because it guards types[0]. GUID_NULL as the
                    // subtype stands for any subtype.
                    CHECK(f.pins[p].types.size() == 1 &&
                              f.pins[p].types[0].first == MEDIATYPE_Audio &&
                              f.pins[p].types[0].second == GUID_NULL,
                          "%s: pin %zu types", b.name, p);
                }
            }
        }
    }

    // The mapper finds it for audio at its merit, not above, not for video and not as a
    // renderer.
    const GUID audio[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    const GUID video[2] = {MEDIATYPE_Video, GUID_NULL};
    std::vector<Listed> matched =
        MapperFinds(mapper, id.filterClsid, MERIT_DO_NOT_USE, audio, FALSE);
    if (CHECK(matched.size() == 1, "%s: the mapper finds it %zu times for audio", b.name,
              matched.size()))
        CHECK(matched[0].name == id.filterName, "%s: the mapper names it '%s'", b.name,
              Narrow(matched[0].name.c_str()).c_str());
    // Each of these three searches changes one argument of the successful one above, so an empty
    // list can be put down to that argument. The merit given is a minimum, and one more than the
    // registered value must already exclude the filter.
    CHECK(MapperFinds(mapper, id.filterClsid, MERIT_DO_NOT_USE + 1, audio, FALSE).empty(),
          "%s: found above its merit", b.name);
    CHECK(MapperFinds(mapper, id.filterClsid, MERIT_DO_NOT_USE, video, FALSE).empty(),
          "%s: found for video", b.name);
    CHECK(MapperFinds(mapper, id.filterClsid, MERIT_DO_NOT_USE, audio, TRUE).empty(),
          "%s: found as a renderer", b.name);
    std::printf(
        "  filter mapper: found for audio at merit 0x%lx; not above it, not for video, "
        "not as a renderer\n",
        static_cast<unsigned long>(MERIT_DO_NOT_USE));

    // Both classes can be made through COM.
    ComPtr<IBaseFilter> filter;
    // This goes beyond the registry entries: the DLL has to load and its class factory has to
    // deliver the interface.
    CHECK_HR(CoCreateInstance(id.filterClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.OutVoid()));
    ComPtr<IPropertyPage> page;
    CHECK_HR(CoCreateInstance(id.pageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              page.OutVoid()));
}

void CheckAbsent(const WinBuild& b, ICreateDevEnum* devices, IFilterMapper2* mapper) {
    const BuildIdentity& id = *b.identity;
    for (const CLSID& clsid : {id.filterClsid, id.pageClsid}) {
        bool exists = true;
        RegString(ClassKey(clsid), nullptr, &exists);
        CHECK(!exists, "%s: HKCR\\%s is still there", b.name,
              Narrow(ClassKey(clsid).c_str()).c_str());
        ComPtr<IUnknown> object;
        HRESULT hr =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
        // Only this code shows that COM found no registration. A key left behind with an
        // unloadable DLL would fail with another one.
        CHECK(hr == REGDB_E_CLASSNOTREG, "%s: creating an unregistered class gives 0x%08lx", b.name,
              static_cast<unsigned long>(hr));
    }
    ComPtr<IEnumMoniker> category;
    // The result is not checked, unlike in CheckPresent: an empty category is fine here, and its
    // null enumerator becomes an empty list.
    devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, category.Out(), 0);
    CHECK(Find(category.p, id.filterClsid).empty(), "%s: still in the filter category", b.name);
    const GUID audio[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    // Merit 0 is the lowest minimum, so an entry left behind is found whatever merit it has.
    CHECK(MapperFinds(mapper, id.filterClsid, 0, audio, FALSE).empty(),
          "%s: the mapper still finds it", b.name);
    std::printf("%s: not registered\n", b.name);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The inner block releases both pointers before CoUninitialize runs; releasing them
        // afterwards would call into objects whose COM runtime is gone.
        ComPtr<ICreateDevEnum> devices;
        ComPtr<IFilterMapper2> mapper;
        if (!CHECK_HR(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ICreateDevEnum, devices.OutVoid())) ||
            !CHECK_HR(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IFilterMapper2, mapper.OutVoid())))
            return CheckSummary("registration_check");
        for (int i = 1; i < argc; ++i) {
            std::string arg = Narrow(argv[i]);
            // For voruziR4=present the sign is at index 8, so the name is the first 8 characters
            // and the state starts at 9. Without a sign the whole argument is the name and the
            // state is empty, which is refused below.
            const size_t eq = arg.find('=');
            const WinBuild* b = FindBuild(arg.substr(0, eq).c_str());
            const std::string state = eq == std::string::npos ? "" : arg.substr(eq + 1);
            // A bad argument is reported and skipped, and the remaining ones are still checked.
            if (!CHECK(b && (state == "present" || state == "absent"), "bad argument %s",
                       arg.c_str()))
                continue;
            if (state == "present")
                CheckPresent(*b, devices.p, mapper.p);
            else
                CheckAbsent(*b, devices.p, mapper.p);
        }
    }
    CoUninitialize();
    return CheckSummary("registration_check");
}
