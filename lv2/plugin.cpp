// The LV2 plugins: a mono and a stereo instance of the filter, one DenoiseChannel per
// channel, each with its own print. The host's types end here: the channels see floats,
// block parameters and prints only.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "control/reduction_limit.h"
#include "control/settings.h"
#include "denoise_channel.h"
#include "ports.h"

namespace {

constexpr int MaxChannels = 2;
// A state's print, as a string, when the instance had none.
constexpr char AbsentPrint[] = "absent";

struct Uris {
    LV2_URID atomString, atomInt, atomPath, atomObject, atomUrid;
    LV2_URID patchSet, patchProperty, patchValue;
    LV2_URID printKey[MaxChannels], printRate, printFile;

    void Map(LV2_URID_Map* map) {
        auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        atomString = m(LV2_ATOM__String);
        atomInt = m(LV2_ATOM__Int);
        atomPath = m(LV2_ATOM__Path);
        atomObject = m(LV2_ATOM__Object);
        atomUrid = m(LV2_ATOM__URID);
        patchSet = m(LV2_PATCH__Set);
        patchProperty = m(LV2_PATCH__property);
        patchValue = m(LV2_PATCH__value);
        for (int c = 0; c < MaxChannels; ++c)
            printKey[c] = m((std::string(PrintKeyUri) + std::to_string(c + 1)).c_str());
        printRate = m(PrintRateUri);
        printFile = m(PrintFileUri);
    }
};

// What the state saves: the prints in force, published by run() whenever they change,
// so that a save on another thread reads a whole print.
struct Published {
    NoisePrint print[MaxChannels];
    int32_t rate = 0;  // 0: unknown (a print from a file)
    // Prints of a restored state that did not fit the rate: kept as they came, and saved
    // again, until the instance has a print of its own.
    bool holding = false;
    std::string held[MaxChannels];
    int32_t heldRate = 0;
};

// The frames a stream runs with.
struct Geometry {
    int32_t frameSize = 0, hop = 0, overlapCount = 0;
    bool operator==(const Geometry&) const = default;
};

// What the worker is asked to do, the first word of every job and of its reply.
enum class Job : uint32_t {
    LoadPrint,  // then the path's length and the path
    Rebuild,    // then a Geometry: channels for it, built off the audio thread
    Retire      // frees the channels that a rebuild replaced
};

struct RebuildJob {
    Job kind;
    Geometry geometry;
};

// Every job's reply: for a print, how many channels got one; for a rebuild, 1 when the
// channels are ready.
struct Reply {
    Job kind;
    int32_t result;
};

class Plugin {
public:
    Plugin(int channels, double rate, const LV2_Feature* const* features);

    bool Ready() const { return m_bReady; }
    void Connect(uint32_t port, void* data);
    void Activate();
    void Run(uint32_t frames);

    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);
    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data);
    LV2_Worker_Status WorkResponse(uint32_t size, const void* data);

private:
    float ControlValue(int control) const;
    void ReadControls(ChannelParameters& parameters);
    void ApplyFactors();
    Geometry DesiredGeometry() const;
    bool Configure();
    void ReadEvents();
    // One job at a time: a print file first, else new frames when the controls or the
    // print ask for them.
    void ScheduleWork();
    bool Schedule(const void* job, uint32_t size);
    void PublishPrints();
    int32_t PrintFrameSize() const;

    int m_channels;
    int32_t m_rate;
    bool m_bReady = false;

    const float* m_in[MaxChannels] = {};
    float* m_out[MaxChannels] = {};
    const LV2_Atom_Sequence* m_events = nullptr;
    const float* m_controls[ControlCount] = {};
    float* m_latencyOut = nullptr;
    float* m_printOut = nullptr;

    std::unique_ptr<DenoiseChannel> m_channel[MaxChannels];
    Geometry m_geometry;  // of m_channel
    // Channels the worker built for m_requested; after the swap, the ones they replaced,
    // until the worker frees them.
    std::unique_ptr<DenoiseChannel> m_fresh[MaxChannels];
    Geometry m_requested;
    Geometry m_refused;  // frames the worker could not build: not asked for again
    int32_t m_printRate = 0;

    LV2_URID_Map* m_map = nullptr;
    LV2_Worker_Schedule* m_schedule = nullptr;
    LV2_Log_Logger m_logger{};
    Uris m_uris{};

    // Controls as last seen, to act on changes only.
    float m_noiseDb = NAN;
    float m_bandDb[BarkBandCount];
    bool m_bLearning = false;
    bool m_bResetHigh = false;

    std::mutex m_publishLock;
    Published m_published;
    bool m_bPublishPending = false;

    // A print file read by the worker, waiting for its reply.
    NoisePrint m_staging[MaxChannels];
    bool m_bWorking = false;    // a job is out; its reply clears it
    std::string m_pendingPath;  // a path that came while a load ran
    bool m_bPathPending = false;
};

Plugin::Plugin(int channels, double rate, const LV2_Feature* const* features)
    : m_channels(channels), m_rate(static_cast<int32_t>(std::lround(rate))) {
    std::fill(std::begin(m_bandDb), std::end(m_bandDb), NAN);
    LV2_Log_Log* log = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_URID__map))
            m_map = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (!std::strcmp(features[i]->URI, LV2_WORKER__schedule))
            m_schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        else if (!std::strcmp(features[i]->URI, LV2_LOG__log))
            log = static_cast<LV2_Log_Log*>(features[i]->data);
    }
    lv2_log_logger_init(&m_logger, m_map, log);
    if (m_map) m_uris.Map(m_map);
    if (m_rate <= 0) return;
    // Room for the longest path a load may name, so that run() never allocates for one.
    m_pendingPath.reserve(4096);

    for (int c = 0; c < m_channels; ++c) {
        m_channel[c] = std::make_unique<DenoiseChannel>();
        // The print the command line captures by default, as `zirido clean` would use it.
        const std::string path = UserPrintPath(c + 1, m_channels);
        if (!path.empty()) LoadPrintFile(path, c + 1, m_channels, m_channel[c]->Print());
        CopyPrint(m_channel[c]->Print(), m_published.print[c]);
    }
    m_bReady = true;
}

void Plugin::Connect(uint32_t port, void* data) {
    const uint32_t channels = static_cast<uint32_t>(m_channels);
    if (port < channels) {
        m_in[port] = static_cast<const float*>(data);
    } else if (port < 2 * channels) {
        m_out[port - channels] = static_cast<float*>(data);
    } else if (port == EventPort(m_channels)) {
        m_events = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port < PortCount(m_channels)) {
        const int control = static_cast<int>(port - ControlPort(m_channels, 0));
        if (control == Latency)
            m_latencyOut = static_cast<float*>(data);
        else if (control == PrintState)
            m_printOut = static_cast<float*>(data);
        else
            m_controls[control] = static_cast<const float*>(data);
    }
}

float Plugin::ControlValue(int control) const {
    const float* p = m_controls[control];
    if (p && std::isfinite(*p)) return *p;
    return ControlPorts()[static_cast<size_t>(control)].defaultValue;
}

int32_t Plugin::PrintFrameSize() const {
    const NoisePrint& print = m_channel[0]->Print();
    if (print.fileMissing || print.binCount <= 0) return 0;
    for (int32_t size : FrameSizes)
        if (size == 2 * print.binCount) return size;
    return 0;  // a hand-made size the engine cannot run
}

Geometry Plugin::DesiredGeometry() const {
    Geometry g;
    for (int32_t size : FrameSizes)
        if (std::lround(ControlValue(FrameSize)) == size) g.frameSize = size;
    if (g.frameSize == 0) g.frameSize = RestorationSettings().frameSize;
    // As the command line: the frame size follows the print unless told otherwise.
    if (ControlValue(FrameFixed) < 0.5f && PrintFrameSize() > 0) g.frameSize = PrintFrameSize();
    const long overlap =
        std::clamp<long>(std::lround(ControlValue(Overlap)), MinOverlapPercent, MaxOverlapPercent);
    const OverlapGeometry o = OverlapToGeometry(static_cast<int32_t>(overlap), g.frameSize);
    g.hop = o.hop;
    g.overlapCount = o.overlapCount;
    return g;
}

bool Plugin::Configure() {
    const Geometry g = DesiredGeometry();
    for (int c = 0; c < m_channels; ++c)
        if (FAILED(m_channel[c]->Configure(g.frameSize, g.hop, g.overlapCount, m_rate))) {
            lv2_log_error(&m_logger, "zirido: cannot set up frames of %d values\n", g.frameSize);
            return false;
        }
    m_geometry = g;
    const NoisePrint& print = m_channel[0]->Print();
    if (!print.fileMissing && print.binCount > 0 && 2 * print.binCount != g.frameSize)
        lv2_log_warning(&m_logger,
                        "zirido: the noise print was taken with %d-value frames, the filter runs "
                        "%d-value frames\n",
                        2 * print.binCount, g.frameSize);
    return true;
}

void Plugin::Activate() {
    if (!m_bReady) return;
    // Learning ends with the stream it ran in, as a capture does at stop; a learn switch
    // still on starts again in the new stream.
    if (m_bLearning) {
        bool learnt = false;
        for (int c = 0; c < m_channels; ++c) learnt = m_channel[c]->EndLearning() || learnt;
        if (learnt) {
            m_printRate = m_rate;
            m_bPublishPending = true;
        }
    }
    m_bLearning = false;
    Configure();
    m_noiseDb = NAN;  // factors applied afresh at the first run
}

void Plugin::ApplyFactors() {
    bool changed = ControlValue(NoiseDb) != m_noiseDb;
    for (int b = 0; b < BarkBandCount; ++b)
        changed = changed || ControlValue(Band1 + b) != m_bandDb[b];
    if (!changed) return;
    m_noiseDb = ControlValue(NoiseDb);
    float bands[BarkBandCount];
    for (int b = 0; b < BarkBandCount; ++b) {
        m_bandDb[b] = ControlValue(Band1 + b);
        bands[b] = BandFactorFromDb(m_bandDb[b]);
    }
    const float overall = NoiseFactorFromDb(m_noiseDb);
    for (int c = 0; c < m_channels; ++c) m_channel[c]->SetFactors(overall, bands);
}

void Plugin::ReadControls(ChannelParameters& p) {
    p.block.rule =
        static_cast<int8_t>(std::clamp<long>(std::lround(ControlValue(Rule)), 0, RuleCount - 1));
    p.block.windowType =
        static_cast<int8_t>(std::clamp<long>(std::lround(ControlValue(Window)), 0, 2));
    p.block.keepOnlyNoise = ControlValue(KeepNoise) > 0.5f;
    p.block.alpha = AlphaFromValue(ControlValue(Alpha));
    const float limit = ControlValue(ReduceMax);
    p.limited = limit > 0.0f;
    if (p.limited) {
        const double db = std::clamp<double>(limit, ReductionLimitMinDb, ReductionLimitMaxDb);
        p.limit = ReductionWeightsFor(ReductionFloor(db), p.block.keepOnlyNoise);
    }
    p.enabled = ControlValue(Enabled) > 0.5f;
}

void Plugin::ReadEvents() {
    if (!m_events || !m_map) return;
    LV2_ATOM_SEQUENCE_FOREACH(m_events, ev) {
        if (ev->body.type != m_uris.atomObject) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        if (object->body.otype != m_uris.patchSet) continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, m_uris.patchProperty, &property, m_uris.patchValue, &value, 0);
        if (!property || property->type != m_uris.atomUrid || !value ||
            reinterpret_cast<const LV2_Atom_URID*>(property)->body != m_uris.printFile ||
            value->type != m_uris.atomPath || value->size == 0)
            continue;
        // The latest path wins; the file is read by the worker, never here.
        const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        const size_t length = strnlen(text, value->size);
        if (length == 0 || length > m_pendingPath.capacity()) continue;
        m_pendingPath.assign(text, length);
        m_bPathPending = true;
    }
}

bool Plugin::Schedule(const void* job, uint32_t size) {
    m_bWorking = m_schedule &&
                 m_schedule->schedule_work(m_schedule->handle, size, job) == LV2_WORKER_SUCCESS;
    return m_bWorking;
}

void Plugin::ScheduleWork() {
    if (m_bWorking || !m_schedule) return;
    if (m_bPathPending) {
        // The job's kind, the path's length, then the path, built on the stack.
        char job[2 * sizeof(uint32_t) + 4096];
        const Job kind = Job::LoadPrint;
        const uint32_t length = static_cast<uint32_t>(m_pendingPath.size());
        std::memcpy(job, &kind, sizeof kind);
        std::memcpy(job + sizeof kind, &length, sizeof length);
        std::memcpy(job + sizeof kind + sizeof length, m_pendingPath.data(), length);
        if (Schedule(job, static_cast<uint32_t>(sizeof kind + sizeof length + length)))
            m_bPathPending = false;
        return;
    }
    // New frames wait for a learning to end: it adds into the print of these ones.
    const Geometry wanted = DesiredGeometry();
    if (m_bLearning || wanted == m_geometry || wanted == m_refused) return;
    const RebuildJob job{Job::Rebuild, wanted};
    if (Schedule(&job, sizeof job)) m_requested = wanted;
}

void Plugin::PublishPrints() {
    if (!m_bPublishPending) return;
    // A save on another thread may hold the lock: publish at a later run instead of waiting.
    std::unique_lock<std::mutex> lock(m_publishLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (int c = 0; c < m_channels; ++c) CopyPrint(m_channel[c]->Print(), m_published.print[c]);
    m_published.rate = m_printRate;
    m_published.holding = false;
    m_bPublishPending = false;
}

void Plugin::Run(uint32_t frames) {
    if (!m_bReady) return;
    if (!m_channel[0]->Configured()) {
        for (int c = 0; c < m_channels; ++c)
            if (m_out[c]) std::fill(m_out[c], m_out[c] + frames, 0.0f);
        return;
    }
    ReadEvents();
    ApplyFactors();

    const bool learn = ControlValue(Learn) > 0.5f;
    if (learn != m_bLearning) {
        m_bLearning = learn;
        bool learnt = false;
        for (int c = 0; c < m_channels; ++c) {
            if (learn)
                m_channel[c]->BeginLearning();
            else
                learnt = m_channel[c]->EndLearning() || learnt;
        }
        if (learnt) {
            m_printRate = m_rate;
            m_bPublishPending = true;
        }
    }
    const bool reset = ControlValue(Reset) > 0.5f;
    if (reset && !m_bResetHigh && !m_bLearning) {
        for (int c = 0; c < m_channels; ++c) {
            NoisePrint& print = m_channel[c]->Print();
            print.Reset(0);
            print.fileMissing = true;
            m_channel[c]->ReapplyFactors();
        }
        m_printRate = 0;
        m_bPublishPending = true;
    }
    m_bResetHigh = reset;
    PublishPrints();
    ScheduleWork();

    ChannelParameters parameters;
    ReadControls(parameters);
    parameters.learning = m_bLearning;
    for (int c = 0; c < m_channels; ++c)
        if (m_in[c] && m_out[c]) m_channel[c]->Run(m_in[c], m_out[c], frames, parameters);

    if (m_latencyOut) *m_latencyOut = static_cast<float>(m_channel[0]->BlockLatency());
    if (m_printOut) {
        const NoisePrint& print = m_channel[0]->Print();
        *m_printOut =
            static_cast<float>(m_bLearning                                  ? PrintStatus::Learning
                               : (!print.fileMissing && print.binCount > 0) ? PrintStatus::InForce
                                                                            : PrintStatus::None);
    }
}

LV2_State_Status Plugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (!m_map) return LV2_STATE_ERR_NO_FEATURE;
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    std::lock_guard<std::mutex> lock(m_publishLock);
    int32_t rate = m_published.holding ? m_published.heldRate : m_published.rate;
    for (int c = 0; c < m_channels; ++c) {
        std::string text =
            m_published.holding ? m_published.held[c] : PrintText(m_published.print[c]);
        if (text.empty()) text = AbsentPrint;
        store(handle, m_uris.printKey[c], text.c_str(), text.size() + 1, m_uris.atomString, flags);
    }
    store(handle, m_uris.printRate, &rate, sizeof rate, m_uris.atomInt, flags);
    return LV2_STATE_SUCCESS;
}

LV2_State_Status Plugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!m_map || !m_bReady) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    int32_t rate = 0;
    const void* value = retrieve(handle, m_uris.printRate, &size, &type, &flags);
    if (value && type == m_uris.atomInt && size == sizeof rate)
        std::memcpy(&rate, value, sizeof rate);

    std::string texts[MaxChannels];
    bool any = false;
    for (int c = 0; c < m_channels; ++c) {
        value = retrieve(handle, m_uris.printKey[c], &size, &type, &flags);
        if (!value || type != m_uris.atomString) continue;
        texts[c].assign(static_cast<const char*>(value),
                        strnlen(static_cast<const char*>(value), size));
        any = true;
    }
    if (!any) return LV2_STATE_SUCCESS;  // a state without a print keeps the one in force

    std::lock_guard<std::mutex> lock(m_publishLock);
    if (rate > 0 && rate != m_rate) {
        // The bins of a print stand for frequencies at its own rate: refused, said, and kept
        // for the next save so that the session does not lose it.
        lv2_log_error(&m_logger,
                      "zirido: the saved noise print was taken at %d Hz and does not fit %d Hz; "
                      "the print in force stays (learn a new one at this rate)\n",
                      rate, m_rate);
        m_published.holding = true;
        m_published.heldRate = rate;
        for (int c = 0; c < m_channels; ++c) m_published.held[c] = texts[c];
        return LV2_STATE_SUCCESS;
    }
    const int32_t before = PrintFrameSize();
    // A learning under way gives way to the restored print; a learn switch still on starts
    // again from it at the next run.
    m_bLearning = false;
    for (int c = 0; c < m_channels; ++c) {
        NoisePrint& print = m_channel[c]->Print();
        if (texts[c] == AbsentPrint || !print.Parse(texts[c])) {
            print.Reset(0);
            print.fileMissing = true;
        }
        m_channel[c]->ReapplyFactors();
        CopyPrint(print, m_published.print[c]);
    }
    m_printRate = rate;
    m_published.rate = rate;
    m_published.holding = false;
    m_noiseDb = NAN;  // the controls' factors again at the next run
    // A print of another frame size brings its geometry, as at activation.
    if (m_channel[0]->Configured() && PrintFrameSize() != before && PrintFrameSize() > 0 &&
        ControlValue(FrameFixed) < 0.5f)
        Configure();
    return LV2_STATE_SUCCESS;
}

LV2_Worker_Status Plugin::Work(LV2_Worker_Respond_Function respond,
                               LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    const auto* bytes = static_cast<const char*>(data);
    Job kind;
    if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&kind, bytes, sizeof kind);
    Reply reply{kind, 0};

    if (kind == Job::LoadPrint) {
        uint32_t length = 0;
        if (size < sizeof kind + sizeof length) return LV2_WORKER_ERR_UNKNOWN;
        std::memcpy(&length, bytes + sizeof kind, sizeof length);
        if (length > size - sizeof kind - sizeof length) return LV2_WORKER_ERR_UNKNOWN;
        const std::string path(bytes + sizeof kind + sizeof length, length);
        for (int c = 0; c < m_channels; ++c)
            if (LoadPrintFile(path, c + 1, m_channels, m_staging[c])) ++reply.result;
        if (reply.result < m_channels)
            lv2_log_error(&m_logger,
                          "zirido: '%s' holds no usable noise print; the print in force stays\n",
                          path.c_str());
    } else if (kind == Job::Rebuild) {
        RebuildJob job;
        if (size != sizeof job) return LV2_WORKER_ERR_UNKNOWN;
        std::memcpy(&job, bytes, sizeof job);
        const Geometry& g = job.geometry;
        reply.result = 1;
        for (int c = 0; c < m_channels && reply.result; ++c) {
            m_fresh[c] = std::make_unique<DenoiseChannel>();
            if (FAILED(m_fresh[c]->Configure(g.frameSize, g.hop, g.overlapCount, m_rate))) {
                lv2_log_error(&m_logger, "zirido: cannot set up frames of %d values\n",
                              g.frameSize);
                reply.result = 0;
            }
        }
    } else if (kind == Job::Retire) {
        for (auto& channel : m_fresh) channel.reset();
    } else {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    respond(handle, sizeof reply, &reply);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Plugin::WorkResponse(uint32_t size, const void* data) {
    Reply reply{};
    if (size != sizeof reply) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&reply, data, sizeof reply);
    m_bWorking = false;
    if (reply.kind == Job::LoadPrint && reply.result == m_channels && !m_bLearning) {
        for (int c = 0; c < m_channels; ++c) {
            CopyPrint(m_staging[c], m_channel[c]->Print());
            m_channel[c]->ReapplyFactors();
        }
        m_printRate = 0;  // a file does not say its rate
        m_bPublishPending = true;
    } else if (reply.kind == Job::Rebuild) {
        // A learning begun meanwhile keeps the channels it adds into; the new ones go.
        if (reply.result && !m_bLearning) {
            for (int c = 0; c < m_channels; ++c) {
                m_fresh[c]->TakePrintFrom(*m_channel[c]);
                std::swap(m_channel[c], m_fresh[c]);
            }
            m_geometry = m_requested;
        } else if (!reply.result) {
            m_refused = m_requested;
        }
        const Job retire = Job::Retire;
        Schedule(&retire, sizeof retire);
    }
    return LV2_WORKER_SUCCESS;
}

// The C entry points.

Plugin* Self(LV2_Handle handle) { return static_cast<Plugin*>(handle); }

LV2_Handle Instantiate(int channels, double rate, const LV2_Feature* const* features) {
    auto* plugin = new (std::nothrow) Plugin(channels, rate, features);
    if (plugin && !plugin->Ready()) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

LV2_Handle InstantiateMono(const LV2_Descriptor*, double rate, const char*,
                           const LV2_Feature* const* features) {
    try {
        return Instantiate(1, rate, features);
    } catch (...) {
        return nullptr;
    }
}

LV2_Handle InstantiateStereo(const LV2_Descriptor*, double rate, const char*,
                             const LV2_Feature* const* features) {
    try {
        return Instantiate(2, rate, features);
    } catch (...) {
        return nullptr;
    }
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) { Self(h)->Connect(port, data); }
void ActivatePlugin(LV2_Handle h) {
    try {
        Self(h)->Activate();
    } catch (...) {
        // Out of memory: run() then outputs silence.
    }
}
void RunPlugin(LV2_Handle h, uint32_t frames) { Self(h)->Run(frames); }
void DeactivatePlugin(LV2_Handle) {}
void Cleanup(LV2_Handle h) { delete Self(h); }

LV2_State_Status SaveState(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                           uint32_t, const LV2_Feature* const*) {
    try {
        return Self(h)->Save(store, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status RestoreState(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    try {
        return Self(h)->Restore(retrieve, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_Worker_Status DoWork(LV2_Handle h, LV2_Worker_Respond_Function respond,
                         LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    try {
        return Self(h)->Work(respond, handle, size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* data) {
    return Self(h)->WorkResponse(size, data);
}

const void* ExtensionData(const char* uri) {
    static const LV2_State_Interface state = {SaveState, RestoreState};
    static const LV2_Worker_Interface worker = {DoWork, WorkResponse, nullptr};
    if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
    if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
    return nullptr;
}

const LV2_Descriptor Descriptors[] = {
    {MonoUri, InstantiateMono, ConnectPort, ActivatePlugin, RunPlugin, DeactivatePlugin, Cleanup,
     ExtensionData},
    {StereoUri, InstantiateStereo, ConnectPort, ActivatePlugin, RunPlugin, DeactivatePlugin,
     Cleanup, ExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < std::size(Descriptors) ? &Descriptors[index] : nullptr;
}
