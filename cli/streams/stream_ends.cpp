// The producers and consumers at the two ends of a stream.
#include "streams/stream_ends.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/cli_error.h"

// Reads a clamped range of an audio file as a stream, joins several producers into one, and stores
// output bytes in an audio file or in one temporary file per channel. Consumers are entered
// through CountingConsumer::Consume, which applies the byte limit before Store sees anything. In
// split mode InterleaveChannels runs once the channel files are complete and weaves them into the
// final writer.
FileProducer::FileProducer(const std::string& path, int channel, int64_t from, int64_t to)
    : m_reader(path), m_channel(channel) {
    int64_t frames = m_reader.Info().frames;
    m_from = std::clamp<int64_t>(from, 0, frames);
    // Clamping against m_from keeps the range from turning negative: in a file of 1000 frames, 900
    // to 5000 becomes 900 to 1000, and 900 to 100 becomes empty.
    m_to = std::clamp<int64_t>(to, m_from, frames);
    m_position = m_from;
    if (m_from > 0) m_reader.Seek(m_from);
}

int64_t FileProducer::Produce(void* values, int64_t frames) {
    frames = std::min(frames, m_to - m_position);
    if (frames <= 0) return 0;
    const AudioInfo& info = m_reader.Info();
    int64_t got = 0;
    // A file with one channel is read straight into the caller's buffer, whichever channel was
    // asked for.
    if (m_channel < 0 || info.channels == 1) {
        got = m_reader.Read(values, frames);
    } else {
        size_t bpv = static_cast<size_t>(info.BytesPerValue());
        size_t need = static_cast<size_t>(frames) * info.channels * bpv;
        if (m_scratch.size() < need) m_scratch.resize(need);
        got = m_reader.Read(m_scratch.data(), frames);
        auto* out = static_cast<uint8_t*>(values);
        // Picks one value from each frame: for channel 1 of 16-bit stereo, frame 2 is read at byte
        // (2 * 2 + 1) * 2 = 10.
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

int64_t ChainProducer::Produce(void* values, int64_t frames) {
    while (m_current < m_parts.size()) {
        // A part that returns 0 is finished and is not asked again, so empty parts are passed
        // over. A short delivery is returned as it is, not topped up from the next part; 0 comes
        // out only after the last part.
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
    // The inner min stops the unsigned subtraction from wrapping once more than the limit has
    // arrived. With a limit of 10 and 8 received, a delivery of 4 keeps 2; the next keeps 0.
    // Surplus bytes are still counted and reported as taken, so the stream runs on.
    uint64_t keep = std::min<uint64_t>(count, m_limit - std::min(m_limit, m_received));
    m_received += count;
    return keep == 0 || Store(bytes, static_cast<size_t>(keep));
}

AudioFileConsumer::AudioFileConsumer(AudioWriter& writer, const StreamFormat& format,
                                     uint64_t limit)
    : CountingConsumer(limit), m_writer(writer), m_frameBytes(format.BytesPerFrame()) {
    m_partial.reserve(m_frameBytes);
}

bool AudioFileConsumer::Store(const uint8_t* bytes, size_t count) {
    try {
        // With 4-byte frames, two deliveries of 6 bytes give one frame and 2 bytes held, then the
        // held frame completed and one more written whole.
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
        m_error = e.what();
        return false;
    }
}

ChannelFileConsumer::ChannelFileConsumer(uint64_t limit, const std::string& shownOutput)
    : CountingConsumer(limit), m_file(std::tmpfile()), m_shown(shownOutput) {
    if (!m_file)
        ProcessingError("cannot write " + m_shown +
                        ": cannot create a temporary channel file: " + std::strerror(errno));
}

// Closing a file made by tmpfile also deletes it.
ChannelFileConsumer::~ChannelFileConsumer() { std::fclose(m_file); }

bool ChannelFileConsumer::Store(const uint8_t* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, m_file) == count) return true;
    // Only the first failure's text is kept, so later ones do not hide the cause.
    if (m_error.empty())
        m_error = "cannot write " + m_shown +
                  ": its temporary channel file: " + std::string(std::strerror(errno));
    return false;
}

void InterleaveChannels(std::vector<ChannelFileConsumer*>& channels, const StreamFormat& mono,
                        int64_t frames, AudioWriter& writer) {
    const size_t bpv = static_cast<size_t>(mono.BytesPerValue());
    const size_t n = channels.size();
    constexpr int64_t Chunk = 8192;
    std::vector<uint8_t> in(Chunk * bpv), out(Chunk * bpv * n);
    // Flushing brings out a write error still waiting in the buffer, and C requires a flush or a
    // reposition between writing a stream and reading it.
    for (auto* c : channels)
        if (std::fflush(c->File()) != 0 || std::fseek(c->File(), 0, SEEK_SET) != 0)
            ProcessingError("cannot read back a temporary file");
    for (int64_t done = 0; done < frames;) {
        int64_t count = std::min(Chunk, frames - done);
        for (size_t c = 0; c < n; ++c) {
            // Every channel file must hold at least `frames` values; a short read is an error, not
            // padded with silence. 20000 frames are read as 8192, 8192 and 3616.
            if (std::fread(in.data(), bpv, count, channels[c]->File()) !=
                static_cast<size_t>(count))
                ProcessingError("cannot read back a temporary file");
            for (int64_t i = 0; i < count; ++i)
                std::memcpy(out.data() + (i * n + c) * bpv, in.data() + i * bpv, bpv);
        }
        writer.Write(out.data(), count);
        done += count;
    }
}
