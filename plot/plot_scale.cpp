/*
 * Computes where the panels of the two pictures lie and how values become pixels, tick labels and
 * colours, without drawing anything. The layouts return fixed rectangles in pixels; an axis
 * converts both ways by interpolating between its two ends, LogAxis on the logarithm of the value.
 * The tick functions return values in an axis's own units, to be placed with ToPixel. No state is
 * shared between calls. The axes check nothing, so their two values and their two pixels must
 * differ.
 */
#include "plot_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plot {

PrintPanels PrintLayout() {
    // Left margin for the level labels and the axis title; band numbers above the spectrum.
    const double left = 90, right = PrintWidth - 40, width = right - left;
    // The spectrum ends at 96 + 430 = 526, which leaves 92 pixels before the lower panel at 618.
    return {{left, 96, width, 430}, {left, 618, width, 110}};
}

CleanPanels CleanLayout() {
    const double left = 90, width = 960;
    // The colour bar's 620 runs from the top of the input panel to the bottom of the output panel
    // (404 + 300 - 84), so it must change with them.
    return {{left, 84, width, 300},
            {left, 404, width, 300},
            {left + width + 30, 84, 22, 620},
            {left, 800, width, 160}};
}

// Both ends must be above zero for their logarithms to be finite.
LogAxis::LogAxis(double lo, double hi, double p0, double p1)
    : m_lo(lo),
      m_hi(hi),
      m_p0(p0),
      m_p1(p1),
      m_logLo(std::log(lo)),
      m_span(std::log(hi) - std::log(lo)) {}

double LogAxis::ToPixel(double v) const {
    // On an axis from 10 to 1000, 100 lands halfway between the two pixels.
    return m_p0 + (std::log(v) - m_logLo) / m_span * (m_p1 - m_p0);
}

double LogAxis::FromPixel(double p) const {
    return std::exp(m_logLo + (p - m_p0) / (m_p1 - m_p0) * m_span);
}

LinearAxis::LinearAxis(double lo, double hi, double p0, double p1)
    : m_lo(lo), m_hi(hi), m_p0(p0), m_p1(p1) {}

double LinearAxis::ToPixel(double v) const {
    return m_p0 + (v - m_lo) / (m_hi - m_lo) * (m_p1 - m_p0);
}

double LinearAxis::FromPixel(double p) const {
    return m_lo + (p - m_p0) / (m_p1 - m_p0) * (m_hi - m_lo);
}

Range SpectrumRange(int32_t rate, int32_t frameSize) {
    // At 48000 Hz and 4096 values the range is 11.71875 to 24000; at rate 0 it is bins 1 to 2048.
    const double unit = rate > 0 ? static_cast<double>(rate) / frameSize : 1.0;
    return {unit, unit * (frameSize / 2)};
}

int32_t SpectrogramFrameSize(int32_t rate) {
    // At 44100 Hz the limit is 4410, so the size doubles to 4096 and stops, as 8192 would exceed
    // it.
    int32_t n = 1024;
    while (n < 16384 && 2 * n <= rate / 10) n *= 2;
    return n;
}

std::string ShortNumber(double v) {
    char buf[32];
    if (std::fabs(v) >= 1000)
        std::snprintf(buf, sizeof buf, "%gk", std::round(v / 100.0) / 10.0);
    else if (std::fabs(v) >= 10)
        std::snprintf(buf, sizeof buf, "%g", std::round(v));
    else
        std::snprintf(buf, sizeof buf, "%g", std::round(v * 100.0) / 100.0);
    return buf;
}

std::vector<Tick> LogTicks(double lo, double hi) {
    std::vector<Tick> ticks;
    // Written as negations so that NaN ends are refused too.
    if (!(lo > 0) || !(hi > lo)) return ticks;
    const int first = static_cast<int>(std::floor(std::log10(lo)));
    const int last = static_cast<int>(std::ceil(std::log10(hi)));
    // A little slack, so that an end that is itself a tick value keeps its tick.
    const double from = lo * (1 - 1e-9), to = hi * (1 + 1e-9);
    for (int d = first; d <= last; ++d) {
        const double decade = std::pow(10.0, d);
        // Stops at 9 because ten times this decade is the first tick of the next one; no value
        // appears twice.
        for (int m = 1; m <= 9; ++m) {
            const double v = m * decade;
            if (v < from || v > to) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            ticks.push_back({v, major ? ShortNumber(v) : std::string()});
        }
    }
    return ticks;
}

std::vector<Tick> LinearTicks(double lo, double hi, int count, const char* format) {
    std::vector<Tick> ticks;
    if (!(hi > lo) || count < 1) return ticks;
    const double raw = (hi - lo) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The first round step not much below the even one: 5 for 5.5, but 1 for 0.68.
    double step = power;
    // The factor 10 is there for a raw step such as 0.68, where 0.5 falls just short of 0.51.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= 0.75 * raw) {
            step = m * power;
            break;
        }
    const double eps = step * 1e-9;
    // Starts at the first multiple of the step inside the range: with lo -7 and step 5, ceil(-1.4)
    // gives -5.
    for (double v = std::ceil((lo - eps) / step) * step; v <= hi + eps; v += step) {
        const double shown = std::fabs(v) < eps ? 0.0 : v;  // no "-0"
        char buf[32];
        std::snprintf(buf, sizeof buf, format, shown);
        ticks.push_back({shown, buf});
    }
    return ticks;
}

Rgb Magma(double t) {
    // Sixth-degree least-squares fit of the 256-entry table, in Horner form.
    static constexpr double c[7][3] = {
        {-0.002136485053939582, -0.000749655052795221, -0.005386127855323933},
        {0.2516605407371642, 0.6775232436837668, 2.494026599312351},
        {8.353717279216625, -3.577719514958484, 0.3144679030132573},
        {-27.66873308576866, 14.26473078096533, -13.64921318813922},
        {52.17613981234068, -27.94360607168351, 12.94416944238394},
        {-50.76852536473588, 29.04658282127291, 4.23415299384598},
        {18.65570506591883, -11.48977351997711, -5.601961508734096}};
    // NaN and both infinities take the darkest colour; the fit holds only within [0, 1].
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
    double rgb[3];
    for (int k = 0; k < 3; ++k) {
        double v = c[6][k];
        for (int i = 5; i >= 0; --i) v = c[i][k] + t * v;
        // The fit strays slightly outside the valid range, for instance to -0.002 red at t = 0.
        rgb[k] = std::clamp(v, 0.0, 1.0);
    }
    return {rgb[0], rgb[1], rgb[2]};
}

Range ColourRange(double loudestDbfs) {
    // A loudest level of -23 gives -120 to -20; silence at minus infinity gives -200 to -100.
    const double top = std::isfinite(loudestDbfs) ? std::ceil(loudestDbfs / 10.0) * 10.0 : -100.0;
    return {top - 100.0, top};
}

}  // namespace plot
