// Reading audio files through libsndfile, with the header checks libsndfile skips.
#include "files/audio_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/cli_error.h"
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

// Pipes and devices copied once into an unlinked temporary file, kept open for the run;
// each reader opens it afresh through /proc so that each has its own position.
int SpoolToTemporary(int from, const std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string templ = dir + "/zirido-input.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        fd = mkstemp(buf.data());
        if (fd >= 0) unlink(buf.data());
    }
    if (fd < 0)
        Refuse(path, "cannot create a temporary copy: " + std::string(std::strerror(errno)));
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Refuse(path, std::strerror(errno));
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                Refuse(path, "cannot keep a temporary copy: " +
                                 std::string(std::strerror(w < 0 ? errno : ENOSPC)));
            done += w;
        }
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

uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// What a WAV's or AIFF's header states, read by hand: libsndfile quietly trims a length
// that the file does not hold, and names a rate of 0 only as an incomplete structure.
struct HeaderFacts {
    bool known = false;
    int64_t frames = -1;  // -1: not stated, or a placeholder of a stream of unknown length
    long rate = -1, channels = -1;
};

HeaderFacts ReadHeaderFacts(const std::string& openable) {
    HeaderFacts facts;
    int fd = open(openable.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return facts;
    unsigned char h[1 << 16];
    ssize_t n = pread(fd, h, sizeof h, 0);
    close(fd);
    if (n < 12) return facts;
    // Writers that cannot seek back leave 0, or a value near 2^31 or 2^32, as the length.
    auto placeholder = [](uint32_t bytes) { return bytes == 0 || bytes >= 0x7FFFF000u; };
    if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
        facts.known = true;
        long blockAlign = 0;
        for (ssize_t at = 12; at + 8 <= n;) {
            uint32_t size = Le32(h + at + 4);
            const unsigned char* body = h + at + 8;
            if (std::memcmp(h + at, "fmt ", 4) == 0 && at + 8 + 16 <= n) {
                facts.channels = Le16(body + 2);
                facts.rate = static_cast<long>(Le32(body + 4));
                blockAlign = Le16(body + 12);
            } else if (std::memcmp(h + at, "data", 4) == 0) {
                if (blockAlign > 0 && !placeholder(size)) facts.frames = size / blockAlign;
                break;
            }
            at += 8 + static_cast<ssize_t>(size) + (size & 1);
        }
    } else if (std::memcmp(h, "FORM", 4) == 0 &&
               (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0)) {
        facts.known = true;
        for (ssize_t at = 12; at + 8 <= n;) {
            uint32_t size = Be32(h + at + 4);
            const unsigned char* body = h + at + 8;
            if (std::memcmp(h + at, "COMM", 4) == 0 && at + 8 + 18 <= n) {
                facts.channels = Be16(body);
                uint32_t frames = Be32(body + 2);
                int bits = Be16(body + 6);
                uint64_t bytes = uint64_t(frames) * facts.channels * ((bits + 7) / 8);
                if (!placeholder(static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu))))
                    facts.frames = frames;
                // 80-bit extended rate: zero exponent and mantissa is a rate of 0.
                int exponent = Be16(body + 8) & 0x7FFF;
                uint32_t mantissa = Be32(body + 10);
                facts.rate = exponent == 0 && mantissa == 0 ? 0 : 1;
                break;
            }
            at += 8 + static_cast<ssize_t>(size) + (size & 1);
        }
    }
    return facts;
}

}  // namespace

std::string InputName(const std::string& path) {
    return path == "-" ? std::string("standard input") : "'" + path + "'";
}

AudioReader::AudioReader(const std::string& path) : m_path(path) {
    const std::string openable = OpenablePath(path);
    HeaderFacts facts = ReadHeaderFacts(openable);
    SF_INFO info{};
    m_file = sf_open(openable.c_str(), SFM_READ, &info);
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
        ProcessingError("cannot seek in " + InputName(m_path) + ": " + sf_strerror(m_file));
}

int64_t AudioReader::Read(void* values, int64_t frames) {
    if (m_info.kind == SampleKind::Pcm16)
        return sf_readf_short(m_file, static_cast<short*>(values), frames);
    if (!m_intPath) {
        float* out = static_cast<float*>(values);
        int64_t got = sf_readf_float(m_file, out, frames);
        if (m_floatFile)
            for (int64_t i = 0; i < got * m_info.channels; ++i)
                if (!std::isfinite(out[i])) ++m_nonFinite;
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
