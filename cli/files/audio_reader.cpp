// Reading audio files through libsndfile, with the header checks libsndfile skips.
#include "files/audio_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/cli_error.h"
#include "files/sound_header.h"
#include "files/temporary_file.h"
#include "files/whole_file.h"

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    ProcessingError("cannot read " + InputName(path) + ": " + why);
}

std::string Reason(int err) {
    if (err == ENOENT) return "it does not exist";
    if (err == EACCES) return "permission denied";
    return std::strerror(err);
}

// The most of an input that cannot be read twice (a pipe, a device) kept in its copy:
// ZIRIDO_SPOOL_LIMIT, else 4 GB.
uint64_t SpoolLimit() {
    const char* text = std::getenv("ZIRIDO_SPOOL_LIMIT");
    if (!text || !*text) return 4000000000u;
    std::optional<uint64_t> limit = ByteCount(text);
    if (!limit)
        UsageError(
            "ZIRIDO_SPOOL_LIMIT must be a number of bytes, optionally with K, M or G, "
            "not '" +
            std::string(text) + "'");
    return *limit;
}

// Reads until `buf` holds `want` bytes or the input ends; returns the bytes read.
size_t ReadFully(int from, const std::string& path, unsigned char* buf, size_t want) {
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(from, buf + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Refuse(path, std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Pipes and devices copied once into an unlinked temporary file, kept open for the run;
// each reader opens it afresh through /proc so that each has its own position. Their
// first bytes must look like a sound file, and the copy stops at the spool limit: a
// device that never ends, or a stream of anything else, is refused at once rather than
// copied until the disk is full.
// `given`: the first bytes, where they were read already.
int SpoolToTemporary(int from, const std::string& path, const std::vector<unsigned char>& given) {
    const uint64_t limit = SpoolLimit();
    unsigned char start[SoundHeaderPrefix];
    size_t started = std::min(given.size(), sizeof start);
    if (started > 0) std::memcpy(start, given.data(), started);
    if (started < sizeof start && given.empty())
        started = ReadFully(from, path, start, sizeof start);
    if (started == 0) Refuse(path, "it is empty");
    if (!LooksLikeSoundFile(start, started))
        Refuse(path,
               "it does not begin like a sound file (WAV, AIFF, FLAC, Ogg, MP3, CAF, AU, "
               "...); an input read from a pipe or a device must start with its header");
    int fd = AnonymousTemporaryFile();
    if (fd < 0)
        Refuse(path, "cannot create a temporary copy: " + std::string(std::strerror(errno)));
    std::vector<char> buf(1 << 16);
    std::memcpy(buf.data(), start, started);
    size_t n = started;
    uint64_t total = 0;
    for (;;) {
        if (n == 0) {
            ssize_t got = read(from, buf.data(), buf.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                close(fd);
                Refuse(path, std::strerror(errno));
            }
            if (got == 0) break;
            n = static_cast<size_t>(got);
        }
        total += n;
        if (total > limit) {
            close(fd);
            Refuse(path, "it holds more than " + SizeText(limit) +
                             ", the most kept of an input that can be read only once; set "
                             "ZIRIDO_SPOOL_LIMIT (bytes, or with K, M or G) to allow more");
        }
        for (size_t done = 0; done < n;) {
            ssize_t w = write(fd, buf.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int err = w < 0 ? errno : ENOSPC;
                close(fd);
                Refuse(path, "cannot keep a temporary copy: " + std::string(std::strerror(err)));
            }
            done += static_cast<size_t>(w);
        }
        n = 0;
    }
    return fd;
}

// Formats libsndfile reads from a pipe, in order (tried): WAV, Wave64, AIFF and AIFF-C, AU.
// FLAC, CAF, Ogg and MPEG need to seek, and are read whole first.
bool ReadsInOrder(const unsigned char* start, size_t size) {
    auto at = [&](const char* magic, size_t offset) {
        return size >= offset + 4 && std::memcmp(start + offset, magic, 4) == 0;
    };
    return ((at("RIFF", 0) || at("RIFX", 0)) && at("WAVE", 8)) ||
           (at("riff", 0) && at("wave", 24)) ||
           (at("FORM", 0) && (at("AIFF", 8) || at("AIFC", 8))) || at(".snd", 0);
}

}  // namespace

// An input read as it arrives. Its first bytes were read to tell its format, so libsndfile
// reads it from a socket that a thread feeds with those bytes, then with the input as it
// comes: on a descriptor that cannot seek, libsndfile reads the header and the samples in
// order. A socket rather than a pipe, so that the feed ends quietly (no SIGPIPE) once
// libsndfile's side is closed.
class AudioReader::LiveInput {
public:
    LiveInput(int fd, bool owned, const std::vector<unsigned char>& first)
        : start(first), m_fd(fd), m_owned(owned) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::system_error(errno, std::generic_category());
        readEnd = ends[0];
        m_writeEnd = ends[1];
        // Let go: at the run's end the input may still be waiting for its writer.
        std::thread([this] { Feed(); }).detach();
    }
    // Kept for the whole run (the feed uses it to the end), so never destroyed.
    ~LiveInput() = delete;
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    // Why reading the input failed, once it did (0: it has not).
    int Error() const { return m_error; }
    // The stream's first bytes sent to libsndfile so far, up to HeadBytes: its header,
    // once libsndfile has read that.
    std::vector<unsigned char> Head() {
        std::lock_guard<std::mutex> lock(m_headLock);
        return m_head;
    }
    static constexpr size_t HeadBytes = size_t{1} << 16;

    // The one opening every reader of the stream shares.
    int readEnd = -1;
    sf_private_tag* file = nullptr;
    SF_INFO info{};
    HeaderFacts facts;
    std::vector<unsigned char> start;  // the stream's first bytes

private:
    void Feed() {
        if (Send(start.data(), start.size())) {
            std::vector<unsigned char> buf(1 << 16);
            for (;;) {
                const ssize_t n = read(m_fd, buf.data(), buf.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) m_error = errno;
                if (n <= 0 || !Send(buf.data(), static_cast<size_t>(n))) break;
            }
        }
        close(m_writeEnd);  // the end of the stream for libsndfile
        if (m_owned) close(m_fd);
    }

    bool Send(const unsigned char* p, size_t n) {
        {
            std::lock_guard<std::mutex> lock(m_headLock);
            if (m_head.size() < HeadBytes)
                m_head.insert(m_head.end(), p, p + std::min(n, HeadBytes - m_head.size()));
        }
        while (n > 0) {
            const ssize_t w = send(m_writeEnd, p, n, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int m_fd;
    bool m_owned;
    int m_writeEnd = -1;
    std::atomic<int> m_error{0};
    std::mutex m_headLock;
    std::vector<unsigned char> m_head;
};

namespace {

// Where libsndfile reads an input from: a path to open, or a stream read as it comes.
struct Openable {
    std::string path;
    AudioReader::LiveInput* live = nullptr;
};

// The path libsndfile should open for `path`, after the checks every input gets, or the
// input as it comes where it can be read only once, `once` allows it and its format does.
Openable OpenableInput(const std::string& path, OnceInput once, bool raw) {
    static std::mutex lock;
    static std::map<std::string, int> spooled;
    // Kept for the run: every reader of the path (the clean's checks, then its decoder)
    // takes the one stream. Never freed: a stream's feed may outlast main.
    static auto& streams = *new std::map<std::string, AudioReader::LiveInput*>;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = spooled.find(path); it != spooled.end())
        return {"/proc/self/fd/" + std::to_string(it->second), nullptr};
    if (auto it = streams.find(path); it != streams.end()) return {{}, it->second};
    struct stat st {};
    int fd = -1;
    if (path == "-") {
        if (fstat(0, &st) != 0) Refuse(path, Reason(errno));
        fd = 0;
    } else {
        if (stat(path.c_str(), &st) != 0) Refuse(path, Reason(errno));
    }
    if (S_ISDIR(st.st_mode)) Refuse(path, "it is a directory");
    if (S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode))
        Refuse(path, "it is " + KindOfFile(st.st_mode) + ", not a sound file");
    if (S_ISREG(st.st_mode)) {
        if (st.st_size == 0) Refuse(path, "it is empty");
        if (path == "-") return {"/proc/self/fd/0", nullptr};
        if (access(path.c_str(), R_OK) != 0) Refuse(path, Reason(errno));
        return {path, nullptr};
    }
    // A pipe or a character device: read as it comes, or to its end once.
    if (fd < 0) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Refuse(path, Reason(errno));
    }
    if (once == OnceInput::AsItComes) {
        std::vector<unsigned char> start(SoundHeaderPrefix);
        start.resize(ReadFully(fd, path, start.data(), start.size()));
        if (start.empty()) Refuse(path, "it is empty");
        if (raw || ReadsInOrder(start.data(), start.size())) {
            auto* live = new AudioReader::LiveInput(fd, fd != 0, start);
            streams[path] = live;
            return {{}, live};
        }
        const int copy = SpoolToTemporary(fd, path, start);
        if (fd != 0) close(fd);
        spooled[path] = copy;
        return {"/proc/self/fd/" + std::to_string(copy), nullptr};
    }
    int copy = SpoolToTemporary(fd, path, {});
    if (fd != 0) close(fd);
    struct stat cst {};
    if (fstat(copy, &cst) == 0 && cst.st_size == 0) {
        close(copy);
        Refuse(path, "it is empty");
    }
    spooled[path] = copy;
    return {"/proc/self/fd/" + std::to_string(copy), nullptr};
}

HeaderFacts ReadHeaderFactsOf(const std::string& openable) {
    int fd = open(openable.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<unsigned char> h(size_t{1} << 16);
    ssize_t n = pread(fd, h.data(), h.size(), 0);
    close(fd);
    return ReadHeaderFacts(h.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::optional<uint64_t> ByteCount(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 15) return std::nullopt;
    const uint64_t value = std::stoull(text.substr(0, digits));
    const std::string unit = text.substr(digits);
    uint64_t scale = 1;
    if (unit == "K" || unit == "k")
        scale = 1000;
    else if (unit == "M" || unit == "m")
        scale = 1000000;
    else if (unit == "G" || unit == "g")
        scale = 1000000000;
    else if (!unit.empty())
        return std::nullopt;
    if (value > UINT64_MAX / scale) return std::nullopt;
    return value * scale;
}

std::string InputName(const std::string& path) {
    return path == "-" ? std::string("standard input") : "'" + path + "'";
}

AudioReader::AudioReader(const std::string& path, OnceInput once,
                         const std::optional<RawInput>& raw)
    : m_path(path) {
    const Openable openable = OpenableInput(path, once, raw.has_value());
    SF_INFO info{};
    if (raw) {
        info.samplerate = raw->rate;
        info.channels = raw->channels;
        info.format = SF_FORMAT_RAW | raw->format;
    }
    HeaderFacts facts;
    if (openable.live) {
        // Every reader of the stream shares its one opening.
        m_live = openable.live;
        if (!m_live->file) {
            m_live->info = info;
            QuietLibraries opening;
            m_live->file = sf_open_fd(m_live->readEnd, SFM_READ, &m_live->info, SF_TRUE);
            if (!m_live->file) close(m_live->readEnd);
            const std::vector<unsigned char> head = m_live->Head();
            m_live->facts = ReadHeaderFacts(head.data(), head.size());
        }
        m_file = m_live->file;
        info = m_live->info;
        facts = m_live->facts;
    } else {
        facts = ReadHeaderFactsOf(openable.path);
        QuietLibraries opening;  // a decoder may talk while it looks at the file
        m_file = sf_open(openable.path.c_str(), SFM_READ, &info);
    }
    if (m_file && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) m_quiet.emplace();
    if (!m_file || info.channels < 1 || info.samplerate < 1) {
        if (m_file && !m_live) sf_close(m_file);
        m_file = nullptr;
        if (facts.rate == 0) Refuse(path, "it has a sample rate of 0");
        if (facts.channels == 0) Refuse(path, "it has no channels");
        if (facts.known) Refuse(path, "its header is damaged (libsndfile cannot read it)");
        Refuse(path, "it is not a sound file libsndfile can read");
    }
    m_info.frames = info.frames;
    m_info.rate = info.samplerate;
    m_info.channels = info.channels;
    m_info.format = info.format;
    m_info.kind = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleKind::Pcm16
                                                                        : SampleKind::Float32;
    m_intPath = IsIntegerSubtype(info.format) && m_info.kind == SampleKind::Float32;
    int sub = info.format & SF_FORMAT_SUBMASK;
    m_floatFile = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    if (m_live) {
        // A stream states its length only where its writer knew it: not in a placeholder
        // (0, or near 2^31 or 2^32 bytes, or 2^62 frames), never in raw samples.
        bool known = false;
        const std::vector<unsigned char>& h = m_live->start;
        switch (info.format & SF_FORMAT_TYPEMASK) {
            case SF_FORMAT_WAV:
            case SF_FORMAT_AIFF:
                known = facts.known && facts.frames >= 0 && facts.dataBytes < 0x7F000000;
                break;
            case SF_FORMAT_AU:
                known = h.size() >= 12 &&
                        !(h[8] == 0xFF && h[9] == 0xFF && h[10] == 0xFF && h[11] == 0xFF);
                break;
            case SF_FORMAT_W64:
                // 64-bit sizes: a writer to a pipe leaves one near 2^62 frames.
                known = info.frames < (int64_t{1} << 40);
                break;
            default:
                break;
        }
        m_info.lengthKnown = known && info.frames >= 0 && info.frames < UnknownLength;
        if (!m_info.lengthKnown) m_info.frames = UnknownLength;
        m_promised = m_info.lengthKnown ? m_info.frames : 0;
        return;
    }
    if (raw) {
        m_promised = info.frames;
        return;
    }
    if (info.frames == SF_COUNT_MAX) {
        // A stream that does not state its length (a FLAC from a streaming encoder):
        // counted by reading it through once, since lengths and headers need it.
        std::vector<float> scratch(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
        int64_t total = 0;
        for (sf_count_t n; (n = sf_readf_float(m_file, scratch.data(), 4096)) > 0;) total += n;
        if (sf_seek(m_file, 0, SEEK_SET) != 0) {
            sf_close(m_file);
            m_file = sf_open(openable.path.c_str(), SFM_READ, &info);
            if (!m_file) Refuse(path, "it cannot be read a second time");
        }
        m_info.frames = total;
        info.frames = total;
    }
    m_promised = facts.frames > info.frames ? facts.frames : info.frames;
}

AudioReader::~AudioReader() {
    if (m_file && !m_live) sf_close(m_file);
}

void AudioReader::Seek(int64_t frame) {
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        ProcessingError("cannot seek in " + InputName(m_path) + ": " +
                        LibraryReason(sf_strerror(m_file)));
}

int64_t AudioReader::Read(void* values, int64_t frames) {
    const int64_t got = ReadValues(values, frames);
    // A stream read as it comes ends where its reading fails: that is no end of the data.
    if (got < frames && m_live && m_live->Error() != 0)
        Refuse(m_path, std::strerror(m_live->Error()));
    return got;
}

int64_t AudioReader::ReadValues(void* values, int64_t frames) {
    if (m_info.kind == SampleKind::Pcm16)
        return sf_readf_short(m_file, static_cast<short*>(values), frames);
    if (!m_intPath) {
        float* out = static_cast<float*>(values);
        int64_t got = sf_readf_float(m_file, out, frames);
        // A value the filter cannot take (see LargestInputValue) enters it as 0, the
        // filter's own rule for a value that is not finite, and is counted for the warning;
        // the host's own uses of the input (the reduction limit's mix) then see the same.
        if (m_floatFile)
            for (int64_t i = 0; i < got * m_info.channels; ++i)
                if (!(std::fabs(out[i]) <= LargestInputValue)) {
                    out[i] = 0.0f;
                    ++m_nonFinite;
                }
        return got;
    }
    // Integer formats other than 16-bit come in left-justified; 2^-31 maps them onto the
    // float scale exactly, so 24-bit values survive the round trip unchanged.
    size_t n = static_cast<size_t>(frames) * m_info.channels;
    if (m_scratch.size() < n) m_scratch.resize(n);
    int64_t got = sf_readf_int(m_file, m_scratch.data(), frames);
    float* out = static_cast<float*>(values);
    for (int64_t i = 0; i < got * m_info.channels; ++i)
        out[i] = static_cast<float>(m_scratch[i]) * (1.0f / 2147483648.0f);
    return got;
}
