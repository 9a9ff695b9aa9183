// The filter object as a graph sees it: identity and interfaces, media type and buffer
// negotiation, stream start and stop with the noise print capture, and the notifications
// posted to the page's window.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "control/notifications.h"
#include "filter_fixture.h"
#include "host/identity.h"
#include "modinst.h"
#include "objbase.h"
#include "winuser.h"

namespace {

// Lies within 16 bits, so it survives the trip through the low word of a WM_COMMAND wParam, and is
// not zero, because id 0 unregisters the window.
constexpr int32_t kPageId = 32700;

// Gives these tests a suite name of their own; `home` and the rest of the setup are inherited from
// FilterTest.
class FilterObject : public FilterTest {};

// A window that only collects what is posted to it.
class NotifyWindow {
public:
    NotifyWindow() {
        // The static makes the registration run once per process. A second RegisterClassW under
        // the same name would fail, so later NotifyWindow objects reuse the first result.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"FilterTestNotify";
            return RegisterClassW(&wc) != FALSE;
        }();
        EXPECT_TRUE(registered);
        hwnd = CreateWindowExW(0, u"FilterTestNotify", u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                               nullptr, nullptr);
    }
    // The IsWindow check allows for a test that has already destroyed the window itself, as
    // NotificationsReachOnlyARegisteredLiveWindow does.
    ~NotifyWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        Posted();
    }
    // The WM_COMMAND high words posted since the last call, in order.
    std::vector<int> Posted() {
        std::vector<int> codes;
        MSG m;
        // PeekMessageW does not wait, so a notification has to be posted before this call to be
        // counted. PM_REMOVE takes every message for the window off the queue, and those that
        // don't match the page id and the zero lParam are dropped without a trace. That is why
        // each call reports only what came since the one before.
        while (PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE))
            if (m.message == WM_COMMAND && LOWORD(m.wParam) == kPageId && m.lParam == 0)
                codes.push_back(HIWORD(m.wParam));
        return codes;
    }
    HWND hwnd = nullptr;
};

CMediaType Pcm16(WORD channels = 1, DWORD rate = 44100) {
    return MakeAudioType(WAVE_FORMAT_PCM, 16, channels, rate);
}

// The bytes of a block for a geometry, from the block formula of the frame engine.
LONG BlockBytes(int frameSize, int hop, int overlapCount, int cbValue) {
    // The hops that fit after the first frame are rounded down, then the hops of the overlap are
    // added. For 2048, 512, 4 and 2-byte values: (16384 - 2048) / 512 = 28, plus 4 is 32 hops, and
    // 32 * 512 * 2 = 32768 bytes.
    const int hopsAfterFrame = (32768 / cbValue - frameSize) / hop;
    return hop * (hopsAfterFrame + overlapCount) * cbValue;
}

TEST_F(FilterObject, InterfacesAnswerInOrderWithOneIdentity) {
    ComRef<CRestorationFilter> filter = NewFilter();
    ASSERT_TRUE(filter);
    IBaseFilter* base = filter.get();
    ComRef<IUnknown> identity;
    // COM identity rests on this pointer: asking any interface of one object for IUnknown must
    // give the same address. The loop below goes out to each interface and back again to compare
    // with it.
    ASSERT_EQ(base->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.out())), S_OK);
    for (const IID* iid :
         {&IID_IRestorationSettings, &IID_ISpecifyPropertyPages, &IID_IPersistStream,
          &IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup}) {
        ComRef<IUnknown> itf;
        ASSERT_EQ(base->QueryInterface(*iid, reinterpret_cast<void**>(itf.out())), S_OK);
        ComRef<IUnknown> back;
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(back.out())), S_OK);
        EXPECT_EQ(back.get(), identity.get());
    }
    // The other build's settings interface is a stranger here.
    const IID& other = ThisBuildIdentity.settingsIid == VoruziR4Identity.settingsIid
                           ? RodaveR3Identity.settingsIid
                           : VoruziR4Identity.settingsIid;
    // Starts as a non-null value so that the check below proves a refused query clears the pointer
    // and does not merely leave it alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(base->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(base->QueryInterface(IID_IRestorationSettings, nullptr), E_POINTER);

    // Both persist chains report the filter's class.
    CLSID viaFilter{}, viaStream{};
    // IBaseFilter and IPersistStream each derive from IPersist on their own, so GetClassID is
    // reached here through two different base interfaces, and both have to give the same answer.
    EXPECT_EQ(base->GetClassID(&viaFilter), S_OK);
    ComRef<IPersistStream> persist;
    ASSERT_EQ(base->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.out())),
              S_OK);
    EXPECT_EQ(persist->GetClassID(&viaStream), S_OK);
    EXPECT_EQ(viaFilter, ThisBuildIdentity.filterClsid);
    EXPECT_EQ(viaStream, ThisBuildIdentity.filterClsid);
    EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);

    // GetPages allocates the array and the caller owns it, hence the CoTaskMemFree at the end.
    CAUUID pages{};
    ASSERT_EQ(filter->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], ThisBuildIdentity.pageClsid);
    CoTaskMemFree(pages.pElems);
}

TEST_F(FilterObject, CheckInputTypeAcceptsOnly16BitPcmAnd32BitFloat) {
    // Builds a valid PCM type and then overwrites the tag inside the format block. The rest of the
    // type still describes PCM, so a refusal can come only from the tag.
    auto withTag = [](WORD tag, WORD bits) {
        CMediaType mt = MakeAudioType(WAVE_FORMAT_PCM, bits);
        reinterpret_cast<WAVEFORMATEX*>(mt.Format())->wFormatTag = tag;
        return mt;
    };
    const GUID video = {
        0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    // Each of the variants from here on starts as an acceptable type and has one property changed,
    // so its result in the table can be put down to that property.
    CMediaType notAudio = Pcm16();
    notAudio.SetType(&video);
    CMediaType compressed = Pcm16();
    compressed.SetTemporalCompression(TRUE);
    CMediaType shortFormat = Pcm16();
    // A WAVEFORMATEX holds wBitsPerSample in bytes 14 and 15. A block of 14 bytes ends just before
    // it, so the sample size cannot be read; the 16-byte block below contains it and lacks only
    // cbSize, and is accepted.
    shortFormat.SetFormat(Pcm16().Format(), 14);
    CMediaType noFormatType = Pcm16();
    noFormatType.SetFormatType(&GUID_NULL);
    // The subtype plays no part.
    CMediaType otherSubtype = Pcm16();
    otherSubtype.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    CMediaType headerOnly = Pcm16();
    headerOnly.SetFormat(Pcm16().Format(), 16);

    struct Case {
        const char* what;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"16-bit PCM mono", Pcm16(), S_OK},
        {"16-bit PCM, 6 channels at 8 kHz", Pcm16(6, 8000), S_OK},
        {"32-bit float stereo at 96 kHz", MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32, 2, 96000),
         S_OK},
        {"no channels, no rate", Pcm16(0, 0), S_OK},
        {"any subtype", otherSubtype, S_OK},
        {"16-byte header only", headerOnly, S_OK},
        {"8-bit PCM", MakeAudioType(WAVE_FORMAT_PCM, 8), VFW_E_TYPE_NOT_ACCEPTED},
        {"24-bit PCM", MakeAudioType(WAVE_FORMAT_PCM, 24), VFW_E_TYPE_NOT_ACCEPTED},
        {"32-bit PCM", MakeAudioType(WAVE_FORMAT_PCM, 32), VFW_E_TYPE_NOT_ACCEPTED},
        {"64-bit float", MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 64), VFW_E_TYPE_NOT_ACCEPTED},
        {"16-bit float", MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 16), VFW_E_TYPE_NOT_ACCEPTED},
        {"extensible tag", withTag(0xFFFE, 16), VFW_E_TYPE_NOT_ACCEPTED},
        {"not audio", notAudio, VFW_E_TYPE_NOT_ACCEPTED},
        {"temporally compressed", compressed, VFW_E_TYPE_NOT_ACCEPTED},
        {"format block of 14 bytes", shortFormat, VFW_E_TYPE_NOT_ACCEPTED},
        {"no wave format", noFormatType, VFW_E_TYPE_NOT_ACCEPTED},
    };
    ComRef<CRestorationFilter> filter = NewFilter();
    // Calls the check directly on a filter that is in no graph, so the results depend on the type
    // alone and not on a connection.
    for (const Case& c : cases) EXPECT_EQ(filter->CheckInputType(&c.type), c.expected) << c.what;
}

TEST_F(FilterObject, ConnectionSetsStereoForExactlyTwoChannels) {
    for (WORD channels : {1, 2, 6}) {
        FilterInGraph rig(Pcm16(channels));
        ASSERT_EQ(rig.Connect(), S_OK);
        // 7 is neither of the expected answers, so a getter that left the value untouched would
        // fail. The six-channel case tells \"exactly two\" apart from \"more than one\".
        uint8_t stereo = 7;
        EXPECT_EQ(rig.Settings()->GetStereo(&stereo), S_OK);
        EXPECT_EQ(stereo, channels == 2) << channels << " channels";
    }
}

TEST_F(FilterObject, OutputOffersTheInputTypeOnlyOnceTheInputIsConnected) {
    FilterInGraph rig(Pcm16(2, 48000));
    CMediaType mt;
    EXPECT_EQ(rig.filter->GetMediaType(0, &mt), E_UNEXPECTED);
    // Connects the input pin alone. The output stays unconnected, so the type offered below can
    // only come from the input side.
    ASSERT_EQ(rig.graph->ConnectDirect(rig.source->OutputPin(), rig.filter->GetPin(0), nullptr),
              S_OK);
    EXPECT_EQ(rig.filter->GetMediaType(0, &mt), S_OK);
    EXPECT_TRUE(mt == rig.source->OfferedType());
    // The input's type at position 0 is the whole list: a position past it is a success code that
    // ends the enumeration, while a negative one is an error.
    EXPECT_EQ(rig.filter->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(rig.filter->GetMediaType(-1, &mt), E_INVALIDARG);
}

TEST_F(FilterObject, CheckTransformRefusesAnyDifferingFormatByte) {
    ComRef<CRestorationFilter> filter = NewFilter();
    const CMediaType in = Pcm16(2, 44100);
    EXPECT_EQ(filter->CheckTransform(&in, &in), S_OK);
    const CMediaType otherRate = Pcm16(2, 48000);
    EXPECT_EQ(filter->CheckTransform(&in, &otherRate), E_FAIL);
    for (ULONG at = 0; at < in.FormatLength(); ++at) {
        CMediaType out = in;
        // `out` is a new copy of `in` on each pass, so exactly one bit of the format block
        // differs. This covers fields that a comparison of channels, rate and sample size alone
        // would miss.
        out.Format()[at] ^= 0x01;
        EXPECT_EQ(filter->CheckTransform(&in, &out), E_FAIL) << "format byte " << at;
    }
    CMediaType longer = in;
    // The old bytes are kept at the front of the larger block, so a comparison over the shorter
    // length would find the two equal; the length has to be compared as well.
    longer.ReallocFormatBuffer(in.FormatLength() + 2);
    EXPECT_EQ(filter->CheckTransform(&in, &longer), E_FAIL);
}

TEST_F(FilterObject, BufferNegotiation) {
    struct Case {
        const char* what;
        LONG requested;
        LONG maxBuffers, maxSize;  // what the allocator grants
        HRESULT expected;
        LONG buffers;
    } cases[] = {
        {"none asked: one", 0, 8, 1 << 20, S_OK, 1},
        {"three asked: three", 3, 8, 1 << 20, S_OK, 3},
        {"65536-byte buffers only", 1, 8, 65536, E_FAIL, 0},
        {"fewer buffers granted", 3, 2, 1 << 20, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        FilterInGraph rig(Pcm16());
        auto* allocator = new CLimitedAllocator(c.maxBuffers, c.maxSize);
        // The test holds a reference of its own for as long as it queries the allocator, and gives
        // it back with the Release at the end of the loop body.
        allocator->AddRef();
        ALLOCATOR_PROPERTIES request{c.requested, 4096, 4, 8};
        // Without a connected input there is no format to size buffers for, so the call fails
        // whatever the allocator could grant. The same request is repeated after the connection.
        EXPECT_EQ(rig.filter->DecideBufferSize(allocator, &request), E_UNEXPECTED) << c.what;
        ASSERT_EQ(rig.graph->ConnectDirect(rig.source->OutputPin(), rig.filter->GetPin(0), nullptr),
                  S_OK);
        EXPECT_EQ(rig.filter->DecideBufferSize(allocator, &request), c.expected) << c.what;
        if (c.expected == S_OK) {
            ALLOCATOR_PROPERTIES actual{};
            ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
            EXPECT_EQ(actual.cBuffers, c.buffers) << c.what;
            // The size is the filter's own requirement and not the 4096 bytes requested. It is
            // also why the case limited to 65536 bytes fails. Alignment and prefix, by contrast,
            // are passed through from the request, and a request for zero buffers is raised to
            // one.
            EXPECT_EQ(actual.cbBuffer, 147456) << c.what;
            EXPECT_EQ(actual.cbAlign, 4) << c.what;
            EXPECT_EQ(actual.cbPrefix, 8) << c.what;
        }
        allocator->Release();
    }
}

TEST_F(FilterObject, ConstructionLoadsTheNoisePrintBesideItsModule) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: none
        uint8_t present;
        int32_t frameSize;
    } cases[] = {
        {"no file", nullptr, 0, 0},
        {"four bins", "header\n4\n1.5\n2\n0.25\n3\n", 1, 8},
        {"damaged", "header\n4\n1.5\nx\n", 0, 0},
    };
    for (const Case& c : cases) {
        ModuleHome own(ZR_FILTER_MODULE);
        // The file has to be in place before NewFilter, because the print is read during
        // construction. Its lines are a header, the number of bins and one value per bin. The
        // frame size reported is twice the bins, so 4 bins give 8; in the damaged file a value is
        // not a number, and the whole print is dropped, leaving size 0.
        if (c.file) own.Dir().WriteFile("vidivo.dat", c.file);
        ComRef<CRestorationFilter> filter = NewFilter();
        EXPECT_EQ(filter->ModuleDirectory(), own.Dir().Path()) << c.what;
        uint8_t present = 9;
        int32_t frameSize = -1;
        ASSERT_EQ(filter->GetNoisePrintInfo(&present, &frameSize), S_OK);
        EXPECT_EQ(present, c.present) << c.what;
        EXPECT_EQ(frameSize, c.frameSize) << c.what;
    }
}

// Streams noise through a connected rig: `count` samples of one block's bytes, then end
// of stream; returns once the sink has seen the end.
void StreamNoise(FilterInGraph<>& rig, int count, unsigned seed = 1) {
    // The assertions here end this helper and not the test that called it, so after a failure the
    // caller goes on with its own checks.
    for (const TestSample& s : PcmNoise(count, 32768, 3000, seed))
        ASSERT_EQ(rig.source->Send(s), S_OK);
    ASSERT_EQ(rig.source->SendEndOfStream(), S_OK);
    ASSERT_TRUE(rig.sink->WaitForEndOfStream());
}

TEST_F(FilterObject, StopAfterACaptureSavesThePrintAndClearsTheSwitch) {
    // Written before the rig creates its filter, so the filter starts with a print of frame size
    // 8. The 2048 found after the stop therefore cannot be left over from this file.
    home.Dir().WriteFile("vidivo.dat", "header\n4\n1\n1\n1\n1\n");
    FilterInGraph rig(Pcm16());
    ASSERT_EQ(rig.Connect(), S_OK);
    NotifyWindow window;
    IRestorationSettings* s = rig.Settings();
    ASSERT_EQ(s->SetNotifyWindow(window.hwnd, kPageId), S_OK);
    // Has to come before Run: the stream takes its capture mode when it starts and ignores later
    // changes.
    ASSERT_EQ(s->SetCaptureNoisePrint(1), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);
    EXPECT_EQ(window.Posted(), std::vector<int>{NotifyStreamStarted});
    // A geometry change meanwhile waits for the next stream; the print keeps the size
    // it was taken with.
    ASSERT_EQ(s->SetFrameSize(4096), S_OK);
    StreamNoise(rig, 4);
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_EQ(window.Posted(), std::vector<int>{NotifyStreamStopped});

    // Each variable starts with the opposite of the value expected from its getter, so a getter
    // that writes nothing is noticed.
    uint8_t capture = 1, present = 0, streaming = 1;
    int32_t frameSize = 0;
    EXPECT_EQ(s->GetCaptureNoisePrint(&capture), S_OK);
    EXPECT_EQ(capture, 0);
    EXPECT_EQ(s->GetStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, 0);
    EXPECT_EQ(s->GetNoisePrintInfo(&present, &frameSize), S_OK);
    EXPECT_EQ(present, 1);
    // This is the frame size the stream started with, neither the 4096 set while it ran nor the 8
    // of the old file.
    EXPECT_EQ(frameSize, 2048);
    // The file now holds the 1024-bin print: a new filter finds it.
    const std::string file = home.Dir().ReadFile("vidivo.dat");
    // rfind with position 0 can match only at the very start, so this reads as \"the file begins
    // with the header line\".
    EXPECT_EQ(file.rfind(std::string(NoisePrintHeader) + "\n", 0), 0u);
    ComRef<CRestorationFilter> next = NewFilter();
    EXPECT_EQ(next->GetNoisePrintInfo(&present, &frameSize), S_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(frameSize, 2048);
    // The exact listing also shows that saving leaves no extra file behind in the directory.
    EXPECT_EQ(home.Dir().Listing(), "home.so vidivo.dat");
}

// A directory nobody may write into for the guard's life: without write permission, and,
// since root writes anywhere regardless, immutable too when the test runs as root.
class UnwritableDirectory {
public:
    explicit UnwritableDirectory(const std::string& path) : m_path(path) {
        chmod(m_path.c_str(), 0555);
        // The flag is recorded only if it was really set, so the destructor undoes no more than
        // this object did. Setting it can fail, for instance on a file system without such flags;
        // Unwritable() then returns false for root.
        if (geteuid() == 0) m_immutable = SetImmutable(true);
    }
    ~UnwritableDirectory() {
        // The immutable flag has to go first, since Linux refuses a chmod on an immutable
        // directory. Left locked, the directory could not be emptied afterwards.
        if (m_immutable) SetImmutable(false);
        chmod(m_path.c_str(), 0755);
    }
    // A copy would have a destructor of its own and unlock the directory while the other object
    // still counts on it.
    UnwritableDirectory(const UnwritableDirectory&) = delete;
    UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;
    bool Unwritable() const { return geteuid() != 0 || m_immutable; }

private:
    bool SetImmutable(bool on) {
        const int fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        // Reads the current flags first so that just the immutable bit changes. If the read fails,
        // the `ok &&` below skips the write; otherwise a value built from zero would replace all
        // the other flags.
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    std::string m_path;
    bool m_immutable = false;
};

// The user's folder of the test alone, for the environment variable's scope.
class PrivateUserFolder {
public:
    PrivateUserFolder() {
        // Copies the old value before setenv, which may invalidate the pointer getenv returned.
        // m_had keeps an unset variable apart from one set to an empty string, so that the
        // destructor restores either state exactly.
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_old = old, m_had = true;
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
    }
    ~PrivateUserFolder() {
        if (m_had)
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // The print's place in it.
    std::string PrintFile() const { return m_dir.File("zirido/vidivo.dat"); }
    const TempDir& Dir() const { return m_dir; }

private:
    // Members are destroyed after the destructor's body has run, so the environment variable is
    // already restored when this directory goes away.
    TempDir m_dir;
    std::string m_old;
    bool m_had = false;
};

// A file that cannot be opened yields an empty string and no error, so a missing print shows up in
// the caller as a failed comparison.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A print beside the module (4 bins) and one in the user's folder (2 bins); a capture at
// frame size 4096 then a new filter. A module directory that can be written is the only
// place, as it always was; one that cannot gives the user's folder first say and keeps the
// capture there instead of losing it.
TEST_F(FilterObject, ThePrintLivesInTheUsersFolderOnlyWhenTheModuleDirectoryIsReadOnly) {
    struct Case {
        const char* what;
        bool readOnly;
        int32_t loadedFrameSize;  // before the capture
        bool captureInUserFolder;
    } cases[] = {
        {"writable module directory", false, 8, false},
        {"read-only module directory", true, 4, true},
    };
    for (const Case& c : cases) {
        ModuleHome own(ZR_FILTER_MODULE);
        // Has to exist before the filter is created, since it redirects XDG_DATA_HOME for the
        // whole process and the filter looks for its print while it is constructed.
        PrivateUserFolder user;
        own.Dir().WriteFile("vidivo.dat", "header\n4\n1\n1\n1\n1\n");
        std::filesystem::create_directories(user.Dir().File("zirido"));
        const std::string userPrint = "header\n2\n1\n1\n";
        user.Dir().WriteFile("zirido/vidivo.dat", userPrint);
        const std::string modulePrint = own.Dir().ReadFile("vidivo.dat");
        // Declared after `own`, so it is destroyed first and the directory is writable again
        // before ModuleHome goes. It is filled in only after the fixture files are written,
        // because nothing could be created there afterwards.
        std::optional<UnwritableDirectory> locked;
        if (c.readOnly) {
            locked.emplace(own.Dir().Path());
            if (!locked->Unwritable()) GTEST_SKIP() << "cannot make a directory read-only for root";
        }

        FilterInGraph rig(Pcm16());
        ASSERT_EQ(rig.Connect(), S_OK);
        IRestorationSettings* s = rig.Settings();
        uint8_t present = 0;
        int32_t frameSize = 0;
        EXPECT_EQ(s->GetNoisePrintInfo(&present, &frameSize), S_OK);
        // The size tells which file was loaded: 4 bins beside the module give 8, 2 bins in the
        // user's folder give 4.
        EXPECT_EQ(frameSize, c.loadedFrameSize) << c.what;
        ASSERT_EQ(s->SetFrameSize(4096), S_OK);
        ASSERT_EQ(s->SetCaptureNoisePrint(1), S_OK);
        ASSERT_EQ(rig.graph->Run(), S_OK);
        StreamNoise(rig, 4);
        ASSERT_EQ(rig.graph->Stop(), S_OK);

        const std::string inUser = Slurp(user.PrintFile());
        const std::string inModule = own.Dir().ReadFile("vidivo.dat");
        const std::string captured = c.captureInUserFolder ? inUser : inModule;
        // A capture at frame size 4096 has 4096 / 2 = 2048 bins, and the count follows the header
        // line. Neither fixture has that count, so a match proves that this file was rewritten.
        EXPECT_EQ(captured.rfind(std::string(NoisePrintHeader) + "\n2048\n", 0), 0u) << c.what;
        // The place that was not chosen must still hold its fixture byte for byte.
        EXPECT_EQ(c.captureInUserFolder ? inModule : inUser,
                  c.captureInUserFolder ? modulePrint : userPrint)
            << c.what << ": the other place was touched";
        EXPECT_EQ(own.Dir().Listing(), "home.so vidivo.dat") << c.what;
        // The new filter is created while the directory is still locked, so it searches under the
        // same conditions as the first and must find the larger print, not the old 8 or 4.
        ComRef<CRestorationFilter> next = NewFilter();
        EXPECT_EQ(next->GetNoisePrintInfo(&present, &frameSize), S_OK);
        EXPECT_EQ(frameSize, 4096) << c.what << ": a new filter takes the capture";
    }
}

TEST_F(FilterObject, StopsThatEndNoCaptureLeaveThePrintAndItsFile) {
    const std::string fixture = "header\n4\n1\n2\n3\n4\n";
    struct Case {
        const char* what;
        bool armedAtStart;  // capture switch set before the stream starts
        int blocks;         // noise blocks streamed
        uint8_t captureAfter;
    } cases[] = {
        // Set only while running: the stream keeps the mode it started with.
        {"switch set while running", false, 3, 1},
        // Armed, but nothing captured: the old print comes back.
        {"empty capture", true, 0, 0},
    };
    for (const Case& c : cases) {
        ModuleHome own(ZR_FILTER_MODULE);
        own.Dir().WriteFile("vidivo.dat", fixture);
        FilterInGraph rig(Pcm16());
        ASSERT_EQ(rig.Connect(), S_OK);
        NotifyWindow window;
        IRestorationSettings* s = rig.Settings();
        s->SetNotifyWindow(window.hwnd, kPageId);
        // The only difference between the two orders is which side of Run the switch is set on.
        // Before it, the stream captures; after it, the stream goes on as it started and the
        // switch stays set for a later one.
        if (c.armedAtStart) s->SetCaptureNoisePrint(1);
        ASSERT_EQ(rig.graph->Run(), S_OK);
        if (!c.armedAtStart) s->SetCaptureNoisePrint(1);
        // With no blocks neither samples nor an end of stream are sent, so the capture stops with
        // nothing gathered.
        if (c.blocks) StreamNoise(rig, c.blocks);
        ASSERT_EQ(rig.graph->Stop(), S_OK);
        EXPECT_EQ(window.Posted(), (std::vector<int>{NotifyStreamStarted, NotifyStreamStopped}))
            << c.what;
        uint8_t capture = 9, present = 0;
        int32_t frameSize = 0;
        s->GetCaptureNoisePrint(&capture);
        s->GetNoisePrintInfo(&present, &frameSize);
        // An armed capture clears the switch even when it gathered nothing, while a switch set
        // during the stream is still 1 after the stop.
        EXPECT_EQ(capture, c.captureAfter) << c.what;
        EXPECT_EQ(present, 1) << c.what;
        EXPECT_EQ(frameSize, 8) << c.what;
        EXPECT_EQ(own.Dir().ReadFile("vidivo.dat"), fixture) << c.what;
        EXPECT_EQ(own.Dir().Listing(), "home.so vidivo.dat") << c.what;
    }
}

TEST_F(FilterObject, NotificationsReachOnlyARegisteredLiveWindow) {
    FilterInGraph rig(Pcm16());
    ASSERT_EQ(rig.Connect(), S_OK);
    NotifyWindow window;
    IRestorationSettings* s = rig.Settings();
    // One full start and stop, which posts two notifications when a window is registered. Both
    // calls must succeed in every state of the window.
    auto cycle = [&] {
        EXPECT_EQ(rig.graph->Run(), S_OK);
        EXPECT_EQ(rig.graph->Stop(), S_OK);
    };
    s->SetNotifyWindow(window.hwnd, kPageId);
    cycle();
    EXPECT_EQ(window.Posted(), (std::vector<int>{NotifyStreamStarted, NotifyStreamStopped}));
    // Id 0 unregisters the window as well.
    s->SetNotifyWindow(window.hwnd, 0);
    cycle();
    EXPECT_TRUE(window.Posted().empty());
    // A page window destroyed without unregistering gets nothing, and nothing fails.
    s->SetNotifyWindow(window.hwnd, kPageId);
    DestroyWindow(window.hwnd);
    cycle();
    // Posts directly, without a stream around it, to show that the missing window is not reported
    // as an error to the caller.
    EXPECT_EQ(rig.filter->PostPageNotification(NotifyStreamStarted), S_OK);
}

TEST_F(FilterObject, StreamStartRefusesAFrameSizeTheEngineCannotRun) {
    FilterInGraph rig(Pcm16());
    ASSERT_EQ(rig.Connect(), S_OK);
    IRestorationSettings* s = rig.Settings();
    // The setter accepts 3000 and returns S_OK; the size is refused only when the stream starts.
    // The streaming flag must then read 0, as no stream came about.
    ASSERT_EQ(s->SetFrameSize(3000), S_OK);
    ASSERT_EQ(s->SetOverlap(75), S_OK);
    EXPECT_TRUE(FAILED(rig.graph->Run()));
    uint8_t streaming = 1;
    s->GetStreaming(&streaming);
    EXPECT_EQ(streaming, 0);
    rig.graph->Stop();
    // A runnable size set while stopped is the one the next stream uses.
    ASSERT_EQ(s->SetFrameSize(1024), S_OK);
    ASSERT_EQ(s->SetOverlap(40), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);
    StreamNoise(rig, 3);
    ASSERT_FALSE(rig.sink->Samples().empty());
    // An overlap of 40 percent leaves a hop of 60 percent: 1024 * 0.6 = 614.4, cut to 614. The
    // block is then (16384 - 1024) / 614 = 25 hops, plus 2 is 27, and 27 * 614 * 2 = 33156 bytes.
    EXPECT_EQ(rig.sink->Samples()[0].length, BlockBytes(1024, 614, 2, 2));
    rig.graph->Stop();
}

TEST_F(FilterObject, GeometryChangedWhileStreamingWaitsForTheNextStream) {
    FilterInGraph rig(Pcm16());
    ASSERT_EQ(rig.Connect(), S_OK);
    IRestorationSettings* s = rig.Settings();
    ASSERT_EQ(rig.graph->Run(), S_OK);
    ASSERT_EQ(s->SetFrameSize(1024), S_OK);
    ASSERT_EQ(s->SetOverlap(40), S_OK);
    StreamNoise(rig, 3);
    ASSERT_FALSE(rig.sink->Samples().empty());
    // Still the geometry from before the change, 32768 bytes a block against 33156 for the new
    // one, so the length of the first sample is enough to tell which was used.
    EXPECT_EQ(rig.sink->Samples()[0].length, BlockBytes(2048, 512, 4, 2));
    ASSERT_EQ(rig.graph->Stop(), S_OK);

    // Without this, Samples()[0] would still be the first stream's block and the check below would
    // look at the old geometry.
    rig.sink->ClearRecord();
    ASSERT_EQ(rig.graph->Run(), S_OK);
    StreamNoise(rig, 3);
    ASSERT_FALSE(rig.sink->Samples().empty());
    EXPECT_EQ(rig.sink->Samples()[0].length, BlockBytes(1024, 614, 2, 2));
    rig.graph->Stop();
}

// A stop in the middle of an output sample drops what it held: the next stream delivers
// exactly what it was sent.
TEST_F(FilterObject, StopDropsAHalfFilledBlock) {
    FilterInGraph rig(Pcm16());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);
    // 4096 bytes are an eighth of the 32768-byte block, so the filter holds them and the sink has
    // received nothing by the time of the stop.
    ASSERT_EQ(rig.source->Send(PcmNoise(1, 4096, 3000, 9)[0]), S_OK);
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_TRUE(rig.sink->Samples().empty());
    ASSERT_EQ(rig.graph->Run(), S_OK);
    StreamNoise(rig, 3);
    // Exactly 98304 bytes. Had the 4096 held bytes survived the stop, there would be 102400.
    EXPECT_EQ(rig.sink->AllBytes().size(), 3u * 32768u);
    EXPECT_EQ(rig.graph->Stop(), S_OK);
}

// A type without channels or rate is accepted; streaming it, through a perceptual rule
// that reads the rate, must still go through.
TEST_F(FilterObject, StreamsATypeWithoutRateOrChannels) {
    FilterInGraph rig(Pcm16(0, 0));
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Settings()->SetRule(10), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);
    StreamNoise(rig, 3);
    // Checks only that audio comes out and that the stop succeeds; the values are left open, since
    // no correct result is defined for a rate of zero.
    EXPECT_FALSE(rig.sink->Samples().empty());
    EXPECT_EQ(rig.graph->Stop(), S_OK);
}

}  // namespace

namespace {

// A filter whose module file cannot be named has no directory: it neither reads nor
// writes a noise print file relative to the current directory.
TEST(FilterWithoutModule, UsesNoFileInTheCurrentDirectory) {
    TempDir cwd;
    const std::string fixture = "header\n4\n1\n2\n3\n4\n";
    cwd.WriteFile("vidivo.dat", fixture);
    const std::string previousDir = std::filesystem::current_path().string();
    // Moves to a directory that holds a valid print, so a filter that fell back to a bare relative
    // file name would load it and report frame size 8.
    std::filesystem::current_path(cwd.Path());
    const HINSTANCE previous = g_hInst;
    // Not the handle of a loaded module, so asking for its file name fails. The handle is global
    // to the process and is swapped just for the construction of the rig, where the filter
    // determines its directory; the real one is back before anything else uses it.
    g_hInst = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10));
    {
        FilterInGraph rig(MakeAudioType(WAVE_FORMAT_PCM, 16));
        g_hInst = previous;
        EXPECT_EQ(rig.filter->ModuleDirectory(), "");
        uint8_t present = 1;
        int32_t frameSize = -1;
        rig.Settings()->GetNoisePrintInfo(&present, &frameSize);
        EXPECT_EQ(present, 0);
        EXPECT_EQ(frameSize, 0);
        // A capture ends with the print in memory only.
        ASSERT_EQ(rig.Connect(), S_OK);
        rig.Settings()->SetCaptureNoisePrint(1);
        ASSERT_EQ(rig.graph->Run(), S_OK);
        StreamNoise(rig, 3);
        ASSERT_EQ(rig.graph->Stop(), S_OK);
        rig.Settings()->GetNoisePrintInfo(&present, &frameSize);
        EXPECT_EQ(present, 1);
        // The capture did take place, with 1024 bins at the default frame size of 2048. This gives
        // the file checks below their meaning: there was a print to save.
        EXPECT_EQ(frameSize, 2048);
    }
    // The rig's scope has closed by now, so even a write made while the filter was destroyed would
    // have landed in `cwd` and would show in the checks below.
    std::filesystem::current_path(previousDir);
    EXPECT_EQ(cwd.ReadFile("vidivo.dat"), fixture);
    EXPECT_EQ(cwd.Listing(), "vidivo.dat");
}

}  // namespace
