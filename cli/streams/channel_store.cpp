// One read of an interleaved passage into channel-after-channel storage.
#include "streams/channel_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/cli_error.h"
#include "files/audio_reader.h"
#include "files/temporary_file.h"

namespace {

// Splits an interleaved passage by channel while reading it and lays it out in a temporary file,
// one region of m_wanted values per channel. The constructor does all the reading and writing;
// afterwards Read only fetches by explicit position, so calls for different channels can alternate
// without disturbing a shared file offset. Each StoredChannelProducer keeps its own position and
// refers to the store, which must outlive it.
void WriteAt(int fd, const uint8_t* bytes, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (n <= 0)
            ProcessingError("cannot keep the channels in a temporary file: " +
                            std::string(std::strerror(n < 0 ? errno : ENOSPC)));
        bytes += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
}

}  // namespace

ChannelStore::ChannelStore(const std::string& path, int64_t from, int64_t to) {
    AudioReader reader(path);
    m_info = reader.Info();
    from = std::clamp<int64_t>(from, 0, m_info.frames);
    // Clamping the end to the already clamped start keeps m_wanted from going negative: for a
    // 100-frame file, 120 to 50 becomes 100 to 100, an empty passage.
    to = std::clamp<int64_t>(to, from, m_info.frames);
    m_wanted = to - from;
    m_fd = AnonymousTemporaryFile();
    if (m_fd < 0)
        ProcessingError("cannot keep the channels in a temporary file: " +
                        std::string(std::strerror(errno)));
    if (from > 0) reader.Seek(from);
    const size_t channels = static_cast<size_t>(m_info.channels);
    const size_t bpv = static_cast<size_t>(m_info.BytesPerValue());
    // Bounds the buffer to about a million values whatever the channel count: 2 channels give
    // 524288 frames per block. At least one frame remains for extreme counts.
    const int64_t block = std::max<int64_t>(1, (int64_t{1} << 20) / static_cast<int64_t>(channels));
    std::vector<uint8_t> frames(static_cast<size_t>(block) * channels * bpv);
    std::vector<uint8_t> one(static_cast<size_t>(block) * bpv);
    while (m_read < m_wanted) {
        const int64_t got = reader.Read(frames.data(), std::min(block, m_wanted - m_read));
        if (got <= 0) break;
        for (size_t c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < got; ++i)
                std::memcpy(one.data() + static_cast<size_t>(i) * bpv,
                            frames.data() + (static_cast<size_t>(i) * channels + c) * bpv, bpv);
            // Regions are spaced by the frames wanted, not those read, because the length really
            // available is unknown until the end. With 100 frames wanted, frame 30 of channel 1 is
            // value 130, at byte 260 for 2-byte values. Read must use the same formula.
            const int64_t at = static_cast<int64_t>(c) * m_wanted + m_read;
            WriteAt(m_fd, one.data(), static_cast<size_t>(got) * bpv,
                    static_cast<off_t>(at * static_cast<int64_t>(bpv)));
        }
        m_read += got;
    }
    m_nonFinite = reader.NonFiniteValues();
}

ChannelStore::~ChannelStore() {
    if (m_fd >= 0) close(m_fd);
}

int64_t ChannelStore::Read(int channel, int64_t offset, void* values, int64_t frames) const {
    // The limit is m_read, as a file that ended early leaves the rest of each region without data.
    // At or past it the result is 0, which ends the producer's stream.
    frames = std::min(frames, m_read - offset);
    if (frames <= 0) return 0;
    const int64_t bpv = m_info.BytesPerValue();
    auto* out = static_cast<uint8_t*>(values);
    size_t size = static_cast<size_t>(frames * bpv);
    off_t at = static_cast<off_t>((static_cast<int64_t>(channel) * m_wanted + offset) * bpv);
    while (size > 0) {
        const ssize_t n = pread(m_fd, out, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ProcessingError("cannot read the channels back from their temporary file: " +
                            std::string(n < 0 ? std::strerror(errno) : "it ends early"));
        out += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return frames;
}

int64_t StoredChannelProducer::Produce(void* values, int64_t frames) {
    const int64_t got = m_store.Read(m_channel, m_position, values, frames);
    m_position += got;
    return got;
}
