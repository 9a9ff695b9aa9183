/*
 * Finds the plugin by its URI in the loaded library, instantiates it with three host features and
 * connects its ports to memory the host owns, so that controls, audio and events reach run()
 * through buffers. The static callbacks get the host back as their handle and use it to number
 * URIs, collect log text and queue worker messages. Jobs queued during a run wait until RunWorker
 * performs them and hands their replies back. Saved states hold URIs instead of numbers, so one
 * host can restore what another saved. Ok() has to hold before the plugin is used, and Activate
 * comes before the first run.
 */
#include "lv2_host.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "counting_new.h"

// An early return leaves m_instance null, which is how Ok() tells of a missing library, entry
// point or URI, or of a failed instantiation.
Lv2Host::Lv2Host(int channels, double rate) : m_channels(channels) {
    m_library = dlopen(ZR_LV2_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) return;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(m_library, "lv2_descriptor"));
    const char* uri = channels == 2 ? StereoUri : MonoUri;
    // The entry point gives null past its last descriptor, so an unknown URI ends the loop with
    // m_descriptor null.
    for (uint32_t i = 0; entry && (m_descriptor = entry(i)); ++i)
        if (!std::strcmp(m_descriptor->URI, uri)) break;
    if (!m_descriptor) return;

    m_map = {this, MapThunk};
    m_logFeature = {this, LogPrintf, LogVprintf};
    m_schedule = {this, Schedule};
    m_features[0] = {LV2_URID__map, &m_map};
    m_features[1] = {LV2_LOG__log, &m_logFeature};
    m_features[2] = {LV2_WORKER__schedule, &m_schedule};
    // The fourth entry of the list stays null and ends it, as LV2 requires.
    for (int i = 0; i < 3; ++i) m_featureList[i] = &m_features[i];
    m_instance = m_descriptor->instantiate(m_descriptor, rate, "", m_featureList);
    if (!m_instance) return;

    m_controls.assign(ControlCount, 0.0f);
    for (const ControlPortInfo& p : ControlPorts())
        m_controls[static_cast<size_t>(p.control)] = p.defaultValue;
    // The plugin holds these addresses from here on, so m_controls must not be resized; writing
    // through Control() is enough to change what it reads.
    for (int c = 0; c < ControlCount; ++c)
        m_descriptor->connect_port(m_instance, ControlPort(channels, c), &m_controls[size_t(c)]);
    // Sets the capacity that Schedule and Respond check before they add a message.
    m_jobs.reserve(8);
    m_replies.reserve(8);
    m_events.assign(8192, 0);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(m_events.data());
    // An atom's size leaves out its own header, so an empty sequence has the size of its body
    // struct, not zero.
    sequence->atom = {sizeof(LV2_Atom_Sequence_Body), Map(LV2_ATOM__Sequence)};
    m_descriptor->connect_port(m_instance, EventPort(channels), m_events.data());
}

long Lv2Host::Allocations() { return g_allocationCount.load(); }

Lv2Host::~Lv2Host() {
    // The code of cleanup() lives in the library, so the instance goes before dlclose.
    if (m_instance) m_descriptor->cleanup(m_instance);
    if (m_library) dlclose(m_library);
}

void Lv2Host::Activate() { m_descriptor->activate(m_instance); }

void Lv2Host::RunOnce(const float* const* in, float* const* out, uint32_t frames) {
    // Inputs come before outputs: in stereo, ports 0 and 1 are the inputs, 2 and 3 the outputs.
    // They are connected on each call because Run moves the pointers along the signal.
    for (int c = 0; c < m_channels; ++c) {
        m_descriptor->connect_port(m_instance, uint32_t(c), const_cast<float*>(in[c]));
        m_descriptor->connect_port(m_instance, uint32_t(m_channels + c), out[c]);
    }
    m_descriptor->run(m_instance, frames);
    // The sequence is the host's to empty after each run.
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(m_events.data());
    // Otherwise the next run would receive the same event again.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
}

void Lv2Host::Run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                  const std::function<uint32_t()>& blocks, long* allocations) {
    const size_t frames = in[0].size();
    // Frames the plugin fails to write keep -99, which no test can take for silence.
    out.assign(static_cast<size_t>(m_channels), std::vector<float>(frames, -99.0f));
    const float* ins[2];
    float* outs[2];
    long counted = 0;
    for (size_t at = 0; at < frames;) {
        // The last block is cut to what is left: 1000 frames at 333 a call run as 333, 333, 333
        // and 1. A size of 0 would not advance, so `blocks` must give at least 1.
        const size_t n = std::min<size_t>(blocks(), frames - at);
        for (int c = 0; c < m_channels; ++c) {
            ins[c] = in[size_t(c)].data() + at;
            outs[c] = out[size_t(c)].data() + at;
        }
        // The counter is read right around the call, which keeps the host's own allocations, such
        // as those for `out`, out of the sum.
        const long before = g_allocationCount.load();
        RunOnce(ins, outs, static_cast<uint32_t>(n));
        counted += g_allocationCount.load() - before;
        at += n;
    }
    if (allocations) *allocations = counted;
}

// Writes from the start of the buffer connected to the event port, so a second call before the
// next run replaces the first message. The sequence gets one event, at frame 0.
void Lv2Host::SendPrintFile(const std::string& path) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &m_map);
    lv2_atom_forge_set_buffer(&forge, m_events.data(), m_events.size());
    LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &objectFrame, 0, Map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, Map(PrintFileUri));
    lv2_atom_forge_key(&forge, Map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
    lv2_atom_forge_pop(&forge, &objectFrame);
    lv2_atom_forge_pop(&forge, &sequenceFrame);
}

long Lv2Host::RunWorker() {
    auto* worker = static_cast<const LV2_Worker_Interface*>(
        m_descriptor->extension_data(LV2_WORKER__interface));
    long allocations = 0;
    while (!m_jobs.empty()) {
        // Copied, not moved: clear() keeps the capacity that Schedule compares with, while a
        // moved-from vector could lose it and refuse further jobs. Emptying the queue first also
        // lets a job scheduled meanwhile be taken on the next pass.
        const std::vector<Message> jobs = m_jobs;
        m_jobs.clear();
        for (const Message& job : jobs) worker->work(m_instance, Respond, this, job.size, job.data);
        const std::vector<Message> replies = m_replies;
        m_replies.clear();
        const long before = g_allocationCount.load();
        for (const Message& reply : replies)
            worker->work_response(m_instance, reply.size, reply.data);
        allocations += g_allocationCount.load() - before;
    }
    return allocations;
}

namespace {

LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                       uint32_t type, uint32_t) {
    auto* pair = static_cast<std::pair<Lv2Host*, SavedState*>*>(handle);
    // Numbers hold for one host only, so key and type are stored as URIs. The bytes are copied by
    // length, embedded zeros included.
    pair->second->values[pair->first->Unmap(key)] = {
        pair->first->Unmap(type), std::string(static_cast<const char*>(value), size)};
    return LV2_STATE_SUCCESS;
}

const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                     uint32_t* flags) {
    auto* pair = static_cast<std::pair<Lv2Host*, const SavedState*>*>(handle);
    const auto it = pair->second->values.find(pair->first->Unmap(key));
    if (it == pair->second->values.end()) return nullptr;
    *size = it->second.second.size();
    *type = pair->first->Map(it->second.first);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // Points into the SavedState, which must stay unchanged while the plugin reads the value.
    return it->second.second.data();
}

}  // namespace

bool Lv2Host::Save(SavedState& state) {
    auto* iface =
        static_cast<const LV2_State_Interface*>(m_descriptor->extension_data(LV2_STATE__interface));
    std::pair<Lv2Host*, SavedState*> handle{this, &state};
    return iface &&
           iface->save(m_instance, Store, &handle, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                       nullptr) == LV2_STATE_SUCCESS;
}

bool Lv2Host::Restore(const SavedState& state) {
    auto* iface =
        static_cast<const LV2_State_Interface*>(m_descriptor->extension_data(LV2_STATE__interface));
    std::pair<Lv2Host*, const SavedState*> handle{this, &state};
    return iface && iface->restore(m_instance, Retrieve, &handle, 0, nullptr) == LV2_STATE_SUCCESS;
}

uint32_t Lv2Host::Map(const std::string& uri) {
    const auto it = m_uris.find(uri);
    if (it != m_uris.end()) return it->second;
    // Starts at 1 because LV2 reserves 0 for no URID. Entries are not erased, so size + 1 is
    // unused.
    const uint32_t id = static_cast<uint32_t>(m_uris.size() + 1);
    m_uris[uri] = id;
    return id;
}

std::string Lv2Host::Unmap(uint32_t urid) const {
    for (const auto& [uri, id] : m_uris)
        if (id == urid) return uri;
    return std::string();
}

LV2_URID Lv2Host::MapThunk(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<Lv2Host*>(handle)->Map(uri);
}

int Lv2Host::LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = LogVprintf(handle, type, format, ap);
    va_end(ap);
    return n;
}

int Lv2Host::LogVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list ap) {
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    // A longer message is cut to 1023 characters here, though the returned count is that of the
    // whole text.
    static_cast<Lv2Host*>(handle)->m_log += text;
    return n;
}

LV2_Worker_Status Lv2Host::Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                    const void* data) {
    auto* host = static_cast<Lv2Host*>(handle);
    // A message of 8192 bytes fits and one of 8193 does not; a ninth waiting job is refused too.
    // Stopping at the capacity keeps push_back from allocating inside run().
    if (size > sizeof(Message::data) || host->m_jobs.size() == host->m_jobs.capacity())
        return LV2_WORKER_ERR_NO_SPACE;
    host->m_jobs.push_back({size, {}});
    std::memcpy(host->m_jobs.back().data, data, size);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Host::Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                   const void* data) {
    auto* host = static_cast<Lv2Host*>(handle);
    // Same limits as for jobs. RunWorker collects the replies of a whole pass before handing them
    // over, so its jobs share these eight places.
    if (size > sizeof(Message::data) || host->m_replies.size() == host->m_replies.capacity())
        return LV2_WORKER_ERR_NO_SPACE;
    host->m_replies.push_back({size, {}});
    std::memcpy(host->m_replies.back().data, data, size);
    return LV2_WORKER_SUCCESS;
}
