// The noise print: capture, band scaling, and the text of "vidivo.dat" read and written.
#include "print/noise_print.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "print/print_file.h"

namespace {

// Critical band edges in Hz; the table ends at half of the 44100 Hz reference rate.
constexpr float BandEdges[BarkBandCount + 1] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480,  1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 22050};

int32_t ClampBins(int32_t n) { return std::clamp<int32_t>(n, 0, NoisePrintCapacity); }

// Noise power must be usable by the rules as it stands.
bool IsSoundPower(float v) { return std::isfinite(v) && v >= 0.0f; }

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits the file's text into white-space separated tokens.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_rest(text) {}

    // Skips the rest of the current line, line end included.
    void SkipLine() {
        const size_t end = m_rest.find('\n');
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
    }

    // The next token, or an empty view at the end of the text. Tokens are short numbers:
    // one of MaxToken characters or more also comes back empty, which no parser takes.
    std::string_view Next() {
        size_t first = 0;
        while (first < m_rest.size() && IsSpace(m_rest[first])) ++first;
        size_t end = first;
        while (end < m_rest.size() && !IsSpace(m_rest[end])) ++end;
        const std::string_view token = m_rest.substr(first, end - first);
        m_rest.remove_prefix(end);
        return token.size() < MaxToken ? token : std::string_view();
    }

private:
    static constexpr size_t MaxToken = 64;
    std::string_view m_rest;
};

// Accepts one leading '+' as a decimal reader would; the from_chars family does not.
std::string_view SkipPlus(std::string_view s) {
    if (s.size() >= 2 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
    return s;
}

// The whole token must be the number: "1,5" or "12abc" are not numbers.
bool ParseCount(std::string_view token, int32_t& value) {
    const std::string_view s = SkipPlus(token);
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, value);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

// Any decimal or exponent notation, independent of the process's locale.
bool ParseValue(std::string_view token, float& value) {
    const std::string_view s = SkipPlus(token);
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, value, std::chars_format::general);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

void AppendLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append(PrintFileLineEnd);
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
    std::string text;
    if (!ReadPrintFile(directory + NoisePrintFileName, NoisePrintFileLimit, text)) {
        SetAbsent();
        return false;
    }
    return Parse(text);
}

bool NoisePrint::Parse(std::string_view text) {
    m_bHaveSnapshot = false;
    // The header line is not interpreted. A file is taken whole or not at all: a count
    // outside 1..8192 cannot come from a capture, and a short or damaged list of values
    // would hand the rules zeros or non-finite noise. Whatever follows the last value is
    // ignored.
    TokenReader in(text);
    in.SkipLine();
    int32_t count = 0;
    bool sound = ParseCount(in.Next(), count) && count > 0 && count <= NoisePrintCapacity;
    for (int32_t k = 0; sound && k < count; ++k) {
        float v;
        sound = ParseValue(in.Next(), v) && IsSoundPower(v);
        if (sound) rawSpectrum[k] = v + 0.0f;  // + 0 turns a written "-0" into 0
    }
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

    std::string out;
    out.reserve(sizeof(NoisePrintHeader) + static_cast<size_t>(binCount + 1) * 16);
    AppendLine(out, NoisePrintHeader);
    char text[32];
    auto r = std::to_chars(text, text + sizeof(text), binCount);
    if (r.ec != std::errc()) return false;
    AppendLine(out, std::string_view(text, static_cast<size_t>(r.ptr - text)));
    for (int32_t k = 0; k < binCount; ++k) {
        // "%g" with 6 significant digits and a '.' whatever the locale.
        r = std::to_chars(text, text + sizeof(text), rawSpectrum[k], std::chars_format::general, 6);
        if (r.ec != std::errc()) return false;
        AppendLine(out, std::string_view(text, static_cast<size_t>(r.ptr - text)));
    }
    return ReplacePrintFile(directory, NoisePrintFileName, out);
}
