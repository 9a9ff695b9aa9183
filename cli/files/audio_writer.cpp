// Writing audio files through libsndfile under a temporary name, renamed into place whole.
#include "files/audio_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "files/audio_reader.h"
#include "files/memory_file.h"
#include "common/cli_error.h"
#include "files/temporary_file.h"
#include "files/whole_file.h"

// libsndfile's virtual file over an output that cannot seek: everything up to the first
// sample is held in memory, where libsndfile may write and rewrite its header; from then
// on bytes go straight out, and a later rewrite of the header (at close) is dropped.
class StreamingSink {
public:
    explicit StreamingSink(int fd) : m_fd(fd) {}

    int64_t Position() const { return m_position; }
    std::vector<unsigned char>& Held() { return m_held; }
    bool Released() const { return m_released; }
    int Error() const { return m_error; }

    // Sends the held bytes, the header, on its way.
    bool Release() {
        if (m_released) return true;
        m_released = true;
        m_base = static_cast<int64_t>(m_held.size());
        bool ok = Send(m_held.data(), m_held.size());
        m_held.clear();
        m_held.shrink_to_fit();
        return ok;
    }

    static SF_VIRTUAL_IO Io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) -> sf_count_t {
            auto* s = static_cast<StreamingSink*>(self);
            return s->m_length;
        };
        io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            auto* s = static_cast<StreamingSink*>(self);
            int64_t base = whence == SEEK_CUR   ? s->m_position
                           : whence == SEEK_END ? s->m_length
                                                : 0;
            if (base + offset < 0) return -1;
            s->m_position = base + offset;
            return s->m_position;
        };
        io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.write = [](const void* ptr, sf_count_t count, void* self) -> sf_count_t {
            return static_cast<StreamingSink*>(self)->Put(static_cast<const unsigned char*>(ptr),
                                                          count);
        };
        io.tell = [](void* self) -> sf_count_t {
            return static_cast<StreamingSink*>(self)->m_position;
        };
        return io;
    }

private:
    sf_count_t Put(const unsigned char* p, sf_count_t count) {
        if (!m_released) {
            size_t end = static_cast<size_t>(m_position + count);
            if (m_held.size() < end) m_held.resize(end);
            std::memcpy(m_held.data() + m_position, p, static_cast<size_t>(count));
        } else if (m_position >= m_length) {
            if (m_position > m_length) {  // a gap: zeros, as a file would read
                std::vector<unsigned char> zeros(static_cast<size_t>(m_position - m_length));
                if (!Send(zeros.data(), zeros.size())) return 0;
            }
            if (!Send(p, static_cast<size_t>(count))) return 0;
        }
        // else: a rewrite of what has gone out already; nothing to be done about it.
        m_position += count;
        m_length = std::max(m_length, m_position);
        return count;
    }

    bool Send(const unsigned char* p, size_t n) {
        while (n > 0) {
            ssize_t w = write(m_fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (m_error == 0) m_error = w < 0 ? errno : ENOSPC;
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int m_fd;
    std::vector<unsigned char> m_held;
    bool m_released = false;
    int64_t m_base = 0;
    int64_t m_position = 0, m_length = 0;
    int m_error = 0;
};

namespace {

// Bytes of one frame in the output file, where the container stores plain samples; 0 for
// codecs whose size is not known in advance.
int FileBytesPerFrame(int format, int channels) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return channels;
        case SF_FORMAT_PCM_16:
            return 2 * channels;
        case SF_FORMAT_PCM_24:
            return 3 * channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4 * channels;
        case SF_FORMAT_DOUBLE:
            return 8 * channels;
        default:
            return 0;
    }
}

// An AIFF without samples still needs a sound data chunk that other readers accept: one
// that skips four bytes of padding is read as empty everywhere.
std::vector<unsigned char> EmptyAiffFix(const unsigned char* file, size_t size) {
    std::vector<unsigned char> out;
    if (size < 12 || std::memcmp(file, "FORM", 4) != 0) return out;
    size_t at = 12;
    while (at + 8 <= size) {
        uint32_t len =
            uint32_t(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
        if (std::memcmp(file + at, "SSND", 4) == 0) {
            if (len != 8 || at + 16 != size) return out;  // not the empty chunk at the end
            out.assign(file, file + size);
            out[at + 7] = 12;  // chunk size 12
            out[at + 11] = 4;  // offset 4
            out.insert(out.end(), 4, 0);
            uint32_t form = static_cast<uint32_t>(out.size() - 8);
            out[4] = static_cast<unsigned char>(form >> 24);
            out[5] = static_cast<unsigned char>(form >> 16);
            out[6] = static_cast<unsigned char>(form >> 8);
            out[7] = static_cast<unsigned char>(form);
            return out;
        }
        at += 8 + len + (len & 1);
    }
    return out;
}

// libsndfile writes nothing at all for a FLAC without samples; a stream info block that
// states no samples is a file every reader opens.
std::vector<unsigned char> EmptyFlac(int format, int rate, int channels) {
    int bits = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_S8   ? 8
               : (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24
                                                                  : 16;
    // "fLaC", a last metadata block of type 0 and 34 bytes, block sizes 4096, frame sizes
    // unknown; then rate (20 bits), channels - 1 (3), bits - 1 (5), samples (36), no MD5.
    unsigned char f[42] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00};
    uint64_t packed = static_cast<uint64_t>(rate) << 44 |
                      static_cast<uint64_t>(channels - 1) << 41 |
                      static_cast<uint64_t>(bits - 1) << 36;
    for (int i = 0; i < 8; ++i) f[18 + i] = static_cast<unsigned char>(packed >> (8 * (7 - i)));
    return std::vector<unsigned char>(f, f + sizeof f);
}

void PutLe32(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutBe32(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}

// Where chunk `id` of a WAV header begins, or npos.
size_t WavChunk(const std::vector<unsigned char>& h, const char* id) {
    for (size_t at = 12; at + 8 <= h.size();) {
        if (std::memcmp(h.data() + at, id, 4) == 0) return at;
        const uint32_t len =
            h[at + 4] | h[at + 5] << 8 | h[at + 6] << 16 | uint32_t(h[at + 7]) << 24;
        at += 8 + len + (len & 1);
    }
    return std::string::npos;
}

// Where the data chunk of a CAF header begins, or npos.
size_t CafDataChunk(const std::vector<unsigned char>& h) {
    if (h.size() < 8 || std::memcmp(h.data(), "caff", 4) != 0) return std::string::npos;
    for (size_t at = 8; at + 12 <= h.size();) {
        if (std::memcmp(h.data() + at, "data", 4) == 0) return at;
        uint64_t len = 0;
        for (int i = 0; i < 8; ++i) len = len << 8 | h[at + 4 + static_cast<size_t>(i)];
        if (len > h.size()) break;
        at += 12 + static_cast<size_t>(len);
    }
    return std::string::npos;
}

// Sets a WAV header's RIFF size, its fact chunk's frames (where it has one) and its data
// size.
void PutWavLengths(std::vector<unsigned char>& h, uint64_t riff, uint64_t frames, uint64_t data) {
    if (h.size() < 12 || std::memcmp(h.data(), "RIFF", 4) != 0) return;
    PutLe32(h.data() + 4, riff);
    const size_t dataAt = WavChunk(h, "data");
    if (dataAt == std::string::npos) return;
    if (const size_t fact = WavChunk(h, "fact"); fact < dataAt && fact + 12 <= h.size())
        PutLe32(h.data() + fact + 8, frames);
    PutLe32(h.data() + dataAt + 4, data);
}

// libsndfile states the lengths of its WAV, AIFF and AU headers from what has been
// written; an output that cannot seek needs them before the samples, so they are set here
// from the frames to come. Other containers stream without lengths.
void StateLengths(std::vector<unsigned char>& h, int format, int64_t frames, int64_t bytes) {
    const size_t n = h.size();
    const uint64_t data = static_cast<uint64_t>(bytes);
    const uint64_t total = n + data + (data & 1);
    if (data > 0xFFFFFFF0u - n) return;  // too long to state: left as written
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
            PutWavLengths(h, total - 8, static_cast<uint64_t>(frames), data);
            return;
        case SF_FORMAT_AIFF:
            if (n < 12 || std::memcmp(h.data(), "FORM", 4) != 0) return;
            PutBe32(h.data() + 4, total - 8);
            for (size_t at = 12; at + 8 <= n;) {
                uint32_t len =
                    uint32_t(h[at + 4]) << 24 | h[at + 5] << 16 | h[at + 6] << 8 | h[at + 7];
                if (std::memcmp(h.data() + at, "COMM", 4) == 0 && at + 14 <= n)
                    PutBe32(h.data() + at + 10, static_cast<uint64_t>(frames));
                if (std::memcmp(h.data() + at, "SSND", 4) == 0) {
                    PutBe32(h.data() + at + 4, 8 + data);
                    return;
                }
                at += 8 + len + (len & 1);
            }
            return;
        case SF_FORMAT_AU:
            if (n >= 12 && std::memcmp(h.data(), ".snd", 4) == 0) PutBe32(h.data() + 8, data);
            return;
        case SF_FORMAT_CAF:
            if (const size_t at = CafDataChunk(h); at != std::string::npos) {
                PutBe32(h.data() + at + 4, (4 + data) >> 32);
                PutBe32(h.data() + at + 8, (4 + data) & 0xFFFFFFFFu);
            }
            return;
        default:
            return;
    }
}

// The lengths of a stream whose end is not known when its header goes out, as writers to
// pipes state them: the largest values (WAV: 2^32 - 1 for the RIFF and data sizes, as
// ffmpeg writes; AU: its own "unknown", 2^32 - 1; CAF: -1, its own), or for AIFF, which has
// none, the length sox states, about 2^31 bytes. A reader takes the stream to its end.
void StateUnknownLengths(std::vector<unsigned char>& h, int format, int perFrame) {
    const size_t n = h.size();
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
            PutWavLengths(h, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
            return;
        case SF_FORMAT_AIFF: {
            const int64_t frames = 0x7F000000 / perFrame;
            StateLengths(h, format, frames, frames * perFrame);
            return;
        }
        case SF_FORMAT_AU:
            if (n >= 12 && std::memcmp(h.data(), ".snd", 4) == 0)
                PutBe32(h.data() + 8, 0xFFFFFFFFu);
            return;
        case SF_FORMAT_CAF:
            if (const size_t at = CafDataChunk(h); at != std::string::npos) {
                PutBe32(h.data() + at + 4, 0xFFFFFFFFu);
                PutBe32(h.data() + at + 8, 0xFFFFFFFFu);
            }
            return;
        default:
            return;
    }
}

// The frames that one frame written in `format` reads back as: 1 where the file holds
// exactly what was written, a whole block where the codec pads its last block (IMA and
// MS ADPCM, GSM 6.10, G.72x, ...), 0 where libsndfile cannot write it back at all.
int64_t StoredFrames(int format, int rate, int channels) {
    MemoryFile file;
    SF_VIRTUAL_IO io = MemoryFile::Io();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!out) return 1;  // left to the real open, which says why
    std::vector<float> frame(static_cast<size_t>(channels));
    sf_writef_float(out, frame.data(), 1);
    sf_close(out);
    file.at = 0;
    SF_INFO back{};
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) back = info;
    QuietLibraries reading;  // the MPEG decoder talks about the one-frame file
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &back, &file);
    if (!in) return 0;
    sf_close(in);
    return back.frames;
}

std::string SubtypeName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "this sample format";
    return info.name;
}

}  // namespace

std::string OutputName(const std::string& path) {
    return path == "-" ? std::string("standard output") : "'" + path + "'";
}

AudioWriter::AudioWriter(const std::string& path, const AudioInfo& like, const OutputChoice& choice)
    : m_path(path), m_shown(OutputName(path)), m_info(like) {
    m_info.format = OutputFormat(path, like, choice);
    m_expected = like.frames;
    m_intPath = m_info.kind == SampleKind::Float32 && IsIntegerSubtype(m_info.format);
    // An output is exactly as long as its input, or it is not written.
    m_storedFrames = StoredFrames(m_info.format, m_info.rate, m_info.channels);
    if (m_storedFrames < 1)
        UsageError("cannot write " + m_shown + " as " + SubtypeName(m_info.format) +
                   ": libsndfile does not read such files back; choose another sample format "
                   "with --bits or --float, or another container with --type");
    if (m_storedFrames > 1 && m_info.lengthKnown && m_expected % m_storedFrames != 0)
        UsageError(PaddedOutputMessage(m_expected));
    Open();
}

std::string AudioWriter::PaddedOutputMessage(int64_t frames) const {
    const int64_t padded = (frames / m_storedFrames + 1) * m_storedFrames;
    return "cannot write " + m_shown + " as " + SubtypeName(m_info.format) +
           ": it stores whole blocks of " + std::to_string(m_storedFrames) +
           " frames, so the output would be " + std::to_string(padded) +
           " frames long where the input has " + std::to_string(frames) +
           "; choose another sample format with --bits 16, or another container with --type";
}

void AudioWriter::Fail(const std::string& why) {
    ProcessingError("cannot write " + m_shown + ": " + why);
}

void AudioWriter::Open() {
    SF_INFO info{};
    info.samplerate = m_info.rate;
    info.channels = m_info.channels;
    info.format = m_info.format;
    if (!sf_format_check(&info)) Fail("the format cannot hold this audio");

    bool seekable = false;
    if (m_path == "-") {
        struct stat st {};
        if (fstat(1, &st) != 0) Fail(std::strerror(errno));
        int flags = fcntl(1, F_GETFL);
        seekable =
            S_ISREG(st.st_mode) && lseek(1, 0, SEEK_CUR) == 0 && flags >= 0 && !(flags & O_APPEND);
        if (seekable && ftruncate(1, 0) != 0) seekable = false;
        m_fd = 1;
    } else {
        // What the path names, through every link (the system's own links under /proc,
        // such as /dev/stdout, included).
        struct stat st {};
        const bool exists = stat(m_path.c_str(), &st) == 0;
        std::string target;
        if (!exists || S_ISREG(st.st_mode)) {
            target = FollowLinks(m_path);
            if (target.empty()) Fail("too many levels of symbolic links");
            // A link whose text is no path (a pipe's or a deleted file's name under
            // /proc): the file is written where it is, as a device would be.
            struct stat tst {};
            if (exists && (stat(target.c_str(), &tst) != 0 || tst.st_ino != st.st_ino ||
                           tst.st_dev != st.st_dev))
                target.clear();
        }
        if (!exists || (S_ISREG(st.st_mode) && !target.empty())) {
            m_temp = std::make_unique<TemporaryFile>(target, m_path);
            m_fd = m_temp->Descriptor();
            seekable = true;
        } else if (S_ISREG(st.st_mode)) {
            m_fd = open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (m_fd < 0) Fail(std::strerror(errno));
            m_ownsFd = true;
            seekable = true;
        } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            m_fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
            if (m_fd < 0) Fail(std::strerror(errno));
            m_ownsFd = true;
        } else if (S_ISDIR(st.st_mode)) {
            Fail("it is a directory");
        } else {
            Fail("it is " + KindOfFile(st.st_mode) + ", which is never replaced");
        }
    }

    if (seekable) {
        m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
        if (!m_file) Fail(LibraryReason(sf_strerror(nullptr)));
    } else {
        m_sink = std::make_unique<StreamingSink>(m_fd);
        SF_VIRTUAL_IO io = StreamingSink::Io();
        m_file = sf_open_virtual(&io, SFM_WRITE, &info, m_sink.get());
        if (!m_file) Fail(LibraryReason(sf_strerror(nullptr)));
        // The header cannot be corrected later: no peak values it would need afterwards,
        // and the lengths of the frames to come written now.
        sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    if (m_info.kind == SampleKind::Float32) sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // 16-bit values into a float or double file: libsndfile stores them as they are (full
    // scale 32767) unless told to scale them by 1/32768 onto the float scale of 1.0.
    if (m_info.kind == SampleKind::Pcm16)
        sf_command(m_file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (m_file) sf_close(m_file);
    if (m_ownsFd && m_fd >= 0) close(m_fd);
}

void AudioWriter::Write(const void* values, int64_t frames) {
    if (frames <= 0) return;
    if (m_sink && !m_sink->Released()) {
        // The header is complete once the samples begin: it gets the lengths to come.
        std::vector<unsigned char>& header = m_sink->Held();
        header.resize(static_cast<size_t>(m_sink->Position()));
        int perFrame = FileBytesPerFrame(m_info.format, m_info.channels);
        if (perFrame > 0 && m_info.lengthKnown)
            StateLengths(header, m_info.format, m_expected, m_expected * perFrame);
        else if (perFrame > 0)
            StateUnknownLengths(header, m_info.format, perFrame);
        if (!m_sink->Release()) Fail(std::strerror(m_sink->Error()));
    }
    int64_t put = 0;
    if (m_info.kind == SampleKind::Pcm16) {
        put = sf_writef_short(m_file, static_cast<const short*>(values), frames);
    } else if (!m_intPath) {
        put = sf_writef_float(m_file, static_cast<const float*>(values), frames);
    } else {
        // Rounded to the file's own resolution, then left-justified as libsndfile wants.
        int bits = IntegerBits(m_info.format);
        double scale = std::ldexp(1.0, bits - 1);
        double hi = scale - 1.0;
        int shift = 32 - bits;
        size_t n = static_cast<size_t>(frames) * m_info.channels;
        if (m_scratch.size() < n) m_scratch.resize(n);
        const float* in = static_cast<const float*>(values);
        for (size_t i = 0; i < n; ++i) {
            double v = std::nearbyint(static_cast<double>(in[i]) * scale);
            v = std::isnan(v) ? 0.0 : std::clamp(v, -scale, hi);
            m_scratch[i] =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)) << shift);
        }
        put = sf_writef_int(m_file, m_scratch.data(), frames);
    }
    if (m_sink && m_sink->Error() != 0) Fail(std::strerror(m_sink->Error()));
    if (put != frames) Fail(LibraryReason(sf_strerror(m_file)));
    m_written += frames;
    if (m_temp) StartWriteBack();
}

// Starts the write-back of what the temporary file holds so far, on the writing thread, so
// that little is left to write when the file is renamed into place: a file system that
// flushes a file renamed over an existing one would otherwise do all of it in the rename,
// at the end of the run. Only starts it: nothing waits for the disk.
void AudioWriter::StartWriteBack() {
    constexpr off_t Step = off_t{4} << 20;
    const off_t end = lseek(m_fd, 0, SEEK_CUR);
    if (end < m_writtenBack + Step) return;
    sync_file_range(m_fd, m_writtenBack, end - m_writtenBack, SYNC_FILE_RANGE_WRITE);
    m_writtenBack = end;
}

void AudioWriter::Commit() {
    // An input that ended early gave fewer frames than the check at the start counted on.
    if (m_storedFrames > 1 && m_written % m_storedFrames != 0)
        ProcessingError(PaddedOutputMessage(m_written));
    int rc = sf_close(m_file);
    m_file = nullptr;
    if (rc != 0) Fail(LibraryReason(sf_error_number(rc)));
    const bool aiff = (m_info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
    const bool flac = (m_info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    if (m_sink) {
        if (!m_sink->Released()) {
            if (aiff && m_written == 0) {
                auto fixed = EmptyAiffFix(m_sink->Held().data(), m_sink->Held().size());
                if (!fixed.empty()) m_sink->Held() = std::move(fixed);
            }
            if (flac && m_sink->Held().empty())
                m_sink->Held() = EmptyFlac(m_info.format, m_info.rate, m_info.channels);
            m_sink->Release();
        }
        if (m_sink->Error() != 0) Fail(std::strerror(m_sink->Error()));
    } else if (flac && m_written == 0 && lseek(m_fd, 0, SEEK_END) == 0) {
        auto empty = EmptyFlac(m_info.format, m_info.rate, m_info.channels);
        if (pwrite(m_fd, empty.data(), empty.size(), 0) != static_cast<ssize_t>(empty.size()))
            Fail(std::strerror(errno));
    } else if (aiff && m_written == 0) {
        struct stat st {};
        if (fstat(m_fd, &st) == 0 && st.st_size < 4096) {
            std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
            if (pread(m_fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
                auto fixed = EmptyAiffFix(bytes.data(), bytes.size());
                if (!fixed.empty() && pwrite(m_fd, fixed.data(), fixed.size(), 0) !=
                                          static_cast<ssize_t>(fixed.size()))
                    Fail(std::strerror(errno));
            }
        }
    }
    if (m_ownsFd) {
        int closed = close(m_fd);
        m_fd = -1;
        if (closed != 0) Fail(std::strerror(errno));
    }
    if (m_temp) m_temp->Commit();
}
