// Decoding a file on its own thread into one lane per stream.
#include "streams/decoder.h"

#include <algorithm>
#include <optional>
#include <cstring>

#include "common/cli_error.h"
#include "streams/block_queue.h"

namespace {
// Frames per decoded block, and blocks a lane holds ahead of its stream.
constexpr int64_t DecodeBlockFrames = 32768;
constexpr size_t DecodeQueueBlocks = 4;
// A live input's blocks: a fortieth of a second, so that what the decoder holds adds little
// to the filter's own delay; more blocks in its lanes for as long a lead.
constexpr int LiveBlocksPerSecond = 40;
constexpr size_t LiveQueueBlocks = 32;
}  // namespace

class Decoder::LaneProducer : public SampleProducer {
public:
    LaneProducer(Decoder& owner, int64_t total, bool live)
        : m_queue(live ? LiveQueueBlocks : DecodeQueueBlocks, live ? 1 : DecodeQueueBlocks / 2),
          m_owner(owner),
          m_total(total) {}
    // One lane's stream giving up must not leave the decoder waiting for room in its lane
    // while the other lanes starve: all of them end.
    void Cancel() override { m_owner.Cancel(); }
    int64_t Produce(void* values, int64_t frames) override {
        auto* out = static_cast<uint8_t*>(values);
        int64_t done = 0;
        while (done < frames) {
            if (m_offset == m_block.size()) {
                if (!m_block.empty()) m_queue.Recycle(std::move(m_block));
                m_block.clear();
                m_offset = 0;
                if (!m_queue.Pop(m_block)) {
                    // The input failed while it was read: the stream fails with its reason.
                    if (const std::string why = m_owner.Error(); !why.empty()) ProcessingError(why);
                    break;
                }
            }
            size_t take = std::min(m_block.size() - m_offset,
                                   static_cast<size_t>(frames - done) * m_frameBytes);
            std::memcpy(out + done * m_frameBytes, m_block.data() + m_offset, take);
            m_offset += take;
            done += static_cast<int64_t>(take / m_frameBytes);
        }
        return done;
    }
    int64_t TotalFrames() const override { return m_total; }

    BlockQueue m_queue;
    size_t m_frameBytes = 1;

private:
    Decoder& m_owner;
    int64_t m_total;
    std::vector<uint8_t> m_block;
    size_t m_offset = 0;
};

Decoder::Decoder(const std::string& path, bool perChannel, int64_t from, int64_t to, OnceInput once,
                 const std::optional<RawInput>& raw)
    : m_reader(path, once, raw) {
    const AudioInfo& info = m_reader.Info();
    m_from = std::clamp<int64_t>(from, 0, info.frames);
    m_to = std::clamp<int64_t>(to, m_from, info.frames);
    const bool live = m_reader.Live();
    m_blockFrames =
        live ? std::clamp<int64_t>(info.rate / LiveBlocksPerSecond, 64, DecodeBlockFrames)
             : DecodeBlockFrames;
    const int lanes = perChannel ? info.channels : 1;
    for (int i = 0; i < lanes; ++i) {
        m_lanes.push_back(std::make_unique<LaneProducer>(*this, m_to - m_from, live));
        m_lanes.back()->m_frameBytes =
            static_cast<size_t>(info.BytesPerValue()) * (perChannel ? 1 : info.channels);
    }
    if (m_from > 0) m_reader.Seek(m_from);
}

Decoder::~Decoder() { Stop(); }

SampleProducer* Decoder::Lane(int i) { return m_lanes[static_cast<size_t>(i)].get(); }

void Decoder::Start() {
    m_thread = std::thread([this] { Run(); });
}

void Decoder::Cancel() {
    for (auto& lane : m_lanes) lane->m_queue.Cancel();
}

void Decoder::Stop() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

void Decoder::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void Decoder::Run() {
    try {
        Decode();
    } catch (const std::exception& e) {
        // Reading a stream as it comes can fail midway (a device's error): the lanes end,
        // and each stream fails with the reason.
        {
            std::lock_guard<std::mutex> lock(m_errorLock);
            m_error = e.what();
        }
        for (auto& lane : m_lanes) lane->m_queue.Close();
    }
}

std::string Decoder::Error() const {
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}

void Decoder::Decode() {
    const AudioInfo& info = m_reader.Info();
    const size_t bpv = static_cast<size_t>(info.BytesPerValue());
    const size_t frameBytes = bpv * static_cast<size_t>(info.channels);
    const bool fanOut = m_lanes.size() > 1;
    std::vector<uint8_t> interleaved;
    int64_t position = m_from;
    while (position < m_to) {
        int64_t want = std::min(m_blockFrames, m_to - position);
        int64_t got = 0;
        if (!fanOut) {
            std::vector<uint8_t> block = m_lanes[0]->m_queue.Spare();
            block.resize(static_cast<size_t>(want) * frameBytes);
            got = m_reader.Read(block.data(), want);
            if (got <= 0) break;
            block.resize(static_cast<size_t>(got) * frameBytes);
            if (!m_lanes[0]->m_queue.Push(block)) return;
        } else {
            interleaved.resize(static_cast<size_t>(want) * frameBytes);
            got = m_reader.Read(interleaved.data(), want);
            if (got <= 0) break;
            for (size_t c = 0; c < m_lanes.size(); ++c) {
                std::vector<uint8_t> block = m_lanes[c]->m_queue.Spare();
                block.resize(static_cast<size_t>(got) * bpv);
                for (int64_t i = 0; i < got; ++i)
                    std::memcpy(block.data() + static_cast<size_t>(i) * bpv,
                                interleaved.data() + static_cast<size_t>(i) * frameBytes + c * bpv,
                                bpv);
                if (!m_lanes[c]->m_queue.Push(block)) return;
            }
        }
        position += got;
        m_framesRead = position - m_from;
        m_nonFinite = m_reader.NonFiniteValues();
        if (got < want) break;  // the file ends here
    }
    for (auto& lane : m_lanes) lane->m_queue.Close();
}
