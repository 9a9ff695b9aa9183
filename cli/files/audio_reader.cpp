// Reading audio files through libsndfile, with the header checks libsndfile skips.
#include "files/audio_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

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
int SpoolToTemporary(int from, const std::string& path) {
    const uint64_t limit = SpoolLimit();
    unsigned char start[SoundHeaderPrefix];
    const size_t started = ReadFully(from, path, start, sizeof start);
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

// The path libsndfile should open for `path`, after the checks every input gets.
std::string OpenablePath(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, int> spooled;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = spooled.find(path); it != spooled.end())
        return "/proc/self/fd/" + std::to_string(it->second);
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
        if (path == "-") return "/proc/self/fd/0";
        if (access(path.c_str(), R_OK) != 0) Refuse(path, Reason(errno));
        return path;
    }
    // A pipe or a character device: read to its end once.
    if (fd < 0) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Refuse(path, Reason(errno));
    }
    int copy = SpoolToTemporary(fd, path);
    if (fd != 0) close(fd);
    struct stat cst {};
    if (fstat(copy, &cst) == 0 && cst.st_size == 0) {
        close(copy);
        Refuse(path, "it is empty");
    }
    spooled[path] = copy;
    return "/proc/self/fd/" + std::to_string(copy);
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

AudioReader::AudioReader(const std::string& path) : m_path(path) {
    const std::string openable = OpenablePath(path);
    HeaderFacts facts = ReadHeaderFactsOf(openable);
    SF_INFO info{};
    {
        QuietLibraries opening;  // a decoder may talk while it looks at the file
        m_file = sf_open(openable.c_str(), SFM_READ, &info);
    }
    if (m_file && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) m_quiet.emplace();
    if (!m_file || info.channels < 1 || info.samplerate < 1) {
        if (m_file) sf_close(m_file);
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
    if (info.frames == SF_COUNT_MAX) {
        // A stream that does not state its length (a FLAC from a streaming encoder):
        // counted by reading it through once, since lengths and headers need it.
        std::vector<float> scratch(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
        int64_t total = 0;
        for (sf_count_t n; (n = sf_readf_float(m_file, scratch.data(), 4096)) > 0;) total += n;
        if (sf_seek(m_file, 0, SEEK_SET) != 0) {
            sf_close(m_file);
            m_file = sf_open(openable.c_str(), SFM_READ, &info);
            if (!m_file) Refuse(path, "it cannot be read a second time");
        }
        m_info.frames = total;
        info.frames = total;
    }
    m_promised = facts.frames > info.frames ? facts.frames : info.frames;
}

AudioReader::~AudioReader() {
    if (m_file) sf_close(m_file);
}

void AudioReader::Seek(int64_t frame) {
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        ProcessingError("cannot seek in " + InputName(m_path) + ": " +
                        LibraryReason(sf_strerror(m_file)));
}

int64_t AudioReader::Read(void* values, int64_t frames) {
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
