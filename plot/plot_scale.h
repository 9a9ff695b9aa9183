// The geometry of the pictures, apart from the drawing: panel places, the axes that map
// frequency, time and level to pixels, their ticks, and the colour map. Kept free of
// cairo so that tests can map a pixel of a written picture back to what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plot {

struct Rect {
    double x, y, w, h;
    double Right() const { return x + w; }
    double Bottom() const { return y + h; }
};

// The print's picture: the spectrum above, the overestimation per band below.
inline constexpr int PrintWidth = 1200;
inline constexpr int PrintHeight = 780;
struct PrintPanels {
    Rect spectrum;
    Rect overestimation;
};
PrintPanels PrintLayout();

// The clean's picture: the input's and the output's spectrograms, one above the other
// with a colour bar beside them, and the level removed per band below.
inline constexpr int CleanWidth = 1200;
inline constexpr int CleanHeight = 1040;
struct CleanPanels {
    Rect input, output, colourBar, removed;
};
CleanPanels CleanLayout();

// Maps [lo, hi] onto pixels [p0, p1] (p1 < p0 for an axis that rises up the picture).
class LogAxis {
public:
    LogAxis(double lo, double hi, double p0, double p1);
    double ToPixel(double v) const;
    double FromPixel(double p) const;
    double Lo() const { return m_lo; }
    double Hi() const { return m_hi; }

private:
    double m_lo, m_hi, m_p0, m_p1, m_logLo, m_span;
};

class LinearAxis {
public:
    LinearAxis(double lo, double hi, double p0, double p1);
    double ToPixel(double v) const;
    double FromPixel(double p) const;
    double Lo() const { return m_lo; }
    double Hi() const { return m_hi; }

private:
    double m_lo, m_hi, m_p0, m_p1;
};

// The frequencies a spectrum of a frame of `frameSize` values spans on a log axis: the
// first bin above DC to Nyquist, in Hz; in bins when the rate is unknown (0).
struct Range {
    double lo, hi;
};
Range SpectrumRange(int32_t rate, int32_t frameSize);

// The frame size of the spectrograms at a rate: about a tenth of a second, which parts
// mains hum's harmonics and still follows notes; 1024 to 16384.
int32_t SpectrogramFrameSize(int32_t rate);

struct Tick {
    double value;
    std::string label;  // empty for a minor tick
};
// 1, 2, 5 times the powers of ten within [lo, hi], labelled ("50", "1k", "2.5k"), and
// minor ticks at the other whole multiples.
std::vector<Tick> LogTicks(double lo, double hi);
// Round steps (1, 2 or 5 times a power of ten) giving about `count` ticks over [lo, hi].
std::vector<Tick> LinearTicks(double lo, double hi, int count, const char* format = "%g");

// "20", "500", "1k", "2.5k", "20k": a frequency in Hz or a bin number, short.
std::string ShortNumber(double v);

struct Rgb {
    double r, g, b;
};
// The perceptually even "magma" colour map (black through purple and orange to pale
// yellow) at t in [0, 1], from a polynomial fit of its table.
Rgb Magma(double t);

// The level range of the spectrograms' colour scale, for the loudest level shown: a
// 100 dB span whose top is that level rounded up to 10 dB.
Range ColourRange(double loudestDbfs);

}  // namespace plot
