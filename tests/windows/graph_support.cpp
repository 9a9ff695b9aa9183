// The graph helper of the Windows test programs: the playback graph, the thread clock
// under Wine, and WAV files.
#include "graph_support.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace graph {

namespace {

// "module+0xoffset" for a code address.
void PrintAddress(const char* what, const void* address) {
    // The question mark stays as the module name if the lookup succeeds but the file name can't be
    // read.
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    // The flags make the second argument an address inside the module instead of a name, and leave
    // the reference count alone, so nothing has to be freed here.
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module) &&
        module) {
        GetModuleFileNameA(module, name, sizeof name);
        // Only the file name is printed. A module handle is its load address, so for a module at
        // 0x180000000 the address 0x180001234 prints as +0x1234, which stays the same wherever the
        // module is loaded.
        const char* base = std::strrchr(name, '\\');
        std::fprintf(stderr, "  %s %s+0x%llx\n", what, base ? base + 1 : name,
                     static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                     reinterpret_cast<const char*>(module)));
    } else {
        std::fprintf(stderr, "  %s %p\n", what, address);
    }
}

// Runs on the crashing thread as the process's last exception filter. It prints the exception, its
// address and, on 64-bit builds, likely callers, then ends the process.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    std::fprintf(stderr, "CRASH: exception 0x%08lx in thread %lu\n",
                 static_cast<unsigned long>(r->ExceptionCode),
                 static_cast<unsigned long>(GetCurrentThreadId()));
    PrintAddress("at", r->ExceptionAddress);
    // An access violation carries two parameters, the kind of access and then the address touched;
    // the count is checked before either is read.
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
        std::fprintf(stderr, "  %s address %p\n",
                     r->ExceptionInformation[0] ? "writing" : "reading",
                     reinterpret_cast<void*>(r->ExceptionInformation[1]));
#if defined(_WIN64)
    // Return addresses among the stack's next words that point into a loaded module.
    const auto* sp = reinterpret_cast<const ULONG_PTR*>(e->ContextRecord->Rsp);
    // Not past the stack's base: the words beyond it may not be mapped.
    const auto* base =
        static_cast<const ULONG_PTR*>(reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackBase);
    int shown = 0;
    // The scan ends after 512 words (4 KB), after 16 hits or at the stack's base, whichever comes
    // first.
    for (int i = 0; i < 512 && sp + i < base && shown < 16; ++i) {
        // A word counts as a possible return address when it points into executable memory of a
        // loaded image. Stale words and function pointers pass this test too, so the list is a
        // hint and not an exact call chain.
        MEMORY_BASIC_INFORMATION m{};
        if (!VirtualQuery(reinterpret_cast<const void*>(sp[i]), &m, sizeof m) ||
            m.Type != MEM_IMAGE || !(m.Protect & (PAGE_EXECUTE_READ | PAGE_EXECUTE)))
            continue;
        PrintAddress("called from?", reinterpret_cast<const void*>(sp[i]));
        ++shown;
    }
#endif
    // TerminateProcess runs no C runtime clean-up, so buffered text has to go out first.
    std::fflush(stderr);
    // Ends the process at once with exit code 3, without destructors or DLL detach code that could
    // run on damaged state. The return below satisfies the signature.
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportCrashes() {
    // Without these modes Windows may show an error dialog, and an unattended run would wait for
    // someone to close it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
}

const CLSID ClsidWaveParser = {
    0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
const CLSID ClsidSampleGrabber = {
    0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const CLSID ClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Joins the multithreaded apartment. The result is kept because the destructor must balance a
// successful call, and S_FALSE (COM already initialised on this thread) counts as one.
ComScope::ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
ComScope::~ComScope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures and the second converts. As the length is passed explicitly,
    // the count includes no terminating zero. Empty text returns earlier because the API rejects a
    // length of zero.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed measurement gives n = 0 and so an empty string; callers get no other sign of
    // failure.
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string HrText(HRESULT hr) {
    char text[16];
    // "0x", eight digits and the terminator take 11 of the 16 characters; E_FAIL prints as
    // 0x80004005.
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// Matches without regard to case and against the whole path, folders included; voruzir4 is tested
// first. The result points to a shared identity that the caller must not free, or is null for an
// unknown module.
const BuildIdentity* IdentityOfModule(const std::wstring& path) {
    std::wstring lower;
    for (wchar_t c : path) lower += static_cast<wchar_t>(std::towlower(c));
    if (lower.find(L"voruzir4") != std::wstring::npos) return &VoruziR4Identity;
    if (lower.find(L"rodaver3") != std::wstring::npos) return &RodaveR3Identity;
    return nullptr;
}

// Goes through the registry, so the module must be registered and COM initialised on the calling
// thread.
HRESULT CreateRegisteredFilter(const CLSID& clsid, IBaseFilter** filter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(filter));
}

// Makes a filter without the registry, by taking the same steps as COM: load the module, ask its
// DllGetClassObject for a class factory and let that create the object.
HRESULT CreateFilterFromModule(const std::wstring& path, const CLSID& clsid, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // The module is not unloaded here, because the returned filter's code and interface tables
    // live inside it.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // Through a plain pointer: the entry's type is only known here.
    auto entry = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!entry) return HRESULT_FROM_WIN32(GetLastError());
    Ref<IClassFactory> factory;
    HRESULT hr = entry(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Collects every buffer that reaches the Sample Grabber, and remembers the thread that
// delivered them.
namespace {

// Under Wine on Linux the system call for a thread's times counts whole clock ticks of
// 10 ms, too coarse for the filter's share of a minute of audio; the kernel's own thread
// clock counts nanoseconds. The program runs as a Linux process there, so it may ask the
// kernel directly.
bool UnderWine() {
    // The static is initialised once, on the first call, so later clock readings pay for no
    // further lookup. Wine's ntdll exports wine_get_version and Windows' own does not.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version");
    }();
    return wine;
}

#if defined(__x86_64__)
long long LinuxSyscall(long long number, long long a, long long b) {
    long long result;
    // The x86-64 Linux convention: number and result in rax, arguments in rdi and rsi, while the
    // kernel overwrites rcx and r11. The "memory" clobber is needed because the kernel writes
    // through a pointer that the compiler sees only as an integer. Errors come back as negative
    // numbers.
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b) : "rcx", "r11", "memory");
    return result;
}
#else
// A 32-bit program asks the kernel through another gate with other numbers and another time
// layout; it keeps to the system call's coarse ticks.
long long LinuxSyscall(long long, long long, long long) { return -1; }
#endif

// The calling thread's Linux id; 0 when not under Wine.
long long LinuxThreadId() {  // gettid
    // The 32-bit stub's -1 also becomes 0 here, which sends the callers to the Windows thread
    // times.
    const long long tid = UnderWine() ? LinuxSyscall(186, 0, 0) : 0;
    return tid > 0 ? tid : 0;
}

// A Linux thread's CPU time in nanoseconds (its scheduler clock), -1 on failure.
long long LinuxThreadCpuNs(long long tid) {
    // Two 64-bit fields, the layout in which the 64-bit kernel fills in a time.
    struct {
        long long seconds, nanoseconds;
    } now{};
    // The inverted id sits above three low bits, where 6 selects the scheduler clock (2) of a
    // single thread (4). For thread 1000, ~1000 is -1001, shifted it is -8008, and with 6 set the
    // clock is -8002.
    const long long clock = (~tid << 3) | 6;  // the thread's CPU clock, as the C library forms it
    if (LinuxSyscall(228, clock, reinterpret_cast<long long>(&now)) != 0)
        return -1;  // clock_gettime
    return now.seconds * 1000000000LL + now.nanoseconds;
}

}  // namespace

// CPU time the calling thread has used so far. Callers take the difference of two readings made on
// the same thread.
long long ThreadCpuNs() {
    if (UnderWine()) {
        struct {
            long long seconds, nanoseconds;
        } now{};
        if (LinuxSyscall(228, 3, reinterpret_cast<long long>(&now)) == 0)  // the thread's clock
            return now.seconds * 1000000000LL + now.nanoseconds;
    }
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    // Windows counts these times in units of 100 ns, so 156250 units become 15625000 ns. User and
    // kernel time are added, as in the Linux clock.
    return (ticks(kernel) + ticks(user)) * 100;
}

// The Sample Grabber's callback object. BufferCB runs on the streaming thread while the
// controlling thread polls and collects, so the mutex guards the state they share. AudioGraph
// calls Clear before each run, NoteThreadTime before it stops the graph and Take after that.
class Grabber final : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by the graph object, which outlives the grabber's use of it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // The fixed counts mean that no COM Release ever deletes the object; ~AudioGraph does that.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Not used for data: Build passes 1 to SetCallback, which selects BufferCB.
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
    STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first buffer of a run identifies the streaming thread. GetCurrentThread returns a
        // pseudo-handle that means whichever thread uses it, so a real handle is duplicated for
        // the controlling thread to query later.
        if (!m_thread) {
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread,
                            THREAD_QUERY_INFORMATION, FALSE, 0);
            m_linuxThread = LinuxThreadId();
            // The Linux reading starts at the first buffer, so CPU time the thread spent before it
            // is not counted.
            m_startNs = m_linuxThread ? LinuxThreadCpuNs(m_linuxThread) : 0;
        }
        if (buffer && length > 0) {
            // Bytes are counted even when they are not stored, so BytesGrabbed and the early stop
            // work without keeping the audio in memory.
            if (m_collect) m_bytes.insert(m_bytes.end(), buffer, buffer + length);
            m_count += static_cast<size_t>(length);
        }
        ++m_samples;
        return S_OK;
    }

    // Forgets the thread as well as the data, so that the next run's first buffer identifies its
    // own thread. The collect setting is left alone; both play methods set it right after this
    // call.
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.clear();
        m_samples = 0;
        if (m_thread) CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadTime = 0;
        m_linuxThread = 0;
        m_startNs = 0;
        m_count = 0;
    }
    void Take(std::vector<uint8_t>* bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap hands the data over without a copy, and the clear then drops whatever the
        // caller's vector held before.
        bytes->swap(m_bytes);
        m_bytes.clear();
    }
    // Reads the delivering thread's CPU time while it still exists.
    void NoteThreadTime() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadTime = 0;
        if (m_linuxThread && m_startNs) {
            const long long now = LinuxThreadCpuNs(m_linuxThread);
            // A failed reading (-1) does not pass this test after a valid start, and the Windows
            // times below are used instead.
            if (now >= m_startNs) {
                m_threadTime = static_cast<double>(now - m_startNs) * 1e-9;
                return;
            }
        }
        FILETIME created, exited, kernel, user;
        // These times run from the thread's creation. In units of 100 ns, 5000000 become 0.5 s.
        if (m_thread && GetThreadTimes(m_thread, &created, &exited, &kernel, &user))
            m_threadTime = static_cast<double>(Ticks(kernel) + Ticks(user)) * 1e-7;
    }
    // Reads without the lock; the value is written by NoteThreadTime and Clear, which Play calls
    // on the controlling thread.
    double ThreadTime() const { return m_threadTime; }
    size_t Samples() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    virtual ~Grabber() {
        if (m_thread) CloseHandle(m_thread);
    }

private:
    static ULONGLONG Ticks(const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    }
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    HANDLE m_thread = nullptr;
    long long m_linuxThread = 0;
    long long m_startNs = 0;
    double m_threadTime = 0;
    size_t m_samples = 0;
    size_t m_count = 0;
    bool m_collect = true;

public:
    void SetCollect(bool collect) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_collect = collect;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
};

namespace {

// Returns the first pin of the wanted direction, whether connected or not.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION want, IPin** pin) {
    Ref<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Out());
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        // The reference from Next passes to the caller here; pins that don't match are released
        // before the next one is fetched.
        if (SUCCEEDED(p->QueryDirection(&dir)) && dir == want) {
            *pin = p;
            return S_OK;
        }
        p->Release();
    }
    return VFW_E_NOT_FOUND;
}

// On success the caller's pointer and the graph each hold a reference to the new filter.
HRESULT AddFilter(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name,
                  IBaseFilter** filter) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(filter));
    if (FAILED(hr)) return hr;
    return graph->AddFilter(*filter, name);
}

}  // namespace

AudioGraph::AudioGraph() : m_grabber(new Grabber) {}

AudioGraph::~AudioGraph() {
    // Streaming must end before anything is released, or a buffer could still reach the grabber.
    // The control is null if Build was not called or failed early.
    if (m_control) m_control->Stop();
    m_events.Reset();
    m_control.Reset();
    m_renderer.Reset();
    m_grabberFilter.Reset();
    m_parser.Reset();
    m_source.Reset();
    m_graph.Reset();  // drops the grabber's callback reference before the callback goes
    delete m_grabber;
}

HRESULT AudioGraph::Connect(IBaseFilter* from, IBaseFilter* to) {
    Ref<IPin> out, in;
    HRESULT hr = FindPin(from, PINDIR_OUTPUT, out.Out());
    if (SUCCEEDED(hr)) hr = FindPin(to, PINDIR_INPUT, in.Out());
    // ConnectDirect adds no filters in between, so pins that can't agree on a format fail here
    // instead of getting a hidden converter that would alter the comparison.
    if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(out.Get(), in.Get(), nullptr);
    return hr;
}

// Builds source, parser, filter, grabber and renderer, in that order. A null filter joins the
// parser straight to the grabber. After a failure the partly built graph is left for the
// destructor.
HRESULT AudioGraph::Build(const std::wstring& wavPath, IBaseFilter* filter) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(m_graph.Out()));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_graph->QueryInterface(IID_IMediaControl,
                                            reinterpret_cast<void**>(m_control.Out()))) ||
        FAILED(hr = m_graph->QueryInterface(IID_IMediaEventEx,
                                            reinterpret_cast<void**>(m_events.Out()))))
        return hr;

    if (FAILED(hr = AddFilter(m_graph.Get(), CLSID_AsyncReader, L"source", m_source.Out())))
        return hr;
    Ref<IFileSourceFilter> file;
    // The file is loaded before connecting, because the source offers its output pin and type only
    // once it has a file.
    if (FAILED(hr = m_source->QueryInterface(IID_IFileSourceFilter,
                                             reinterpret_cast<void**>(file.Out()))) ||
        FAILED(hr = file->Load(wavPath.c_str(), nullptr)))
        return hr;
    if (FAILED(hr = AddFilter(m_graph.Get(), ClsidWaveParser, L"parser", m_parser.Out())) ||
        FAILED(
            hr = AddFilter(m_graph.Get(), ClsidSampleGrabber, L"grabber", m_grabberFilter.Out())) ||
        FAILED(hr = AddFilter(m_graph.Get(), ClsidNullRenderer, L"renderer", m_renderer.Out())))
        return hr;
    if (filter && FAILED(hr = m_graph->AddFilter(filter, L"restoration"))) return hr;

    Ref<ISampleGrabber> grab;
    // The grabber must let the stream run on after the first sample, and needs no buffer of its
    // own since the callback takes the data.
    if (FAILED(hr = m_grabberFilter->QueryInterface(IID_ISampleGrabber,
                                                    reinterpret_cast<void**>(grab.Out()))) ||
        FAILED(hr = grab->SetOneShot(FALSE)) || FAILED(hr = grab->SetBufferSamples(FALSE)) ||
        FAILED(hr = grab->SetCallback(m_grabber, 1)))
        return hr;

    // Connections run downstream from the source, as the parser can offer its output only after it
    // has seen the file's header through its input.
    if (FAILED(hr = Connect(m_source.Get(), m_parser.Get()))) return hr;
    if (filter) {
        if (FAILED(hr = Connect(m_parser.Get(), filter)) ||
            FAILED(hr = Connect(filter, m_grabberFilter.Get())))
            return hr;
    } else if (FAILED(hr = Connect(m_parser.Get(), m_grabberFilter.Get()))) {
        return hr;
    }
    if (FAILED(hr = Connect(m_grabberFilter.Get(), m_renderer.Get()))) return hr;

    // Valid only after the grabber is connected. This is the format leaving the restoration
    // filter, not the one read from the file.
    AM_MEDIA_TYPE mt{};
    if (FAILED(hr = grab->GetConnectedMediaType(&mt))) return hr;
    // The fields read below end at byte 16, so a plain PCM format block without the trailing
    // cbSize is accepted too.
    if (mt.pbFormat && mt.cbFormat >= 16) {
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        m_format.tag = wfx->wFormatTag;
        m_format.channels = wfx->nChannels;
        m_format.rate = wfx->nSamplesPerSec;
        m_format.bits = wfx->wBitsPerSample;
        m_format.blockAlign = wfx->nBlockAlign;
        m_format.formatBytes = mt.cbFormat;
    }
    // GetConnectedMediaType hands over a copy whose format block, and any object in pUnk, the
    // caller must free.
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk) mt.pUnk->Release();

    // No reference clock: samples are rendered as soon as they arrive.
    Ref<IMediaFilter> timing;
    if (FAILED(hr = m_graph->QueryInterface(IID_IMediaFilter,
                                            reinterpret_cast<void**>(timing.Out()))) ||
        FAILED(hr = timing->SetSyncSource(nullptr)))
        return hr;
    return S_OK;
}

// Lets the same graph be played repeatedly; without it a second run would start where the last one
// stopped.
HRESULT AudioGraph::Rewind() {
    // Through the graph when every filter passes seeking on, else at the parser itself.
    LONGLONG zero = 0;
    Ref<IMediaSeeking> seeking;
    if (SUCCEEDED(
            m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Out()))) &&
        SUCCEEDED(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning)))
        return S_OK;
    Ref<IPin> out;
    HRESULT hr = FindPin(m_parser.Get(), PINDIR_OUTPUT, out.Out());
    if (FAILED(hr)) return hr;
    if (FAILED(hr =
                   out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Out()))))
        return hr;
    return seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
}

// Plays the whole file from its start and blocks until it ends, fails or times out. With null
// bytes the output is counted but not stored.
HRESULT AudioGraph::Play(DWORD timeoutMs, std::vector<uint8_t>* bytes) {
    if (!m_control) return E_UNEXPECTED;
    HRESULT hr = Rewind();
    if (FAILED(hr)) return hr;
    m_grabber->Clear();
    // Set while the graph is stopped, so that no buffer of this run arrives under the previous
    // setting.
    m_grabber->SetCollect(bytes != nullptr);
    DrainEvents();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // Only the call to Run is timed, for LastRunSeconds; the streaming that follows is not part of
    // it.
    hr = m_control->Run();
    QueryPerformanceCounter(&end);
    m_runSeconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                   static_cast<double>(frequency.QuadPart);
    if (FAILED(hr)) {
        // Some filters may have started before another one refused, so the graph is stopped even
        // after a failed Run.
        m_control->Stop();
        return hr;
    }
    long code = 0;
    hr = WaitForEnd(timeoutMs, &code);
    // Must come before Stop, which can end the streaming thread, after which its Linux clock can
    // no longer be read.
    m_grabber->NoteThreadTime();
    m_control->Stop();
    // Taken after Stop, when no more buffers arrive. After a timeout or error the caller still
    // gets what was delivered up to then.
    if (bytes) m_grabber->Take(bytes);
    return hr;
}

// Stops the graph once at least this many bytes have come through, leaving it ready for Play.
// S_FALSE means the stream ended or the time ran out first; as that is a success code, callers
// must compare with S_OK.
HRESULT AudioGraph::PlayAndStopEarly(size_t bytes, DWORD timeoutMs) {
    if (!m_control) return E_UNEXPECTED;
    HRESULT hr = Rewind();
    if (FAILED(hr)) return hr;
    m_grabber->Clear();
    m_grabber->SetCollect(false);
    DrainEvents();
    if (FAILED(hr = m_control->Run())) {
        m_control->Stop();
        return hr;
    }
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    bool ended = false;
    while (m_grabber->Count() < bytes && GetTickCount64() < until) {
        long code = 0;
        // A wait of 1 ms paces the polling, and E_ABORT from it means only that no end was seen
        // yet. With bytes = 100000 and buffers of 4096, the loop leaves after the 25th buffer, at
        // 102400.
        if (WaitForEnd(1, &code) != E_ABORT) {
            ended = true;
            break;
        }
    }
    // Read before Stop and Clear, since Clear sets the count back to zero.
    const bool reached = m_grabber->Count() >= bytes;
    hr = m_control->Stop();
    if (FAILED(hr)) return hr;
    m_grabber->Clear();
    return reached && !ended ? S_OK : S_FALSE;
}

// An end event left over from a stopped run would otherwise make the next WaitForEnd return at
// once. The zero timeout ends the loop as soon as the queue is empty.
void AudioGraph::DrainEvents() {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) m_events->FreeEventParams(code, p1, p2);
}

HRESULT AudioGraph::WaitForEnd(DWORD timeoutMs, long* code) {
    // Events are taken off the queue, so that an end seen here is not seen again by the
    // next run.
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // Besides ending the wait, this keeps the unsigned difference until - now below from
        // wrapping round.
        if (now >= until) return E_ABORT;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits only for the time that remains, so a series of unrelated events can't stretch the
        // total beyond timeoutMs.
        HRESULT hr = m_events->GetEvent(code, &p1, &p2, static_cast<long>(until - now));
        if (hr == E_ABORT) return E_ABORT;
        if (FAILED(hr)) return hr;
        const long event = *code;
        m_events->FreeEventParams(event, p1, p2);
        if (event == EC_COMPLETE) return S_OK;
        // The first parameter can carry the error code. Where it holds no failure, E_FAIL stands
        // in, so an aborted run is never reported as a success.
        if (event == EC_ERRORABORT || event == EC_USERABORT || event == EC_STREAM_ERROR_STOPPED)
            return FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
    }
}

// Refers to the last Play, and is set back to zero when the next run begins.
double AudioGraph::StreamingThreadSeconds() const { return m_grabber->ThreadTime(); }

size_t AudioGraph::SamplesGrabbed() const { return m_grabber->Samples(); }

size_t AudioGraph::BytesGrabbed() const { return m_grabber->Count(); }

bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. After
    // an error the vector holds what was read before it.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and its result matters because the last buffered bytes are written there.
    return std::fclose(f) == 0 && ok;
}

namespace {
uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
    // overflow a signed int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}
}  // namespace

bool ReadWav(const std::wstring& path, WavData* wav) {
    std::vector<uint8_t> file;
    // The size test comes first, so that both tags lie within the bytes read. memcmp gives nonzero
    // on a mismatch.
    if (!ReadFileBytes(path, &file) || file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) ||
        std::memcmp(file.data() + 8, "WAVE", 4))
        return false;
    bool haveFormat = false, haveData = false;
    // Walks the chunks in any order and skips unknown ones; each has a 4-byte tag and a 4-byte
    // size before its body.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(file.data() + at + 4);
        const uint8_t* body = file.data() + at + 8;
        // Compares with the bytes left instead of adding to the position, so a huge size can't
        // wrap round. A chunk cut short by the end of the file fails the whole read.
        if (size > file.size() - at - 8) return false;
        if (!std::memcmp(file.data() + at, "fmt ", 4) && size >= 16) {
            wav->format.tag = Le16(body);
            wav->format.channels = Le16(body + 2);
            wav->format.rate = Le32(body + 4);
            wav->format.blockAlign = Le16(body + 12);
            wav->format.bits = Le16(body + 14);
            wav->format.formatBytes = size;
            haveFormat = true;
        } else if (!std::memcmp(file.data() + at, "data", 4)) {
            wav->data.assign(body, body + size);
            haveData = true;
        }
        // Chunk bodies are padded to an even length that their size field leaves out: a body of 5
        // bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return haveFormat && haveData;
}

bool WriteWav(const std::wstring& path, const StreamFormat& format,
              const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. With 1000 data bytes it is 1036, in a file of 1044.
    Put32(&file, static_cast<uint32_t>(36 + data.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Writes the plain 16-byte format chunk whatever formatBytes says.
    Put32(&file, 16);
    Put16(&file, format.tag);
    Put16(&file, format.channels);
    Put32(&file, format.rate);
    // Bytes per second: 44100 frames of 2 bytes give 88200.
    Put32(&file, format.rate * format.blockAlign);
    Put16(&file, format.blockAlign);
    Put16(&file, format.bits);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(&file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return WriteFileBytes(path, file);
}

// Writes mono 16-bit noise at 44100 Hz and returns the same samples, or an empty vector if the
// file can't be written.
std::vector<int16_t> WriteNoiseWav(const std::wstring& path, int frames, int amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    // The fixed seed makes every call with the same arguments produce the same noise.
    uint32_t state = 12345;
    for (auto& s : samples) {
        // Sum of four uniform values: close enough to Gaussian hiss.
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            state = state * 1664525u + 1013904223u;
            // Takes the upper half of the state, as the low bits of such a generator repeat with
            // short periods, and shifts it to -32768..32767.
            sum += static_cast<int>(state >> 16) - 32768;
        }
        // The sum spans about ±131072, which the divisor scales to ±amplitude: a sum of 65536 at
        // amplitude 1000 gives 500. The product is formed in 64 bits because it can exceed an int.
        s = static_cast<int16_t>(static_cast<long long>(sum) * amplitude / (4 * 32768));
    }
    StreamFormat format;
    format.tag = WAVE_FORMAT_PCM;
    format.channels = 1;
    format.rate = 44100;
    format.bits = 16;
    format.blockAlign = 2;
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    if (!WriteWav(path, format, std::vector<uint8_t>(raw, raw + samples.size() * 2)))
        samples.clear();
    return samples;
}

// Mean power with full scale as 1: samples that are all 16384 give 0.25, and no samples give 0.
double MeanSquare(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

GraphRun RunWavThroughFilter(const std::wstring& wavPath, IBaseFilter* filter) {
    GraphRun run;
    std::vector<uint8_t> bytes;
    {
        AudioGraph graph;
        run.result = graph.Build(wavPath, filter);
        if (SUCCEEDED(run.result)) run.result = graph.Play(60000, &bytes);
        // Takes the caller's filter out of the graph before the graph goes, so that it can join
        // another one. The builder is null if the graph itself could not be created.
        if (graph.Builder() && filter) graph.Builder()->RemoveFilter(filter);
    }
    // The output is read as 16-bit samples, so the stream leaving the filter must have that
    // format.
    const auto* values = reinterpret_cast<const int16_t*>(bytes.data());
    run.values = static_cast<long long>(bytes.size() / 2);
    for (long long i = 0; i < run.values; ++i) {
        const double v = values[i] / 32768.0;
        // A sum and not a mean; divide it by values to compare it with MeanSquare.
        run.energy += v * v;
    }
    return run;
}

}  // namespace graph
