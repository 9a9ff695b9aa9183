// What `zirido print` writes about a noise print.
#include "app/print_view.h"

#include <cstdio>

#include "common/print_levels.h"
#include "common/time_text.h"
#include "files/capture_record.h"
#include "signal/window_tables.h"

// Prints a plain-text report on one noise print to standard output: its capture, its frame size,
// its overall level and the level of each Bark band. It joins the raw bins passed in with the
// capture record found for the path and a sample rate from the caller or that record. Both record
// and rate may be missing; the report then says so, assumes the default window and gives bins in
// place of hertz. If MeasurePrint returns nothing, the report ends before the levels.
void ShowNoisePrint(const std::string& printPath, const float* raw, int32_t binCount,
                    std::optional<int> rate) {
    const auto record = ReadCaptureRecord(printPath);
    // The caller's rate wins over the recorded one. A recorded rate of zero or less counts as
    // unknown, since it would make the frequencies meaningless.
    if (!rate && record && record->rate > 0) rate = record->rate;
    // The bins cover half a frame: 1024 bins mean a frame of 2048, or about 21.5 Hz per bin at
    // 44100 Hz.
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
        if (record->stretches > 0)
            std::printf("              automatically, from %d quiet stretch%s (%s) of that\n",
                        record->stretches, record->stretches == 1 ? "" : "es",
                        FormatTime(record->usedSeconds, record->clock).c_str());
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

    // A recorded window that has no table is replaced by the default, just as a missing record is.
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

    // Band b, counted from 1, runs from entry b - 1 up to but not including entry b, so the array
    // needs one entry beyond the last band. Entries 4 and 8 print as "bins 4-7".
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
    // Strict comparisons keep the lower band on a tie; if all bands are equal, band 1 is named as
    // both.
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
