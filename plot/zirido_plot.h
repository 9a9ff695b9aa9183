// The drawing library's interface: plain C records in, PNG bytes out through a callback.
// The program loads the library with dlopen only when a picture is asked for, so that
// cairo stays out of every other run; nothing but these functions crosses the boundary,
// and no exception leaves them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a record below changes shape; the program refuses a library that
// answers another number.
#define ZR_PLOT_INTERFACE_VERSION 1

#define ZR_PLOT_BANDS 25

// Receives the PNG's bytes, possibly in several pieces; nonzero stops the drawing.
typedef int (*ZrPlotWrite)(void* context, const unsigned char* bytes, unsigned int length);

// One print's spectrum: `binCount` levels, dBFS per bin (the level of a white noise with
// the bin's density everywhere, as the program's print view gives them).
struct ZrPrintCurve {
    const char* label;  // "mean of the channels", "channel 1", ... (may be null)
    const float* binDbfs;
};

struct ZrPrintPlot {
    const char* title;     // the print's file
    const char* subtitle;  // the capture, the settings
    int32_t rate;          // Hz; 0 when unknown: the axis is in bins
    int32_t binCount;      // bins of every curve (frame size / 2)
    int32_t curveCount;    // 1 or more; the first is the print in force
    const struct ZrPrintCurve* curves;
    const int32_t* bandFirstBin;  // ZR_PLOT_BANDS + 1 entries: band b spans [b-1], [b])
    const float* bandDbfs;        // ZR_PLOT_BANDS levels of the first curve's bands
    float noiseDb;                // the overall overestimation in force, dB
    const float* bandDb;          // ZR_PLOT_BANDS band overestimations in force, dB
};

// Power spectra over time: column c holds bin k's level at dbfs[c * bins + k], dB
// relative to a full-scale sine's peak.
struct ZrSpectrogram {
    int32_t columns;
    int32_t bins;  // frame size / 2 + 1, DC to Nyquist
    const float* dbfs;
};

struct ZrCleanPlot {
    const char* title;     // input -> output
    const char* subtitle;  // the channel shown, the rule
    int32_t rate;          // Hz
    double seconds;        // the time the columns span
    struct ZrSpectrogram input, output;
    const int32_t* bandFirstBin;  // ZR_PLOT_BANDS + 1 entries, in the spectrograms' bins
    const float* removedDb;       // ZR_PLOT_BANDS: input level less output level per band
};

// ZR_PLOT_INTERFACE_VERSION of the library.
int zr_plot_interface(void);
// 0 when the picture was drawn and written; otherwise a message in `error`.
int zr_plot_print(const struct ZrPrintPlot* plot, ZrPlotWrite write, void* context, char* error,
                  size_t errorSize);
int zr_plot_clean(const struct ZrCleanPlot* plot, ZrPlotWrite write, void* context, char* error,
                  size_t errorSize);

#ifdef __cplusplus
}
#endif
