// The filter's settings, its saved record and its noise print through the real COM
// runtime and real graphs under Wine:
//   settings_check <voruziR4|rodaveR3> <record saved by the Linux build> <work directory>
//                  [read-only]
// The module must be registered; its noise print file lives beside its DLL. With read-only,
// the module's directory cannot be written and holds a 512-bin print: the capture goes to
// the user's folder, which is then read first. The user's folder is the work directory's
// appdata\, whatever the prefix's own is.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>

#include "graph_support.h"
#include "settings_recipe.h"
#include "win_builds.h"
#include "win_check.h"

namespace {

// The exact size of a saved record. It must match the reference file and also what GetSizeMax
// returns, so a change of the record's layout has to change this too.
constexpr size_t RecordBytes = 792;

// A file that can't be opened gives an empty vector, just like an empty file. Callers that need
// the content must check the size.
std::vector<BYTE> ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Returns the directory with its trailing backslash, so a file name can be appended directly. An
// unregistered class gives empty text, and so does a server path without a directory, as npos + 1
// wraps to 0.
std::wstring ModuleDirectory(const CLSID& clsid) {
    wchar_t path[MAX_PATH] = {};
    wchar_t guid[40];
    StringFromGUID2(clsid, guid, 40);
    const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    // The size is counted in bytes, not characters: 520 for the 260 characters of the buffer.
    LONG size = sizeof path;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &size) != ERROR_SUCCESS) return L"";
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// One new filter instance and the three interfaces the checks use. A constructor can't return a
// failure, so callers must ask Ok() before they touch a pointer; if creation fails, all three stay
// null.
struct Filter {
    ComPtr<IBaseFilter> base;
    ComPtr<IRestorationSettings> settings;
    ComPtr<IPersistStream> persist;

    explicit Filter(const WinBuild& b) {
        if (!CHECK_HR(CoCreateInstance(b.identity->filterClsid, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, base.OutVoid())))
            return;
        // Each build has its own interface ID for the settings, so it has to come from the same
        // build as the class.
        CHECK_HR(base->QueryInterface(b.identity->settingsIid, settings.OutVoid()));
        CHECK_HR(base->QueryInterface(IID_IPersistStream, persist.OutVoid()));
    }
    bool Ok() const { return base && settings && persist; }
};

ComPtr<IStream>* NewStream(const std::vector<BYTE>& bytes, ComPtr<IStream>& stream) {
    // One byte is the minimum because a moveable block of zero bytes is created as discarded and
    // has no memory to lock.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (memory && !bytes.empty()) {
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    // The stream owns the memory and reads from its start.
    CHECK_HR(CreateStreamOnHGlobal(memory, TRUE, stream.Out()));
    return &stream;
}

// Works only on streams made over an HGLOBAL. It reads the memory directly and not through the
// stream position, so nothing has to be rewound after a Save.
std::vector<BYTE> StreamBytes(IStream* stream) {
    HGLOBAL memory = nullptr;
    std::vector<BYTE> bytes;
    STATSTG stat{};
    // The length comes from Stat, since the memory block may be larger than what was written to
    // the stream.
    if (!CHECK_HR(GetHGlobalFromStream(stream, &memory)) ||
        !CHECK_HR(stream->Stat(&stat, STATFLAG_NONAME)))
        return bytes;
    const auto* data = static_cast<const BYTE*>(GlobalLock(memory));
    bytes.assign(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return bytes;
}

// The tolerance is a thousandth of the second argument, so the expected value belongs there: for
// 2.0 a difference of about 0.002 passes. An expected zero needs an exact match.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-3f * std::fabs(b); }

void CheckInterfaces(const WinBuild& b) {
    Filter f(b);
    if (!f.Ok()) return;
    ComPtr<IUnknown> other;
    // QueryInterface has to refuse with E_NOINTERFACE and also leave the pointer null, so both are
    // checked.
    HRESULT hr = f.base->QueryInterface(OtherBuild(b).identity->settingsIid, other.OutVoid());
    CHECK(hr == E_NOINTERFACE && !other, "the other build's settings interface: 0x%08lx",
          static_cast<unsigned long>(hr));

    IRestorationSettings* s = f.settings.p;
    struct FrameCase {
        int32_t set, stored;
    };
    // Values out of range are accepted and moved to the nearer limit: 500 becomes 1024 and 20000
    // becomes 16384. Within the limits a size is kept even if it is no power of two, as 3000
    // shows.
    for (FrameCase c : {FrameCase{500, 1024}, {20000, 16384}, {3000, 3000}, {4096, 4096}}) {
        int32_t got = 0;
        CHECK_HR(s->SetFrameSize(c.set));
        s->GetFrameSize(&got);
        CHECK(got == c.stored, "SetFrameSize(%d) stores %d", c.set, got);
    }
    struct OverlapCase {
        int8_t set;
        HRESULT result;
        int8_t reads;
    };
    // The cases share one filter, so their order matters: 75 is stored first, and the refused 39
    // and 99 must leave it in place. 98 and 40 then show that both limits are themselves allowed.
    for (OverlapCase c : {OverlapCase{75, S_OK, 75},
                          {39, E_INVALIDARG, 75},
                          {99, E_INVALIDARG, 75},
                          {98, S_OK, 98},
                          {40, S_OK, 40}}) {
        int8_t got = 0;
        HRESULT r = s->SetOverlap(c.set);
        s->GetOverlap(&got);
        CHECK(r == c.result && got == c.reads, "SetOverlap(%d): 0x%08lx, then reads %d", c.set,
              static_cast<unsigned long>(r), got);
    }
    float factor = 0.0f;
    // Unlike a frame size, a band index out of range is an error and is not moved to the limit.
    CHECK(s->GetBandOverestimation(26, &factor) == E_INVALIDARG, "band 26 is not refused");
    CHECK_HR(s->SetBandOverestimation(3, 2.0f));
    s->GetBandOverestimation(3, &factor);
    CHECK(factor == 2.0f, "band 3 reads %g", factor);
    // Resetting the print also puts the band factors back to 1. Band 3 is set to 2 beforehand so
    // that the reset has something to undo; both values are exact in a float, so plain equality
    // works.
    CHECK_HR(s->ResetNoisePrint());
    s->GetBandOverestimation(3, &factor);
    CHECK(factor == 1.0f, "band 3 after a reset reads %g", factor);
    int8_t rule = 0;
    CHECK_HR(s->SetRule(19));
    s->GetRule(&rule);
    CHECK(rule == 19, "rule reads %d", rule);
    std::printf("%s: settings interface through COM checked\n", b.name);
}

void CheckPersistence(const WinBuild& b, const std::wstring& linuxRecord) {
    const std::vector<BYTE> reference = ReadFile(linuxRecord);
    CHECK(reference.size() == RecordBytes, "the Linux record has %zu bytes", reference.size());
    // The checks below compare with it and change bytes within it.
    if (reference.size() != RecordBytes) return;

    Filter saver(b);
    if (!saver.Ok()) return;
    // This has to come before the recipe is applied, as the filter is clean only while nothing has
    // been set.
    CHECK(saver.persist->IsDirty() == S_FALSE, "a new filter is dirty");
    CHECK_HR(ApplySettingsRecipe(saver.settings.p));
    CHECK(saver.persist->IsDirty() == S_OK, "the settings did not make it dirty");
    ULARGE_INTEGER max{};
    CHECK_HR(saver.persist->GetSizeMax(&max));
    CHECK(max.QuadPart == RecordBytes, "GetSizeMax gives %llu", max.QuadPart);
    // IPersistStream and IBaseFilter both inherit GetClassID, and the two must name the same
    // class: a saved graph uses this ID to create the filter again.
    CLSID fromStream{}, fromFilter{};
    CHECK_HR(saver.persist->GetClassID(&fromStream));
    CHECK_HR(saver.base->GetClassID(&fromFilter));
    CHECK(fromStream == b.identity->filterClsid && fromFilter == b.identity->filterClsid,
          "GetClassID gives %s and %s", GuidText(fromStream).c_str(), GuidText(fromFilter).c_str());

    ComPtr<IStream> saved;
    CHECK_HR(CreateStreamOnHGlobal(nullptr, TRUE, saved.Out()));
    // TRUE asks Save to clear the dirty flag, which the next check relies on.
    CHECK_HR(saver.persist->Save(saved.p, TRUE));
    CHECK(saver.persist->IsDirty() == S_FALSE, "saving with clear-dirty left it dirty");
    const std::vector<BYTE> bytes = StreamBytes(saved.p);
    size_t differ = 0;
    // Finds the index of the first difference for the message. If one record is only the beginning
    // of the other, the loop stops at the shorter length and the size comparison below catches it.
    while (differ < bytes.size() && differ < reference.size() && bytes[differ] == reference[differ])
        ++differ;
    CHECK(bytes.size() == reference.size() && differ == bytes.size(),
          "the record differs from the Linux build's: %zu and %zu bytes, first difference at %zu",
          bytes.size(), reference.size(), differ);
    std::printf("%s: saved record %zu bytes, %s the Linux build's\n", b.name, bytes.size(),
                bytes == reference ? "identical to" : "NOT identical to");

    // The Linux build's record restores the settings here.
    Filter loader(b);
    // A second instance is used so that the restored values can only come from the record and not
    // from the recipe applied to the first.
    if (!loader.Ok()) return;
    ComPtr<IStream> in;
    NewStream(reference, in);
    CHECK_HR(loader.persist->Load(in.p));
    CHECK(loader.persist->IsDirty() == S_FALSE, "loading made the filter dirty");
    IRestorationSettings* s = loader.settings.p;
    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0;
    float noise = 0, alpha = 0;
    s->GetRule(&rule);
    s->GetWindowType(&window);
    s->GetFrameSize(&frameSize);
    s->GetOverlap(&overlap);
    s->GetNoiseOverestimation(&noise);
    s->GetEmsrAlpha(&alpha);
    CHECK(rule == Recipe.rule && window == Recipe.windowType && frameSize == Recipe.frameSize &&
              overlap == Recipe.overlap,
          "restored rule %d, window %d, frame size %d, overlap %d", rule, window, frameSize,
          overlap);
    CHECK(Near(noise, Recipe.noiseOverestimation) && Near(alpha, Recipe.emsrAlpha),
          "restored noise overestimation %g, alpha %g", noise, alpha);
    // Only the bands named in the recipe are compared here; the byte comparison of the record
    // saved again covers the others.
    for (const auto& band : Recipe.bands) {
        float factor = 0;
        s->GetBandOverestimation(band.band, &factor);
        CHECK(Near(factor, band.factor), "restored band %d: %g", band.band, factor);
    }
    // What was restored saves as the same record again.
    ComPtr<IStream> again;
    CHECK_HR(CreateStreamOnHGlobal(nullptr, TRUE, again.Out()));
    CHECK_HR(loader.persist->Save(again.p, FALSE));
    CHECK(StreamBytes(again.p) == reference, "the restored settings save differently");

    // A record with a letter in a field is refused.
    std::vector<BYTE> bad = reference;
    // The offset is 48 + 10 = 58: the third field of 24 bytes, and in it the sixth character of
    // two bytes. Only the low byte is replaced. The size check at the top keeps the index within
    // the record.
    bad[24 * 2 + 2 * 5] = 'x';  // inside the frame size field
    ComPtr<IStream> badStream;
    NewStream(bad, badStream);
    // The damaged record goes to a new filter, so nothing loaded earlier can influence the result.
    Filter refuser(b);
    if (refuser.Ok()) {
        HRESULT hr = refuser.persist->Load(badStream.p);
        CHECK(hr == VFW_E_INVALID_FILE_FORMAT, "a record with a letter loads with 0x%08lx",
              static_cast<unsigned long>(hr));
    }
}

// The noise print file: header, bin count, one value a line.
bool ReadPrintFile(const std::wstring& path, int* bins, int* values) {
    std::ifstream in(path.c_str());
    std::string header;
    // A missing or empty file ends here and leaves both outputs untouched, so the caller must
    // initialise them.
    if (!std::getline(in, header)) return false;
    *bins = -1;
    in >> *bins;
    *values = 0;
    double v;
    bool positive = true;
    // Reading stops at the end of the file or at the first text that is not a number, so damage in
    // the middle shows as a low count. A value of zero or less is still counted but makes the
    // function return false.
    while (in >> v) {
        positive = positive && v > 0.0;
        ++*values;
    }
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    return header.rfind("Zirido Restoration tool noiseprint file", 0) == 0 && positive;
}

void CheckNoisePrint(const WinBuild& b, const std::wstring& workDir, bool readOnly) {
    const std::wstring moduleFile = ModuleDirectory(b.identity->filterClsid) + L"vidivo.dat";
    // The file name alone has 10 characters, so a longer path means that a directory was found.
    CHECK(moduleFile.size() > 10, "no module directory in the registry");
    const std::wstring printFile =
        readOnly ? workDir + L"\\appdata\\zirido\\vidivo.dat" : moduleFile;
    // Taken before anything runs, because a read-only run compares the file with it after the
    // capture.
    const std::vector<BYTE> modulePrint = ReadFile(moduleFile);
    // Removes only the file that the capture is going to write. In a read-only run the print
    // beside the module stays, and the first filter is expected to load it.
    DeleteFileW(printFile.c_str());
    const std::wstring wav = workDir + L"\\noise.wav";
    const std::vector<int16_t> noise = graph::WriteNoiseWav(wav, 2 * 44100, 3000);
    const double inputLevel = graph::MeanSquare(noise);

    // The flag starts at 1, so the check that no print exists passes only if the filter really
    // writes 0.
    uint8_t present = 1, flag = 1;
    int32_t printSize = 0;
    {
        // The inner block destroys the capturing filter before its file is read and before the
        // next filter is created.
        Filter capturer(b);
        if (!capturer.Ok()) return;
        capturer.settings->GetNoisePrintInfo(&present, &printSize);
        // The frame size is twice the number of bins: the 512-bin print reports 1024, and the new
        // capture below reports 2048 for its 1024 bins.
        if (readOnly)
            CHECK(present && printSize == 1024, "the print beside the module was not read");
        else
            CHECK(!present, "a print is reported before any file exists");
        CHECK_HR(capturer.settings->SetCaptureNoisePrint(1));
        graph::GraphRun run = graph::RunWavThroughFilter(wav, capturer.base.p);
        CHECK_HR(run.result);
        // A capture passes its input on untouched.
        CHECK(run.values > 0 && std::fabs(run.MeanSquare() / inputLevel - 1.0) < 0.01,
              "capture output level %g against input %g", run.MeanSquare(), inputLevel);
        capturer.settings->GetNoisePrintInfo(&present, &printSize);
        capturer.settings->GetCaptureNoisePrint(&flag);
        // The capture flag was set to 1 before the run and must read 0 now: the filter ends the
        // capture by itself.
        CHECK(present && printSize == 2048 && !flag,
              "after the capture: present %d, frame size %d, capture still on %d", present,
              printSize, flag);
    }
    int bins = 0, values = 0;
    const bool readable = ReadPrintFile(printFile, &bins, &values);
    CHECK(readable && bins == 1024 && values == 1024, "%s: header %s, count %d, %d positive values",
          Narrow(printFile.c_str()).c_str(), readable ? "ok" : "bad", bins, values);
    std::printf("%s: capture wrote %s with %d bins\n", b.name, Narrow(printFile.c_str()).c_str(),
                bins);
    // The snapshot must not be empty, because a file missing both before and after would otherwise
    // compare as unchanged.
    if (readOnly)
        CHECK(ReadFile(moduleFile) == modulePrint && !modulePrint.empty(),
              "the print beside the read-only module changed");

    // A new filter loads the print and cleans the same noise with it.
    Filter cleaner(b);
    if (!cleaner.Ok()) return;
    // Cleared because the capture left it at 1, which would pass the check below even if the
    // getter wrote nothing.
    present = 0;
    cleaner.settings->GetNoisePrintInfo(&present, &printSize);
    // In a read-only run the 2048 also shows which file was read: the print beside the module
    // would give 1024.
    CHECK(present && printSize == 2048, "a new filter reports present %d, frame size %d", present,
          printSize);
    graph::GraphRun cleaned = graph::RunWavThroughFilter(wav, cleaner.base.p);
    CHECK_HR(cleaned.result);
    // Mean squares are powers, hence the factor 10. The 6 dB asked for below mean that the output
    // has at most about a quarter of the input's power.
    const double reduction = 10.0 * std::log10(inputLevel / cleaned.MeanSquare());
    // The count guards against a run that delivered little output, whose level would say nothing
    // about the cleaning.
    CHECK(cleaned.values > noise.size() / 2 && reduction > 6.0,
          "cleaning lowered the noise by %.1f dB over %lld values", reduction, cleaned.values);
    std::printf("%s: cleaning run: input %.3g, output %.3g mean square (%.1f dB less)\n", b.name,
                inputLevel, cleaned.MeanSquare(), reduction);

    // Without a print the same rule leaves the noise nearly as it was: the print did it.
    Filter blank(b);
    if (!blank.Ok()) return;
    // The new filter finds the print on disk just as the last one did, so it has to be dropped
    // before the run.
    blank.settings->ResetNoisePrint();
    graph::GraphRun kept = graph::RunWavThroughFilter(wav, blank.base.p);
    CHECK_HR(kept.result);
    const double change = 10.0 * std::log10(inputLevel / kept.MeanSquare());
    // A change in either direction counts; 1 dB is a factor of about 1.26 in power.
    CHECK(std::fabs(change) < 1.0, "without a print the level changed by %.1f dB", change);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    const bool readOnly = argc == 5 && std::wstring(argv[4]) == L"read-only";
    // The arguments are read only when their count fits. A wrong count, a fifth argument other
    // than read-only and an unknown build all end in the usage text and exit code 2.
    const WinBuild* b = argc == 4 || readOnly ? FindBuild(Narrow(argv[1]).c_str()) : nullptr;
    if (!b) {
        std::fprintf(stderr,
                     "usage: settings_check <voruziR4|rodaveR3> <record> <work dir> [read-only]\n");
        return 2;
    }
    // The user's folder of this run alone: the print of a read-only module and the plans.
    const std::wstring appData = std::wstring(argv[3]) + L"\\appdata";
    // The result is ignored because the directory may remain from an earlier run.
    CreateDirectoryW(appData.c_str(), nullptr);
    // Must be set before the first filter is created, so that the module already finds this folder
    // when it looks for a print.
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!readOnly) {
        CheckInterfaces(*b);
        CheckPersistence(*b, argv[2]);
    }
    // The filters are local to the check functions, so they are all released before CoUninitialize
    // below.
    CheckNoisePrint(*b, argv[3], readOnly);
    CoUninitialize();
    return CheckSummary("settings_check");
}
