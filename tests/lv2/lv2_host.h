// A small LV2 host for the plugin's tests: loads the built bundle's library with dlopen,
// offers urid:map, log:log and work:schedule (the worker runs when the test says), sets
// the controls from the port table's defaults and runs the plugin over whole signals at
// any block sizes.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ports.h"

// One saved state: key URI -> (type URI, value bytes).
struct SavedState {
    std::map<std::string, std::pair<std::string, std::string>> values;
};

class Lv2Host {
public:
    // Instantiates the plugin of `channels` channels (1 mono, 2 stereo) at `rate`.
    Lv2Host(int channels, double rate);
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    bool Ok() const { return m_instance != nullptr; }
    // Allocations made so far in the process, the plugin's included.
    static long Allocations();
    float& Control(int control) { return m_controls[static_cast<size_t>(control)]; }
    int LatencyFrames() const {
        return static_cast<int>(m_controls[static_cast<size_t>(::Latency)]);
    }

    void Activate();
    // Runs `frames` frames of every channel (non-interleaved), `block` frames a call, or
    // at the sizes `blocks` gives in turn when set. Counts the allocations made inside
    // run() into `allocations` when given.
    void Run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
             const std::function<uint32_t()>& blocks, long* allocations = nullptr);
    // One call of run() on `frames` frames (the controls as they are now).
    void RunOnce(const float* const* in, float* const* out, uint32_t frames);

    // Sends a patch:Set of the print file parameter at the next run.
    void SendPrintFile(const std::string& path);
    // Runs the jobs that run() scheduled, as a host's worker thread would, then hands their
    // replies back (as a host does between two runs), until no job is left. Returns the
    // allocations made while the plugin took the replies, which happens on the audio thread.
    long RunWorker();

    bool Save(SavedState& state);
    bool Restore(const SavedState& state);
    const std::string& Log() const { return m_log; }

    uint32_t Map(const std::string& uri);
    std::string Unmap(uint32_t urid) const;

private:
    static LV2_URID MapThunk(LV2_URID_Map_Handle handle, const char* uri);
    static int LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int LogVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list ap);
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);

    int m_channels;
    void* m_library = nullptr;
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_instance = nullptr;
    std::map<std::string, uint32_t> m_uris;
    LV2_URID_Map m_map{};
    LV2_Log_Log m_logFeature{};
    LV2_Worker_Schedule m_schedule{};
    LV2_Feature m_features[3]{};
    const LV2_Feature* m_featureList[4]{};
    std::string m_log;
    std::vector<float> m_controls;
    std::vector<uint8_t> m_events;  // the control port's sequence
    // Stored without allocating: the plugin schedules jobs from its audio thread.
    struct Message {
        uint32_t size;
        uint8_t data[8192];
    };
    std::vector<Message> m_jobs, m_replies;
};
