/*
 * Moves sample bytes between audio files and streams, in blocks and partly on threads of its own.
 * Producers deliver whole frames and return 0 at their end; consumers accept bytes cut anywhere,
 * count them and store up to a limit. BlockQueue links the threads: Decoder's thread fills one
 * queue per lane ahead of the streams, and WriteBehindConsumer's thread empties one behind them.
 * Close lets queued blocks drain, while Cancel drops them and releases both sides, so a thread
 * that may be waiting is cancelled or closed before it is joined.
 */
#include "stream_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli_error.h"

FileProducer::FileProducer(const std::string& path, int channel, int64_t from, int64_t to)
    : m_reader(path), m_channel(channel) {
    int64_t frames = m_reader.Info().frames;
    // Out-of-range passages shrink to what exists: in a file of 1000 frames, 1200 to 1500 becomes
    // 1000 to 1000, which is empty. A `to` before `from` also gives an empty passage.
    m_from = std::clamp<int64_t>(from, 0, frames);
    m_to = std::clamp<int64_t>(to, m_from, frames);
    m_position = m_from;
    if (m_from > 0) m_reader.Seek(m_from);
}

int64_t FileProducer::Produce(void* values, int64_t frames) {
    frames = std::min(frames, m_to - m_position);
    if (frames <= 0) return 0;
    const AudioInfo& info = m_reader.Info();
    int64_t got = 0;
    // Nothing to pick out here, so the reader fills the caller's buffer directly.
    if (m_channel < 0 || info.channels == 1) {
        got = m_reader.Read(values, frames);
    } else {
        size_t bpv = static_cast<size_t>(info.BytesPerValue());
        size_t need = static_cast<size_t>(frames) * info.channels * bpv;
        if (m_scratch.size() < need) m_scratch.resize(need);
        got = m_reader.Read(m_scratch.data(), frames);
        auto* out = static_cast<uint8_t*>(values);
        // Copies one value per frame: for channel 1 of 16-bit stereo, frame 3 comes from byte (3 *
        // 2 + 1) * 2 = 14 and goes to byte 6.
        for (int64_t i = 0; i < got; ++i)
            std::memcpy(out + i * bpv, m_scratch.data() + (i * info.channels + m_channel) * bpv,
                        bpv);
    }
    // Short of `to`: the file ends here (FramesRead tells the caller how far it went).
    if (got < frames) m_to = m_position + got;
    m_position += got;
    return got;
}

ChainProducer::ChainProducer(std::vector<std::unique_ptr<SampleProducer>> parts)
    : m_parts(std::move(parts)) {}

// One delivery comes from one part, so it may be short at a seam without the stream being over.
// `frames` must be above 0: a part answering 0 is taken as finished and not asked again.
int64_t ChainProducer::Produce(void* values, int64_t frames) {
    while (m_current < m_parts.size()) {
        int64_t got = m_parts[m_current]->Produce(values, frames);
        if (got > 0) return got;
        ++m_current;
    }
    return 0;
}

int64_t ChainProducer::TotalFrames() const {
    int64_t total = 0;
    for (const auto& p : m_parts) total += p->TotalFrames();
    return total;
}

bool CountingConsumer::Consume(const uint8_t* bytes, size_t count) {
    // The inner min keeps the unsigned subtraction from wrapping once more than the limit has
    // arrived. With a limit of 100 and 90 received, a delivery of 20 stores 10; the next stores
    // nothing.
    uint64_t keep = std::min<uint64_t>(count, m_limit - std::min(m_limit, m_received));
    m_received += count;
    // Bytes past the limit count as received and as success, so the surplus does not stop the
    // stream.
    return keep == 0 || Store(bytes, static_cast<size_t>(keep));
}

AudioFileConsumer::AudioFileConsumer(AudioWriter& writer, const StreamFormat& format,
                                     uint64_t limit)
    : CountingConsumer(limit), m_writer(writer), m_frameBytes(format.BytesPerFrame()) {
    m_partial.reserve(m_frameBytes);
}

bool AudioFileConsumer::Store(const uint8_t* bytes, size_t count) {
    try {
        // Between calls m_partial holds less than one frame. With 8-byte frames and 3 bytes held,
        // a delivery of 21 uses 5 to complete a frame, then writes 2 more directly and holds none.
        if (!m_partial.empty()) {
            size_t take = std::min(count, m_frameBytes - m_partial.size());
            m_partial.insert(m_partial.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
            if (m_partial.size() < m_frameBytes) return true;
            m_writer.Write(m_partial.data(), 1);
            m_partial.clear();
        }
        size_t whole = count / m_frameBytes;
        if (whole > 0) m_writer.Write(bytes, static_cast<int64_t>(whole));
        m_partial.assign(bytes + whole * m_frameBytes, bytes + count);
        return true;
    } catch (const CliError& e) {
        // The failure becomes a return value and a kept message; on the write-behind thread, an
        // exception leaving the thread function would end the process.
        m_error = e.what();
        return false;
    }
}

ChannelFileConsumer::ChannelFileConsumer(uint64_t limit, const std::string& shownOutput)
    : CountingConsumer(limit), m_file(std::tmpfile()), m_shown(shownOutput) {
    // Failing here means no object exists, so the destructor does not meet a null file.
    if (!m_file)
        ProcessingError("cannot write " + m_shown +
                        ": cannot create a temporary channel file: " + std::strerror(errno));
}

// Closing also deletes the file, as std::tmpfile promises, so the channel must be interleaved
// before this.
ChannelFileConsumer::~ChannelFileConsumer() { std::fclose(m_file); }

bool ChannelFileConsumer::Store(const uint8_t* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, m_file) == count) return true;
    // Keeps the first failure's reason; later ones would only follow from it.
    if (m_error.empty())
        m_error = "cannot write " + m_shown +
                  ": its temporary channel file: " + std::string(std::strerror(errno));
    return false;
}

// Each channel file must hold at least `frames` values of the mono format; a shorter one ends in
// an error.
void InterleaveChannels(std::vector<ChannelFileConsumer*>& channels, const StreamFormat& mono,
                        int64_t frames, AudioWriter& writer) {
    const size_t bpv = static_cast<size_t>(mono.BytesPerValue());
    const size_t n = channels.size();
    constexpr int64_t Chunk = 8192;
    std::vector<uint8_t> in(Chunk * bpv), out(Chunk * bpv * n);
    // The flush brings out write errors still hidden in the buffer, and a stream last written to
    // must be flushed or repositioned before it is read.
    for (auto* c : channels)
        if (std::fflush(c->File()) != 0 || std::fseek(c->File(), 0, SEEK_SET) != 0)
            ProcessingError("cannot read back a temporary file");
    for (int64_t done = 0; done < frames;) {
        int64_t count = std::min(Chunk, frames - done);
        for (size_t c = 0; c < n; ++c) {
            if (std::fread(in.data(), bpv, count, channels[c]->File()) !=
                static_cast<size_t>(count))
                ProcessingError("cannot read back a temporary file");
            // Channel c takes every n-th value from c on: in stereo, value 2 of channel 1 lands at
            // place 2 * 2 + 1 = 5.
            for (int64_t i = 0; i < count; ++i)
                std::memcpy(out.data() + (i * n + c) * bpv, in.data() + i * bpv, bpv);
        }
        writer.Write(out.data(), count);
        done += count;
    }
}

// --- queue -----------------------------------------------------------------------------

bool BlockQueue::Push(std::vector<uint8_t>& block) {
    std::unique_lock<std::mutex> lock(m_lock);
    // With a capacity of 4, a push finding 4 blocks sleeps until 2 or fewer are left. The single
    // flag per side assumes one pushing and one popping thread, and the capacity must be at least
    // 1.
    if (!m_cancelled && m_blocks.size() >= m_capacity) {
        m_pushWaits = true;
        m_changed.wait(lock,
                       [&] { return m_cancelled || m_blocks.size() + m_batch <= m_capacity; });
        m_pushWaits = false;
    }
    if (m_cancelled) return false;
    m_blocks.push_back(std::move(block));
    // Wakes the other side just when its own wait condition holds; a wake-up before that would
    // send it back to sleep.
    if (m_popWaits && m_blocks.size() >= m_batch) m_changed.notify_all();
    return true;
}

bool BlockQueue::Pop(std::vector<uint8_t>& block) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A block already there is taken at once; the wait for half a queue applies to an empty one.
    if (!m_cancelled && !m_closed && m_blocks.empty()) {
        m_popWaits = true;
        m_changed.wait(lock, [&] { return m_cancelled || m_closed || m_blocks.size() >= m_batch; });
        m_popWaits = false;
    }
    // Cancelling wins over blocks still queued, whereas after Close they are handed out until none
    // is left.
    if (m_cancelled || m_blocks.empty()) return false;
    block = std::move(m_blocks.front());
    m_blocks.pop_front();
    if (m_pushWaits && m_blocks.size() + m_batch <= m_capacity) m_changed.notify_all();
    return true;
}

void BlockQueue::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    // The popping thread may be asleep with fewer than half a queue waiting, a number that will
    // not grow now.
    m_changed.notify_all();
}

void BlockQueue::Cancel() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    m_changed.notify_all();
}

// The block keeps its old size and content, so the caller must resize or assign it before use.
std::vector<uint8_t> BlockQueue::Spare() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_spares.empty()) return {};
    std::vector<uint8_t> block = std::move(m_spares.back());
    m_spares.pop_back();
    return block;
}

void BlockQueue::Recycle(std::vector<uint8_t>&& block) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Enough for a full queue and one block in each thread's hands. A block beyond that is not
    // moved from and stays with the caller, who clears it.
    if (m_spares.size() < m_capacity + 2) m_spares.push_back(std::move(block));
}

// --- decoder ---------------------------------------------------------------------------

namespace {
// Frames per decoded block, and blocks a lane holds ahead of its stream.
constexpr int64_t DecodeBlockFrames = 32768;
// Four blocks are 131072 frames, about 3 seconds at 44100 Hz.
constexpr size_t DecodeQueueBlocks = 4;
}  // namespace

// Turns a lane's blocks into deliveries of the size asked for, keeping the block in use and how
// far it is read between calls. It falls short of `frames` only when the queue has ended.
class Decoder::LaneProducer : public SampleProducer {
public:
    LaneProducer(Decoder& owner, int64_t total)
        : m_queue(DecodeQueueBlocks), m_owner(owner), m_total(total) {}
    // One lane's stream giving up must not leave the decoder waiting for room in its lane
    // while the other lanes starve: all of them end.
    void Cancel() override { m_owner.Cancel(); }
    int64_t Produce(void* values, int64_t frames) override {
        auto* out = static_cast<uint8_t*>(values);
        int64_t done = 0;
        while (done < frames) {
            // True for a used-up block and also at the start, when both are 0; the empty block of
            // the start is not recycled.
            if (m_offset == m_block.size()) {
                if (!m_block.empty()) m_queue.Recycle(std::move(m_block));
                m_block.clear();
                m_offset = 0;
                if (!m_queue.Pop(m_block)) break;
            }
            // Blocks and requests are whole frames of the lane, so `take` is too and the division
            // below leaves no rest.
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

Decoder::Decoder(const std::string& path, bool perChannel, int64_t from, int64_t to)
    : m_reader(path) {
    const AudioInfo& info = m_reader.Info();
    m_from = std::clamp<int64_t>(from, 0, info.frames);
    m_to = std::clamp<int64_t>(to, m_from, info.frames);
    const int lanes = perChannel ? info.channels : 1;
    for (int i = 0; i < lanes; ++i) {
        m_lanes.push_back(std::make_unique<LaneProducer>(*this, m_to - m_from));
        m_lanes.back()->m_frameBytes =
            static_cast<size_t>(info.BytesPerValue()) * (perChannel ? 1 : info.channels);
    }
    // The reader is positioned before the thread exists; once started, the thread does the
    // reading.
    if (m_from > 0) m_reader.Seek(m_from);
}

Decoder::~Decoder() { Stop(); }

SampleProducer* Decoder::Lane(int i) { return m_lanes[static_cast<size_t>(i)].get(); }

void Decoder::Start() {
    // To be called once: assigning over a thread that is still joinable ends the process.
    m_thread = std::thread([this] { Run(); });
}

void Decoder::Cancel() {
    for (auto& lane : m_lanes) lane->m_queue.Cancel();
}

void Decoder::Stop() {
    // Must come before the join, since the thread may be asleep in a Push whose lane no longer
    // takes blocks.
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

// Does not cancel, so it returns only if the lanes are drained or cancelled; otherwise the thread
// can wait for room for good.
void Decoder::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void Decoder::Run() {
    const AudioInfo& info = m_reader.Info();
    const size_t bpv = static_cast<size_t>(info.BytesPerValue());
    const size_t frameBytes = bpv * static_cast<size_t>(info.channels);
    const bool fanOut = m_lanes.size() > 1;
    std::vector<uint8_t> interleaved;
    int64_t position = m_from;
    while (position < m_to) {
        // A passage of 100000 frames makes three blocks of 32768 and a last one of 1696.
        int64_t want = std::min(DecodeBlockFrames, m_to - position);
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
            // Lanes are filled in turn, so one full lane holds up the rest: the streams must run
            // side by side, not one after another.
            for (size_t c = 0; c < m_lanes.size(); ++c) {
                std::vector<uint8_t> block = m_lanes[c]->m_queue.Spare();
                block.resize(static_cast<size_t>(got) * bpv);
                for (int64_t i = 0; i < got; ++i)
                    std::memcpy(block.data() + static_cast<size_t>(i) * bpv,
                                interleaved.data() + static_cast<size_t>(i) * frameBytes + c * bpv,
                                bpv);
                // A refused push means Cancel has ended the lanes, so there is nothing left to
                // close.
                if (!m_lanes[c]->m_queue.Push(block)) return;
            }
        }
        position += got;
        // Updated after the block is handed over, so the count is final once the thread is joined.
        m_framesRead = position - m_from;
        m_nonFinite = m_reader.NonFiniteValues();
        if (got < want) break;  // the file ends here
    }
    // Reached at the end of the passage or file; without it the lanes would wait for more blocks.
    for (auto& lane : m_lanes) lane->m_queue.Close();
}

// --- write-behind ----------------------------------------------------------------------

namespace {
// A Store that finds 8 blocks waiting resumes when 4 are left.
constexpr size_t WriteQueueBlocks = 8;
}

WriteBehindConsumer::WriteBehindConsumer(AudioWriter& writer, const StreamFormat& format,
                                         uint64_t limit)
    : CountingConsumer(limit), m_direct(writer, format, UINT64_MAX), m_queue(WriteQueueBlocks) {
    // Started in the body, when the members the thread uses, such as m_failed and the error lock,
    // are all built.
    m_thread = std::thread([this] {
        std::vector<uint8_t> block;
        while (m_queue.Pop(block)) {
            if (!m_direct.Consume(block.data(), block.size())) {
                {
                    std::lock_guard<std::mutex> lock(m_errorLock);
                    m_error = m_direct.Error();
                }
                // Set after the message, so whoever sees the flag finds the reason.
                m_failed = true;
                m_queue.Cancel();  // the stream's next Store fails and stops it
                return;
            }
            m_queue.Recycle(std::move(block));
            block.clear();
        }
    });
}

// Drops blocks not yet written; an output to be kept needs Finish first.
WriteBehindConsumer::~WriteBehindConsumer() {
    m_queue.Cancel();
    if (m_thread.joinable()) m_thread.join();
}

// True means queued, not written: a failed write shows in a later Store or in Finish. The bytes
// are copied, as they are written after this call has returned.
bool WriteBehindConsumer::Store(const uint8_t* bytes, size_t count) {
    if (m_failed) return false;
    std::vector<uint8_t> block = m_queue.Spare();
    block.assign(bytes, bytes + count);
    return m_queue.Push(block);
}

// No Store may follow, since the thread that would write its block has ended.
void WriteBehindConsumer::Finish() {
    m_queue.Close();
    if (m_thread.joinable()) m_thread.join();
    if (m_failed) ProcessingError(Error());
}

std::string WriteBehindConsumer::Error() const {
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}
