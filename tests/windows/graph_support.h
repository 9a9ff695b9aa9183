// The one graph helper of the Windows test programs: COM set-up, the filter created from its
// module, a playback graph
//
//   File Source (Async) -> WAVE Parser -> [filter] -> Sample Grabber -> Null Renderer
//
// connected pin to pin, without a reference clock (the graph runs as fast as it can), with
// every byte that reaches the grabber collected, and the WAV files that feed it.
#pragma once

#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "control/build_identity.h"
#include "control/restoration_settings_iface.h"

namespace graph {

// A crash of the program prints its code, the faulting address as module+offset and the
// return addresses found on the stack, then ends the program with status 3, instead of
// handing it to a debugger that waits. Called first thing in every test program.
void ReportCrashes();

// Filters of the runtime, by their published class identifiers.
extern const CLSID ClsidWaveParser;
extern const CLSID ClsidSampleGrabber;
extern const CLSID ClsidNullRenderer;

// COM on the calling thread for the scope, multithreaded apartment.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool Ok() const { return SUCCEEDED(m_hr); }

private:
    HRESULT m_hr;
};

// A reference that releases itself.
template <class T>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** Out() {
        Reset();
        return &m_p;
    }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

// The identity of a module from its file name ("...\voruziR4.dll" or "rodaveR3"); null for
// neither.
const BuildIdentity* IdentityOfModule(const std::wstring& path);

// The filter as a registered server (the module registered with regsvr32).
HRESULT CreateRegisteredFilter(const CLSID& clsid, IBaseFilter** filter);

// The filter straight from a module file, without registration: LoadLibrary and the
// module's class factory. The module stays loaded for the process.
HRESULT CreateFilterFromModule(const std::wstring& path, const CLSID& clsid, IBaseFilter** filter);

// The format of a stream: the wave header of the media type at the grabber.
struct StreamFormat {
    WORD tag = 0;  // the format tag as connected (WAVE_FORMAT_EXTENSIBLE included)
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    WORD blockAlign = 0;
    ULONG formatBytes = 0;  // size of the whole format block
};

class Grabber;

class AudioGraph {
public:
    AudioGraph();
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds the graph over a WAV file, with `filter` between parser and grabber, or the
    // parser straight into the grabber when `filter` is null. The graph keeps a reference.
    HRESULT Build(const std::wstring& wavPath, IBaseFilter* filter);

    // Plays the file from its start to the end of the stream (EC_COMPLETE) and stops the
    // graph; `bytes` receives everything the grabber saw in that run (when null, the bytes
    // are only counted). E_ABORT after
    // `timeoutMs` without completion (the graph is stopped then too), or the event's code
    // as a failure when the stream ended in error.
    HRESULT Play(DWORD timeoutMs, std::vector<uint8_t>* bytes);

    // Runs from the start until at least `bytes` bytes have reached the grabber (or the
    // stream has ended), then stops while running. S_OK when the stop came before the end.
    HRESULT PlayAndStopEarly(size_t bytes, DWORD timeoutMs);

    // CPU seconds that the thread delivering samples to the grabber spent in the last Play,
    // from its first delivery to the end of the stream; 0 if no sample arrived.
    double StreamingThreadSeconds() const;
    // Wall time that IMediaControl::Run blocked for in the last Play.
    double LastRunSeconds() const { return m_runSeconds; }
    // Samples and bytes that reached the grabber in the last run.
    size_t SamplesGrabbed() const;
    size_t BytesGrabbed() const;

    const StreamFormat& Format() const { return m_format; }
    IGraphBuilder* Builder() const { return m_graph.Get(); }

private:
    HRESULT Rewind();
    void DrainEvents();
    // Takes events until the end of the stream: S_OK, E_ABORT after the timeout, or the
    // failure that ended the stream.
    HRESULT WaitForEnd(DWORD timeoutMs, long* code);
    HRESULT Connect(IBaseFilter* from, IBaseFilter* to);

    Ref<IGraphBuilder> m_graph;
    Ref<IMediaControl> m_control;
    Ref<IMediaEventEx> m_events;
    Ref<IBaseFilter> m_source;
    Ref<IBaseFilter> m_parser;
    Ref<IBaseFilter> m_grabberFilter;
    Ref<IBaseFilter> m_renderer;
    Grabber* m_grabber = nullptr;
    StreamFormat m_format;
    double m_runSeconds = 0.0;
};

// The calling thread's CPU time in nanoseconds: under Wine from the kernel's thread clock
// (the system call for thread times counts 10 ms ticks there), elsewhere from that call.
long long ThreadCpuNs();

// The whole content of a file; false when it cannot be read.
bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);

// The data chunk of a RIFF WAVE file and its format chunk's fields.
struct WavData {
    StreamFormat format;
    std::vector<uint8_t> data;
};
bool ReadWav(const std::wstring& path, WavData* wav);
// A plain WAV file (format tag as given, 16-byte format chunk) around the bytes.
bool WriteWav(const std::wstring& path, const StreamFormat& format,
              const std::vector<uint8_t>& data);

// Writes a mono 16-bit WAV of white noise at 44100 Hz (a fixed generator, so every run has
// the same file) and returns its samples; empty when the file cannot be written.
std::vector<int16_t> WriteNoiseWav(const std::wstring& path, int frames, int amplitude);
// Mean square of 16-bit values, full scale 1.0.
double MeanSquare(const std::vector<int16_t>& samples);

struct GraphRun {
    HRESULT result = E_FAIL;  // S_OK when the graph was built and ran to the end of the stream
    long long values = 0;     // 16-bit values that reached the grabber
    double energy = 0.0;      // their summed squares, full scale 1.0
    double MeanSquare() const { return values ? energy / static_cast<double>(values) : 0.0; }
};

// Plays a 16-bit WAV file once through `filter` in a graph of its own and stops it (the
// filter's stream stop has happened when this returns); the filter leaves the graph after,
// so that its owner may use it again.
GraphRun RunWavThroughFilter(const std::wstring& wavPath, IBaseFilter* filter);

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);
// "0x8004xxxx".
std::string HrText(HRESULT hr);

}  // namespace graph
