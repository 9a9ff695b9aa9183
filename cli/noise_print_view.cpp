/*
 * Ties a small text record to a noise print on disk, turns the print's raw bin powers into levels,
 * and prints both for the user. WriteCaptureRecord stores a hash of the print's bytes with the
 * capture's settings, and ReadCaptureRecord gives the record back only while that hash still
 * matches, so the print must be on disk before its record is written. ShowNoisePrint joins the
 * two: the record supplies the window and, if the caller gave none, the sample rate, while
 * MeasurePrint works on the powers the caller passes. Unreadable files come back as an empty
 * optional or false, not as an exception.
 */
#include "noise_print_view.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "print/noise_print.h"
#include "signal/window_tables.h"
#include "time_text.h"
#include "whole_file.h"

namespace {

std::string HashOf(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    // Bytes are taken as unsigned: a negative char would be sign-extended and flip the upper bits
    // of h as well.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[20];
    // Padding to 16 digits gives each hash the same width, so the reader can compare it as plain
    // text.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::optional<std::string> ReadIfPresent(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (...) {
        return std::nullopt;
    }
}

// The floor keeps log10 away from zero: silence reads 10 * log10(1e-30) = -300 dB instead of minus
// infinity.
double Db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

}  // namespace

std::string CaptureRecordPath(const std::string& printPath) { return printPath + ".info"; }

const char* WindowName(int windowType) {
    const auto window = WindowTypeOf(windowType);
    return window ? NamesOf(*window).option : "unknown";
}

bool WriteCaptureRecord(const std::string& printPath, const CaptureRecord& r) {
    // The hash is taken from the file as it now stands, not from powers in memory, so a print that
    // cannot be read gets no record.
    auto print = ReadIfPresent(printPath);
    if (!print) return false;
    std::ostringstream out;
    // 17 significant digits bring a double back unchanged when the text is read; the stream's
    // default of 6 would round the passage's times.
    out.precision(17);
    out << "zirido capture record\n"
        << "print " << HashOf(*print) << "\n"
        << "source " << r.source << "\n"
        << "from " << r.from << "\nto " << r.to << "\nclock " << r.clock << "\nrate " << r.rate
        << "\nchannels " << r.channels << "\nsplit " << r.split << "\nwindow " << r.window
        << "\nframe " << r.frameSize << "\n";
    try {
        WriteFileAtomically(CaptureRecordPath(printPath), out.str());
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<CaptureRecord> ReadCaptureRecord(const std::string& printPath) {
    auto print = ReadIfPresent(printPath);
    auto text = ReadIfPresent(CaptureRecordPath(printPath));
    if (!print || !text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != "zirido capture record") return std::nullopt;
    // A line absent from the record leaves its member at the default, so a record without a window
    // line keeps -1.
    CaptureRecord r;
    bool hashMatches = false;
    while (std::getline(in, line)) {
        // Only the first space separates key from value, so a source name with spaces survives
        // whole. Lines without a space and unknown keys are passed over.
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        std::istringstream v(value);
        if (key == "print")
            hashMatches = value == HashOf(*print);
        else if (key == "source")
            r.source = value;
        else if (key == "from")
            v >> r.from;
        else if (key == "to")
            v >> r.to;
        else if (key == "clock")
            v >> r.clock;
        else if (key == "rate")
            v >> r.rate;
        else if (key == "channels")
            v >> r.channels;
        else if (key == "split")
            v >> r.split;
        else if (key == "window")
            v >> r.window;
        else if (key == "frame")
            v >> r.frameSize;
    }
    // A record with no print line ends here too, since the flag starts false.
    if (!hashMatches) return std::nullopt;
    return r;
}

std::optional<PrintLevels> MeasurePrint(const float* raw, int32_t binCount, int windowType) {
    const int32_t n = 2 * binCount;
    bool known = false;
    // Accepts the powers of two from 1024 to 16384: 2048 bins give n = 4096 and pass, 3000 bins
    // give 6000 and do not. The powers are not read until this test and the one for a positive
    // window energy, which is divided by below, have passed.
    for (int32_t size = 1024; size <= 16384; size *= 2) known = known || n == size;
    const double energy = WindowEnergy(windowType, n);
    if (!known || energy <= 0) return std::nullopt;

    // Bin 0 stands once in the energy, every other kept bin twice (for its mirror); the
    // Nyquist bin, which the print does not keep, is taken as equal to the bin below it.
    auto weight = [&](int32_t k) { return k == 0 ? 1.0 : 2.0; };
    const double scale = 1.0 / (static_cast<double>(n) * energy);
    // Starting from the last kept bin supplies the Nyquist term. The weights then add up to n: for
    // 1024, 1 + 2 * 511 + 1.
    double total = raw[binCount - 1];
    for (int32_t k = 0; k < binCount; ++k) total += weight(k) * raw[k];

    PrintLevels levels;
    levels.totalDbfs = Db(total * scale);
    for (int b = 1; b <= BarkBandCount; ++b) {
        int32_t first = 0, end = 0;
        NoisePrint::BandBins(b, binCount, first, end);
        levels.bandFirstBin[static_cast<size_t>(b - 1)] = first;
        // Bands share their edges, so one extra entry, the end of the last band, closes the list.
        if (b == BarkBandCount) levels.bandFirstBin[BarkBandCount] = end;
        // The weighted mean makes a band's width drop out. If every bin holds P, sum / bins is P
        // and the level is that of P / energy, the same as the total gives. A band without bins
        // gets the -300 dB floor instead of a division by zero.
        double sum = 0, bins = 0;
        for (int32_t k = first; k < end; ++k) {
            sum += weight(k) * raw[k];
            bins += weight(k);
        }
        // The band's mean density spread over all 2M bin slots of the spectrum.
        levels.bandDbfs[static_cast<size_t>(b - 1)] =
            bins > 0 ? Db(sum / bins * static_cast<double>(n) * scale) : -300.0;
    }
    return levels;
}

void ShowNoisePrint(const std::string& printPath, const float* raw, int32_t binCount,
                    std::optional<int> rate) {
    const auto record = ReadCaptureRecord(printPath);
    // The caller's rate wins; a record's rate of 0 counts as unknown, and the bands are then shown
    // as bin numbers.
    if (!rate && record && record->rate > 0) rate = record->rate;
    const int32_t frameSize = 2 * binCount;

    std::printf("noise print:  %s\n", printPath.c_str());
    if (record) {
        std::printf("captured:     from %s, %s to %s, %d Hz, %d channel%s%s, window %s\n",
                    record->source.c_str(), FormatTime(record->from, record->clock).c_str(),
                    FormatTime(record->to, record->clock).c_str(), record->rate, record->channels,
                    record->channels == 1 ? "" : "s",
                    record->channels > 1
                        ? (record->split ? " (mean of the channels)" : " (interleaved)")
                        : "",
                    WindowName(record->window));
    } else {
        std::printf(
            "captured:     no record of its capture (made by another host, or "
            "before this program kept one)\n");
    }
    if (rate)
        std::printf("frame size:   %d (%d bins of %.1f Hz at %d Hz)\n", frameSize, binCount,
                    *rate / static_cast<double>(frameSize), *rate);
    else
        std::printf("frame size:   %d (%d bins; give --rate HZ to see frequencies)\n", frameSize,
                    binCount);

    // A recorded window is used only if there is a table for it; the levels depend on it through
    // the window's energy.
    const int window = record && WindowTableFor(record->window)
                           ? record->window
                           : static_cast<int>(DefaultWindowType);
    const auto levels = MeasurePrint(raw, binCount, window);
    if (!levels) {
        std::printf(
            "levels:       none: %d bins is not the print of a frame size of the "
            "filter\n",
            binCount);
        return;
    }
    std::printf(
        "noise level:  %.1f dBFS (RMS over all bins, full scale 1.0 = 0 dBFS; a "
        "full-scale sine reads -3.0)\n",
        levels->totalDbfs);
    if (!record)
        std::printf("              window unknown: %s (the default) assumed\n", WindowName(window));

    // Bin k lies at k * rate / frameSize: at 48000 Hz with frames of 4096, bin 100 is at about
    // 1172 Hz. The upper frequency is the next band's first bin, whereas the bin form names the
    // last bin inside the band.
    auto range = [&](int b) {
        const int32_t first = levels->bandFirstBin[static_cast<size_t>(b - 1)];
        const int32_t end = levels->bandFirstBin[static_cast<size_t>(b)];
        char buf[64];
        if (rate)
            std::snprintf(buf, sizeof buf, "%.0f-%.0f Hz",
                          first * static_cast<double>(*rate) / frameSize,
                          end * static_cast<double>(*rate) / frameSize);
        else
            std::snprintf(buf, sizeof buf, "bins %d-%d", first, end - 1);
        return std::string(buf);
    };
    // Strict comparisons let the lowest-numbered band win a tie.
    int strongest = 1, weakest = 1;
    for (int b = 1; b <= BarkBandCount; ++b) {
        if (levels->bandDbfs[static_cast<size_t>(b - 1)] >
            levels->bandDbfs[static_cast<size_t>(strongest - 1)])
            strongest = b;
        if (levels->bandDbfs[static_cast<size_t>(b - 1)] <
            levels->bandDbfs[static_cast<size_t>(weakest - 1)])
            weakest = b;
    }
    std::printf("strongest:    band %d (%s), %.1f dBFS\n", strongest, range(strongest).c_str(),
                levels->bandDbfs[static_cast<size_t>(strongest - 1)]);
    std::printf("weakest:      band %d (%s), %.1f dBFS\n", weakest, range(weakest).c_str(),
                levels->bandDbfs[static_cast<size_t>(weakest - 1)]);
    std::printf(
        "bands (the level of a white noise as dense as the band; white noise reads "
        "the same in every band):\n");
    for (int b = 1; b <= BarkBandCount; ++b)
        std::printf("  %2d  %-18s %7.1f dBFS\n", b, range(b).c_str(),
                    levels->bandDbfs[static_cast<size_t>(b - 1)]);
}
