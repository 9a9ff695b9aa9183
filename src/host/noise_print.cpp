#include "host/noise_print.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Critical band edges in Hz; the table ends at half of the 44100 Hz reference rate.
constexpr float BandEdges[BarkBandCount + 1] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480,  1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 22050};

int32_t ClampBins(int32_t n) { return std::clamp<int32_t>(n, 0, NoisePrintCapacity); }

// Noise power must be usable by the rules as it stands.
bool IsSoundPower(float v) { return std::isfinite(v) && v >= 0.0f; }

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads a file through a fixed buffer and splits it into white-space separated tokens.
// Tokens are short numbers; anything longer than the token buffer is refused.
class TokenReader {
public:
    explicit TokenReader(int fd) : m_fd(fd) {}

    bool Failed() const { return m_bFailed; }

    // Skips the rest of the current line, line end included.
    void SkipLine() {
        for (int c = Get(); c != EOF && c != '\n'; c = Get()) {
        }
    }

    // Returns the next token (null-terminated) or nullptr at the end of the input, on a
    // read error, or when the token does not fit.
    const char* Next() {
        int c = Get();
        while (c != EOF && IsSpace(c)) c = Get();
        if (c == EOF) return nullptr;
        size_t len = 0;
        while (c != EOF && !IsSpace(c)) {
            if (len + 1 >= sizeof(m_token)) return nullptr;
            m_token[len++] = static_cast<char>(c);
            c = Get();
        }
        m_token[len] = '\0';
        return m_token;
    }

private:
    int Get() {
        if (m_pos == m_len) {
            if (m_bEnd) return EOF;
            ssize_t got;
            do {
                got = ::read(m_fd, m_buffer, sizeof(m_buffer));
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                m_bFailed = got < 0;
                m_bEnd = true;
                return EOF;
            }
            m_len = static_cast<size_t>(got);
            m_pos = 0;
        }
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }

    int m_fd;
    char m_buffer[4096];
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_bEnd = false;
    bool m_bFailed = false;
    char m_token[64];
};

// Accepts one leading '+' as a decimal reader would; the from_chars family does not.
const char* SkipPlus(const char* s) {
    return (s[0] == '+' && s[1] != '+' && s[1] != '-') ? s + 1 : s;
}

// The whole token must be the number: "1,5" or "12abc" are not numbers.
bool ParseCount(const char* token, int32_t& value) {
    const char* s = SkipPlus(token);
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

// Any decimal or exponent notation, independent of the process's locale.
bool ParseValue(const char* token, float& value) {
    const char* s = SkipPlus(token);
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t put = ::write(fd, data, len);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        len -= static_cast<size_t>(put);
    }
    return true;
}

// Collects lines and writes them in large pieces.
class LineWriter {
public:
    explicit LineWriter(int fd) : m_fd(fd) {}

    bool Line(const char* text, size_t len) {
        if (m_len + len + 1 > sizeof(m_buffer) && !Flush()) return false;
        std::memcpy(m_buffer + m_len, text, len);
        m_len += len;
        m_buffer[m_len++] = '\n';
        return true;
    }

    bool Flush() {
        bool ok = m_bOk && WriteAll(m_fd, m_buffer, m_len);
        m_len = 0;
        m_bOk = ok;
        return ok;
    }

private:
    int m_fd;
    char m_buffer[8192];
    size_t m_len = 0;
    bool m_bOk = true;
};

// Temporary names are unique per process and call, so two instances saving at once
// never write into the same temporary file.
int CreateTemporary(const std::string& directory, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = directory + NoisePrintFileName + "." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

NoisePrint::NoisePrint()
    : rawSpectrum(NoisePrintCapacity, 0.0f),
      scaledSpectrum(NoisePrintCapacity, 0.0f),
      m_savedRaw(NoisePrintCapacity, 0.0f) {
    std::fill(std::begin(bandOverestimation), std::end(bandOverestimation), 1.0f);
    std::fill(std::begin(m_savedBands), std::end(m_savedBands), 1.0f);
}

void NoisePrint::SetAbsent() {
    fileMissing = true;
    binCount = 0;
    frameCount = 0;
    std::fill(rawSpectrum.begin(), rawSpectrum.end(), NoisePrintFloor);
    std::fill(scaledSpectrum.begin(), scaledSpectrum.end(), NoisePrintFloor);
}

bool NoisePrint::Load(const std::string& directory) {
    m_bHaveSnapshot = false;
    const std::string path = directory + NoisePrintFileName;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetAbsent();
        return false;
    }
    // Only a regular file can hold a print; the open does not wait on a pipe.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        SetAbsent();
        return false;
    }

    // The header line is not interpreted. A file is taken whole or not at all: a count
    // outside 1..8192 cannot come from a capture, and a short or damaged list of values
    // would hand the rules zeros or non-finite noise.
    TokenReader in(fd);
    in.SkipLine();
    int32_t count = 0;
    const char* token = in.Next();
    bool sound = token && ParseCount(token, count) && count > 0 && count <= NoisePrintCapacity;
    for (int32_t k = 0; sound && k < count; ++k) {
        float v;
        token = in.Next();
        sound = token && ParseValue(token, v) && IsSoundPower(v);
        if (sound) rawSpectrum[k] = v + 0.0f;  // + 0 turns a written "-0" into 0
    }
    // Whatever follows the last value is ignored, but a read error is not.
    sound = sound && !in.Failed();
    ::close(fd);
    if (!sound) {
        SetAbsent();
        return false;
    }

    fileMissing = false;
    binCount = count;
    frameCount = 0;
    std::fill(rawSpectrum.begin() + count, rawSpectrum.end(), NoisePrintFloor);
    std::copy(rawSpectrum.begin(), rawSpectrum.end(), scaledSpectrum.begin());
    return true;
}

void NoisePrint::Reset(int32_t n) {
    m_bHaveSnapshot = false;
    binCount = ClampBins(n);
    frameCount = 0;
    std::fill(rawSpectrum.begin(), rawSpectrum.end(), NoisePrintFloor);
    std::fill(scaledSpectrum.begin(), scaledSpectrum.end(), NoisePrintFloor);
    std::fill(std::begin(bandOverestimation), std::end(bandOverestimation), 1.0f);
}

void NoisePrint::BeginCapture(int32_t n) {
    // A capture that never reached Finalize leaves the snapshot of the last valid print
    // in place; its partial sums are not worth keeping.
    if (!m_bHaveSnapshot) {
        std::copy(rawSpectrum.begin(), rawSpectrum.end(), m_savedRaw.begin());
        std::copy(std::begin(bandOverestimation), std::end(bandOverestimation),
                  std::begin(m_savedBands));
        m_savedBinCount = binCount;
        m_bSavedFileMissing = fileMissing;
    }
    Reset(n);
    m_bHaveSnapshot = true;
}

void NoisePrint::RestoreSnapshot() {
    std::copy(m_savedRaw.begin(), m_savedRaw.end(), rawSpectrum.begin());
    std::copy(std::begin(m_savedBands), std::end(m_savedBands), std::begin(bandOverestimation));
    binCount = m_savedBinCount;
    fileMissing = m_bSavedFileMissing;
    frameCount = 0;
    m_bHaveSnapshot = false;
    // Re-derived rather than copied, so an overall factor set during the capture holds.
    std::fill(scaledSpectrum.begin() + ClampBins(binCount), scaledSpectrum.end(), NoisePrintFloor);
    ApplyFactors();
}

void NoisePrint::Accumulate(const float* power, int32_t bins) {
    if (!power) return;
    const int32_t n = std::min(ClampBins(binCount), bins);
    for (int32_t k = 0; k < n; ++k) rawSpectrum[k] += power[k];
    if (frameCount < INT32_MAX) ++frameCount;
}

bool NoisePrint::Finalize() {
    const int32_t n = ClampBins(binCount);
    if (frameCount <= 0 || n == 0) {
        // Nothing was captured: the mean is undefined, so the previous print stays.
        if (m_bHaveSnapshot) RestoreSnapshot();
        return false;
    }
    const float count = static_cast<float>(frameCount);
    bool sound = true;
    for (int32_t k = 0; k < n; ++k) {
        rawSpectrum[k] = rawSpectrum[k] / count;
        sound = sound && IsSoundPower(rawSpectrum[k]);
    }
    if (!sound) {
        // Input that overflowed the sums (or was not finite) cannot become a print.
        if (m_bHaveSnapshot) {
            RestoreSnapshot();
        } else {
            std::fill(rawSpectrum.begin(), rawSpectrum.end(), NoisePrintFloor);
            std::fill(scaledSpectrum.begin(), scaledSpectrum.end(), NoisePrintFloor);
            frameCount = 0;
        }
        return false;
    }
    m_bHaveSnapshot = false;
    std::fill(rawSpectrum.begin() + n, rawSpectrum.end(), NoisePrintFloor);
    std::fill(scaledSpectrum.begin() + n, scaledSpectrum.end(), NoisePrintFloor);
    ApplyFactors();
    return true;
}

void NoisePrint::BandBins(int band, int32_t n, int32_t& first, int32_t& end) {
    first = end = 0;
    n = ClampBins(n);
    if (band < 1 || band > BarkBandCount || n == 0) return;
    const float width = 44100.0f / static_cast<float>(2 * n);
    const float scale = 1.0f / width;
    first = std::min(static_cast<int32_t>(BandEdges[band - 1] * scale), n);
    end = std::clamp(static_cast<int32_t>(BandEdges[band] * scale), first, n);
}

void NoisePrint::ApplyFactors() {
    const int32_t n = ClampBins(binCount);
    for (int32_t k = 0; k < n; ++k) scaledSpectrum[k] = overallFactor * rawSpectrum[k];
    for (int b = 1; b <= BarkBandCount; ++b) {
        const float f = bandOverestimation[b - 1];
        if (f == 1.0f) continue;
        int32_t first, end;
        BandBins(b, n, first, end);
        for (int32_t k = first; k < end; ++k)
            scaledSpectrum[k] = (rawSpectrum[k] * overallFactor) * f;
    }
}

bool NoisePrint::ApplyBandFactor(int band, float factor) {
    if (band < 1 || band > BarkBandCount || !IsSoundPower(factor)) return false;
    bandOverestimation[band - 1] = factor;
    int32_t first, end;
    BandBins(band, binCount, first, end);
    for (int32_t k = first; k < end; ++k)
        scaledSpectrum[k] = (rawSpectrum[k] * overallFactor) * factor;
    return true;
}

bool NoisePrint::Save(const std::string& directory) const {
    if (binCount <= 0 || binCount > NoisePrintCapacity) return false;
    // Write only what Load would accept back.
    for (int32_t k = 0; k < binCount; ++k)
        if (!IsSoundPower(rawSpectrum[k])) return false;

    std::string temporary;
    const int fd = CreateTemporary(directory, temporary);
    if (fd < 0) return false;

    LineWriter out(fd);
    bool ok = out.Line(NoisePrintHeader, sizeof(NoisePrintHeader) - 1);
    char text[32];
    auto r = std::to_chars(text, text + sizeof(text), binCount);
    ok = ok && r.ec == std::errc() && out.Line(text, static_cast<size_t>(r.ptr - text));
    for (int32_t k = 0; ok && k < binCount; ++k) {
        // "%g" with 6 significant digits and a '.' whatever the locale.
        r = std::to_chars(text, text + sizeof(text), rawSpectrum[k], std::chars_format::general, 6);
        ok = r.ec == std::errc() && out.Line(text, static_cast<size_t>(r.ptr - text));
    }
    ok = ok && out.Flush();
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    const std::string path = directory + NoisePrintFileName;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
