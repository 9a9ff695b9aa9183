// The pictures, drawn with cairo: the noise print's spectrum with its bands and their
// overestimation, and the spectrograms of a clean with the level removed per band.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "plot_scale.h"
#include "zirido_plot.h"

namespace {

using plot::LinearAxis;
using plot::LogAxis;
using plot::Rect;
using plot::Rgb;

// Draws two PNG pictures with cairo: a noise print's spectrum with its band overestimation, and a
// clean's two spectrograms with the level removed per band. The exported functions check the
// caller's data and pass a drawing routine to Render, which makes a Canvas, runs the routine on it
// and streams the PNG through the caller's write callback. DrawPrint and DrawClean take panel
// rectangles and axes from the plot helpers and read the arrays unchecked, so they rely on those
// entry checks. The cairo context is shared state: colour, font, line width and dash stay as the
// last call left them, and later shapes cover earlier ones.
constexpr const char* FontFamily = "DejaVu Sans";
constexpr Rgb Ink{0.13, 0.13, 0.15};       // text and frames
constexpr Rgb Muted{0.40, 0.40, 0.44};     // secondary text
constexpr Rgb Grid{0.88, 0.88, 0.90};      // grid lines
constexpr Rgb BandLine{0.78, 0.78, 0.82};  // band boundaries
constexpr Rgb Paper{1.0, 1.0, 1.0};        // the picture's background
constexpr Rgb PanelBack{0.985, 0.985, 0.99};

// Curve colours, one per print of a set; the first is the print in force.
constexpr Rgb CurveColours[] = {{0.12, 0.35, 0.70}, {0.85, 0.37, 0.01}, {0.10, 0.60, 0.32},
                                {0.58, 0.25, 0.62}, {0.80, 0.15, 0.20}, {0.45, 0.45, 0.45}};
constexpr Rgb BandLevelColour{0.05, 0.10, 0.30};
constexpr Rgb OverestimatedColour{0.80, 0.10, 0.15};
constexpr Rgb RaiseColour{0.80, 0.25, 0.20};  // overestimation above 0 dB
constexpr Rgb LowerColour{0.20, 0.45, 0.75};  // below 0 dB
constexpr Rgb RemovedColour{0.20, 0.50, 0.55};

// Which part of the text's inked width sits at the x given to Canvas::Text: its left edge, middle
// or right edge.
enum class Align { Left, Centre, Right };

// Owns one image surface and its cairo context, with helpers that work in pixels from the top
// left. The helpers are const because they change only cairo's state, not the pointers.
// Constructor failures need no check there: cairo returns objects in an error state, drawing on
// them does nothing, and WritePng reports it.
class Canvas {
public:
    Canvas(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          m_cr(cairo_create(m_surface)) {
        // A new RGB24 surface starts out black, so the whole picture is painted with the
        // background first.
        SetColour(Paper);
        cairo_paint(m_cr);
        cairo_select_font_face(m_cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    ~Canvas() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    // A copy would hold the same two pointers, and both destructors would release them.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // For paths, dashes and gradients that the helpers don't cover. The context still belongs to
    // the Canvas and must not be destroyed by the caller.
    cairo_t* Cr() const { return m_cr; }

    void SetColour(Rgb c, double alpha = 1.0) const {
        cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    }

    // Text with its baseline at y (or centred on y when `middle`).
    void Text(const std::string& text, double x, double y, double size, Align align,
              Rgb colour = Ink, bool bold = false, bool middle = false) const {
        cairo_select_font_face(m_cr, FontFamily, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(m_cr, size);
        cairo_text_extents_t e;
        cairo_text_extents(m_cr, text.c_str(), &e);
        // Placement goes by the ink, not the pen origin, so the bearing is taken off. Centred at x
        // 100 with a bearing of 1 and a width of 20, the pen starts at 89 and the ink runs from 90
        // to 110.
        double tx = align == Align::Left     ? x - e.x_bearing
                    : align == Align::Centre ? x - e.x_bearing - e.width / 2
                                             : x - e.x_bearing - e.width;
        // y_bearing is negative for ink above the baseline. For y 50, bearing -9 and height 9 the
        // baseline falls at 54.5, and the ink spans 45.5 to 54.5.
        double ty = middle ? y - e.y_bearing - e.height / 2 : y;
        SetColour(colour);
        cairo_move_to(m_cr, tx, ty);
        cairo_show_text(m_cr, text.c_str());
    }

    // Text at the size given, or smaller down to 9 points, so that it fits in `width`.
    void FittedText(const std::string& text, double x, double y, double size, double width,
                    Rgb colour, bool bold) const {
        cairo_select_font_face(m_cr, FontFamily, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(m_cr, size);
        cairo_text_extents_t e;
        cairo_text_extents(m_cr, text.c_str(), &e);
        // Text width grows about in step with the font size, so one proportional step is enough:
        // 17 points with an advance of 1000 in a width of 900 gives 15.3. At the floor of 9 points
        // the text may still run past the width.
        if (e.x_advance > width) size = std::max(9.0, size * width / e.x_advance);
        Text(text, x, y, size, Align::Left, colour, bold);
    }

    // Text turned a quarter anticlockwise, centred on (x, y): the vertical axes' titles.
    void VerticalText(const std::string& text, double x, double y, double size) const {
        // The save and restore pair keeps the shift and rotation from reaching whatever is drawn
        // next.
        cairo_save(m_cr);
        cairo_translate(m_cr, x, y);
        cairo_rotate(m_cr, -M_PI / 2);
        Text(text, 0, 0, size, Align::Centre, Ink, false, true);
        cairo_restore(m_cr);
    }

    // Strokes with whatever dash is in force, which the print's legend uses for its last entry.
    // The colour and width stay set afterwards.
    void Line(double x0, double y0, double x1, double y1, Rgb colour, double width) const {
        SetColour(colour);
        cairo_set_line_width(m_cr, width);
        cairo_move_to(m_cr, x0, y0);
        cairo_line_to(m_cr, x1, y1);
        cairo_stroke(m_cr);
    }

    void Fill(const Rect& r, Rgb colour, double alpha = 1.0) const {
        SetColour(colour, alpha);
        cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
        cairo_fill(m_cr);
    }

    // The stroke falls just outside the rectangle, so it doesn't cover the panel's edge pixels.
    // For x 80 and width 400 the path runs from 79.5 to 480.5, and the line fills pixel columns 79
    // and 480.
    void Frame(const Rect& r) const {
        SetColour(Ink);
        cairo_set_line_width(m_cr, 1.0);
        // On the pixel grid, so that the frame is one crisp pixel wide.
        cairo_rectangle(m_cr, std::floor(r.x) - 0.5, std::floor(r.y) - 0.5, std::round(r.w) + 1,
                        std::round(r.h) + 1);
        cairo_stroke(m_cr);
    }

    // Each Clip needs one Unclip, because it saves the whole cairo state. Unclip therefore also
    // brings back the colour, font, line width, join and dash that were set before the Clip.
    void Clip(const Rect& r) const {
        cairo_save(m_cr);
        cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
        cairo_clip(m_cr);
    }
    void Unclip() const { cairo_restore(m_cr); }

    // Writes the PNG; false with a message when the surface or the writer failed.
    bool WritePng(ZrPlotWrite write, void* context, std::string* error) const {
        cairo_surface_flush(m_surface);
        // A cairo context keeps its first error and ignores later drawing, so this one test covers
        // every call made since the constructor.
        if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) {
            *error = std::string("drawing failed: ") + cairo_status_to_string(cairo_status(m_cr));
            return false;
        }
        // Cairo passes a single closure pointer, so the caller's function and its context travel
        // together. The struct can live on the stack because the PNG is written before the call
        // returns.
        struct Sink {
            ZrPlotWrite write;
            void* context;
        } sink{write, context};
        // The lambda captures nothing, so that it converts to the plain function pointer cairo
        // takes. Cairo may call it several times with successive pieces of the PNG. A non-zero
        // result from the caller's function becomes a write error and ends the writing.
        auto adapter = [](void* closure, const unsigned char* data,
                          unsigned int length) -> cairo_status_t {
            auto* s = static_cast<Sink*>(closure);
            return s->write(s->context, data, length) == 0 ? CAIRO_STATUS_SUCCESS
                                                           : CAIRO_STATUS_WRITE_ERROR;
        };
        cairo_status_t status = cairo_surface_write_to_png_stream(m_surface, adapter, &sink);
        if (status != CAIRO_STATUS_SUCCESS) {
            *error = std::string("writing the picture failed: ") + cairo_status_to_string(status);
            return false;
        }
        return true;
    }

private:
    // The order of these two fields matters: members are initialised in declaration order, and the
    // context is created from the surface.
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

// The format must hold exactly one floating-point conversion. A result longer than 63 characters
// is cut.
std::string Format(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A log frequency axis along the bottom of `panel`, with its grid.
void FrequencyAxisX(const Canvas& c, const Rect& panel, const LogAxis& x, bool hertz, bool labels) {
    for (const plot::Tick& t : plot::LogTicks(x.Lo(), x.Hi())) {
        // Half a pixel is added so that a line one pixel wide fills one pixel column instead of
        // blurring over two: 123.4 becomes 123.5, which covers column 123. Ticks without a label
        // are the minor ones and get a fainter grid line and a shorter mark.
        const double px = std::round(x.ToPixel(t.value)) + 0.5;
        c.Line(px, panel.y, px, panel.Bottom(), Grid, t.label.empty() ? 0.5 : 1.0);
        c.Line(px, panel.Bottom(), px, panel.Bottom() + (t.label.empty() ? 3 : 6), Ink, 1.0);
        if (labels && !t.label.empty()) c.Text(t.label, px, panel.Bottom() + 20, 12, Align::Centre);
    }
    if (labels)
        c.Text(hertz ? "frequency (Hz)" : "frequency bin (sample rate unknown: give --rate HZ)",
               panel.x + panel.w / 2, panel.Bottom() + 42, 13, Align::Centre);
}

// A linear level axis up the left of `panel`, with its grid.
void LevelAxisY(const Canvas& c, const Rect& panel, const LinearAxis& y, int count,
                const char* format, bool grid = true) {
    for (const plot::Tick& t : plot::LinearTicks(y.Lo(), y.Hi(), count, format)) {
        const double py = std::round(y.ToPixel(t.value)) + 0.5;
        if (grid) c.Line(panel.x, py, panel.Right(), py, Grid, 1.0);
        c.Line(panel.x - 6, py, panel.x, py, Ink, 1.0);
        // A tick at exactly zero is written as "0", since a signed format such as "%+g" would give
        // "+0".
        c.Text(t.value == 0 ? "0" : t.label, panel.x - 10, py, 12, Align::Right, Ink, false, true);
    }
}

// Stands in for a NaN or infinite value, such as a running maximum that never met a finite level
// and is still minus infinity.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Expects data that zr_plot_print has accepted. Both panels share one frequency axis, so a band's
// boundaries line up in the spectrum and in the overestimation below it.
void DrawPrint(const ZrPrintPlot& p, Canvas& c) {
    const plot::PrintPanels layout = plot::PrintLayout();
    const Rect& sp = layout.spectrum;
    const Rect& ov = layout.overestimation;
    // Here the bins stop one short of half the sample rate, so the frame is twice the count: 1024
    // bins give 2048. DrawClean's spectrograms include the bin at half the rate and therefore use
    // 2 * (bins - 1).
    const int32_t frameSize = 2 * p.binCount;
    const bool hertz = p.rate > 0;
    const plot::Range fr = plot::SpectrumRange(p.rate, frameSize);
    // At 48000 Hz with 1024 bins a bin is 23.4375 Hz wide. With the rate unknown (0) the unit is
    // 1, and the axis counts bins instead.
    const double unit = hertz ? static_cast<double>(p.rate) / frameSize : 1.0;  // per bin
    const LogAxis x(fr.lo, fr.hi, sp.x, sp.Right());

    c.FittedText(p.title ? p.title : "noise print", sp.x, 30, 17, sp.w, Ink, true);
    if (p.subtitle) c.FittedText(p.subtitle, sp.x, 52, 13, sp.w, Muted, false);

    // The level range: every curve and the overestimated bands, in round 10 dB steps.
    double top = -std::numeric_limits<double>::infinity(), bottom = -top;
    // Bin 0 is left out here and in the curves, because frequency 0 has no place on a logarithmic
    // axis.
    for (int32_t i = 0; i < p.curveCount; ++i)
        for (int32_t k = 1; k < p.binCount; ++k) {
            const double v = p.curves[i].binDbfs[k];
            if (!std::isfinite(v)) continue;
            top = std::max(top, v);
            bottom = std::min(bottom, v);
        }
    for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
        const double v = p.bandDbfs[b] + p.noiseDb + p.bandDb[b];
        if (std::isfinite(v)) top = std::max(top, v);
    }
    // With levels from -97.3 to -32, the top becomes -30 plus 5 of headroom, -25, and the bottom
    // -100. The span is held between 40 and 160 dB. If no level is finite, the range is -60 to 5.
    top = std::ceil(Finite(top, 0.0) / 10.0) * 10.0 + 5.0;
    bottom = std::max(std::floor(Finite(bottom, top - 60.0) / 10.0) * 10.0, top - 160.0);
    if (top - bottom < 40) bottom = top - 40;
    // Pixel rows grow downwards, so the low end of the axis maps to the panel's bottom and the
    // high end to its top.
    const LinearAxis y(bottom, top, sp.Bottom(), sp.y);

    c.Fill(sp, PanelBack);
    LevelAxisY(c, sp, y, 8, "%g");
    FrequencyAxisX(c, sp, x, hertz, false);
    c.VerticalText("level (dBFS, as white noise of the bin's density)", 28, sp.y + sp.h / 2, 13);

    // Band boundaries through both panels, with the band numbers above the spectrum.
    auto bandLeft = [&](int b) {  // b from 0
        // A band runs from its own first bin to the next band's, so bandFirstBin holds one entry
        // more than there are bands. Clamping to the axis keeps a band that starts at bin 0 away
        // from the logarithm of zero.
        return std::max(p.bandFirstBin[b] * unit, fr.lo);
    };
    auto bandRight = [&](int b) { return std::min(p.bandFirstBin[b + 1] * unit, fr.hi); };
    for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
        const double l = x.ToPixel(bandLeft(b)), r = x.ToPixel(bandRight(b));
        // A band that is empty, or lies wholly outside the axis, ends up with no width after the
        // clamping and is skipped.
        if (r <= l) continue;
        if (b > 0) {
            const double px = std::round(l) + 0.5;
            c.Line(px, sp.y, px, sp.Bottom(), BandLine, 1.0);
            c.Line(px, ov.y, px, ov.Bottom(), BandLine, 1.0);
        }
        // A number is written only where the band is at least 11 pixels wide, so that neighbours
        // don't run into each other.
        if (r - l >= 11) c.Text(std::to_string(b + 1), (l + r) / 2, sp.y - 8, 11, Align::Centre);
    }
    c.Text("band", sp.x - 10, sp.y - 8, 11, Align::Right, Muted);

    // Bins below the axis's low end map to the left of the panel, and the clip cuts the curves
    // there.
    c.Clip(sp);
    cairo_t* cr = c.Cr();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Later curves first, so that the print in force lies on top.
    for (int32_t i = p.curveCount - 1; i >= 0; --i) {
        const float* v = p.curves[i].binDbfs;
        // The colours repeat when there are more prints than entries: index 6 takes the first
        // colour again.
        c.SetColour(CurveColours[static_cast<size_t>(i) % std::size(CurveColours)],
                    i == 0 ? 1.0 : 0.8);
        cairo_set_line_width(cr, i == 0 ? 1.4 : 1.1);
        bool pen = false;
        for (int32_t k = 1; k < p.binCount; ++k) {
            // Lifting the pen leaves a gap at a level that isn't finite, instead of a line drawn
            // straight across it.
            if (!std::isfinite(v[k])) {
                pen = false;
                continue;
            }
            const double px = x.ToPixel(k * unit), py = y.ToPixel(std::max<double>(v[k], bottom));
            pen ? cairo_line_to(cr, px, py) : cairo_move_to(cr, px, py);
            pen = true;
        }
        cairo_stroke(cr);
    }
    // Each band's level, and the level the rules take as the noise once the band's
    // overestimation is applied.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0);
        }
        c.SetColour(pass == 0 ? BandLevelColour : OverestimatedColour);
        cairo_set_line_width(cr, 2.0);
        for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
            const double l = x.ToPixel(bandLeft(b)), r = x.ToPixel(bandRight(b));
            // The second pass adds the overall and the band's own overestimation: -60 dBFS with 3
            // and 2 dB is drawn at -55. Levels under the axis are held at its bottom edge.
            const double level = p.bandDbfs[b] + (pass == 1 ? p.noiseDb + p.bandDb[b] : 0.0);
            if (r <= l || !std::isfinite(level)) continue;
            const double py = y.ToPixel(std::max(level, bottom));
            cairo_move_to(cr, l, py);
            cairo_line_to(cr, r, py);
        }
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    c.Unclip();
    c.Frame(sp);

    // The legend, in a row under the spectrum (wrapped when it is long).
    std::vector<std::pair<std::string, Rgb>> legend;
    for (int32_t i = 0; i < p.curveCount; ++i)
        legend.emplace_back(p.curves[i].label ? p.curves[i].label : "print",
                            CurveColours[static_cast<size_t>(i) % std::size(CurveColours)]);
    legend.emplace_back("band level", BandLevelColour);
    // This entry must stay last: the loop below dashes the final line by its position.
    legend.emplace_back("band level with the overestimation in force", OverestimatedColour);
    double lx = sp.x, ly = sp.Bottom() + 24;
    // Text sets its own size only when it draws, so the measuring here has to use the same 12
    // points. The face is the regular one left by the last Text call.
    cairo_set_font_size(cr, 12);
    for (size_t i = 0; i < legend.size(); ++i) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, legend[i].first.c_str(), &e);
        // A 26-pixel line sample and an 8-pixel gap come before the text, and 24 pixels follow it
        // before the next entry.
        const double width = 34 + e.x_advance + 24;
        // An entry already at the start of a row isn't moved, so one wider than the panel doesn't
        // leave an empty row above it.
        if (lx + width > sp.Right() && lx > sp.x) {
            lx = sp.x;
            ly += 20;
        }
        if (i + 1 == legend.size()) {  // the overestimated level, dashed as drawn
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0);
        }
        c.Line(lx, ly, lx + 26, ly, legend[i].second, 2.0);
        cairo_set_dash(cr, nullptr, 0, 0);
        c.Text(legend[i].first, lx + 34, ly, 12, Align::Left, Ink, false, true);
        lx += width;
    }

    // Overestimation per band: the overall setting plus the band's own.
    const LinearAxis oy(-11, 11, ov.Bottom(), ov.y);
    c.Fill(ov, PanelBack);
    LevelAxisY(c, ov, oy, 4, "%+g");
    FrequencyAxisX(c, ov, x, hertz, true);
    c.VerticalText("overestimation (dB)", 28, ov.y + ov.h / 2, 13);
    c.Clip(ov);
    const double zero = oy.ToPixel(0);
    for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
        const double l = x.ToPixel(bandLeft(b)), r = x.ToPixel(bandRight(b));
        // An overall 3 dB and a band's own -5 dB give -2, a bar below the zero line. The bar's
        // height is clamped to the axis, 11 dB either way.
        const double db = p.noiseDb + p.bandDb[b];
        if (r <= l || !std::isfinite(db)) continue;
        const double py = oy.ToPixel(std::clamp(db, -11.0, 11.0));
        // The rectangle starts at the upper of the two edges, whichever sign the value has. One
        // pixel is left free on each side, and a very narrow band still gets a bar one pixel wide.
        const Rect bar{l + 1, std::min(py, zero), std::max(r - l - 2, 1.0), std::fabs(py - zero)};
        c.Fill(bar, db >= 0 ? RaiseColour : LowerColour, 0.85);
        // Left out where the bar is too narrow for the text, or where the total would print as
        // zero.
        if (r - l >= 30 && std::fabs(db) >= 0.05)
            c.Text(Format("%+.1f", db), (l + r) / 2, db >= 0 ? py - 4 : py + 13, 10, Align::Centre,
                   Muted);
    }
    c.Line(ov.x, std::round(zero) + 0.5, ov.Right(), std::round(zero) + 0.5, Ink, 1.0);
    c.Unclip();
    c.Frame(ov);
    c.Text(Format("overall %+.1f dB", p.noiseDb) + ", plus each band's own", ov.x, ov.y - 8, 12,
           Align::Left, Muted);
}

// One spectrogram into `panel`: time across, log frequency up, a colour per level.
void DrawSpectrogram(const Canvas& c, const Rect& panel, const ZrSpectrogram& s, int32_t rate,
                     const LogAxis& fy, plot::Range levels) {
    const int w = static_cast<int>(std::lround(panel.w)),
              h = static_cast<int>(std::lround(panel.h));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards, or it may work from stale contents.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const int32_t frameSize = 2 * (s.bins - 1);
    // With 1025 bins the frame is 2048. At 48000 Hz a frequency of 1000 Hz then falls at 42.67 and
    // rounds to bin 43.
    const double binsPerHz = static_cast<double>(frameSize) / rate;
    const Rgb empty = plot::Magma(0);
    // The bins each row covers: the loudest of them shows, so that a tone stays visible
    // where a row spans many bins.
    std::vector<int32_t> first(static_cast<size_t>(h)), end(static_cast<size_t>(h));
    for (int row = 0; row < h; ++row) {
        const double hiHz = fy.FromPixel(panel.y + row), loHz = fy.FromPixel(panel.y + row + 1);
        int32_t a = static_cast<int32_t>(std::lround(loHz * binsPerHz));
        int32_t b = static_cast<int32_t>(std::lround(hiHz * binsPerHz));
        // Clamping b to at least a gives every row one bin or more. At the low end several rows
        // may share a bin, while at the high end one row may cover many. The end stored is one
        // past the last bin.
        a = std::clamp(a, 0, s.bins - 1);
        b = std::clamp(b, a, s.bins - 1);
        first[static_cast<size_t>(row)] = a;
        end[static_cast<size_t>(row)] = b + 1;
    }
    // Linear power, once per value; then per pixel column the mean over the columns under
    // it, bin by bin.
    std::vector<double> power(static_cast<size_t>(s.columns) * static_cast<size_t>(s.bins));
    for (size_t i = 0; i < power.size(); ++i) power[i] = std::pow(10.0, s.dbfs[i] / 10.0);
    std::vector<double> mean(static_cast<size_t>(s.bins));
    for (int col = 0; col < w; ++col) {
        // With 3000 columns on 1000 pixels, pixel 5 averages columns 15 to 17. With 300 columns it
        // shows column 1 alone, as c1 is at least c0 + 1. With no columns both are 0, nothing is
        // averaged and the pixel gets the empty colour. The 64-bit product keeps long recordings
        // from overflowing.
        const int32_t c0 = static_cast<int32_t>(static_cast<int64_t>(col) * s.columns / w);
        const int32_t c1 = std::min<int32_t>(
            s.columns,
            std::max<int32_t>(c0 + 1,
                              static_cast<int32_t>(static_cast<int64_t>(col + 1) * s.columns / w)));
        std::fill(mean.begin(), mean.end(), 0.0);
        // The mean is taken over power, not decibels: 0 dB and -20 dB average to 0.505, about -3
        // dB, where a mean of the decibels would give -10.
        for (int32_t t = c0; t < c1; ++t)
            for (size_t k = 0; k < mean.size(); ++k)
                mean[k] += power[static_cast<size_t>(t) * mean.size() + k] / (c1 - c0);
        for (int row = 0; row < h; ++row) {
            double loudest = 0;
            for (int32_t k = first[static_cast<size_t>(row)]; k < end[static_cast<size_t>(row)];
                 ++k)
                loudest = std::max(loudest, mean[static_cast<size_t>(k)]);
            const Rgb colour = c1 > c0 ? plot::Magma((10.0 * std::log10(loudest) - levels.lo) /
                                                     (levels.hi - levels.lo))
                                       : empty;
            unsigned char* px = data + row * stride + col * 4;
            // RGB24 holds each pixel as a native 32-bit integer with red in bits 16 to 23 and blue
            // lowest. Building the integer and copying it whole gives the right order on either
            // endianness.
            const uint32_t v = (static_cast<uint32_t>(std::lround(colour.r * 255)) << 16) |
                               (static_cast<uint32_t>(std::lround(colour.g * 255)) << 8) |
                               static_cast<uint32_t>(std::lround(colour.b * 255));
            std::memcpy(px, &v, sizeof v);
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(c.Cr(), image, panel.x, panel.y);
    cairo_paint(c.Cr());
    // The context keeps its own reference while the image is its source, so this gives up only the
    // one held here.
    cairo_surface_destroy(image);
}

// Expects data that zr_plot_clean has accepted. Input and output share the frequency axis, the
// time axis and the colour range, so the two spectrograms can be compared by eye.
void DrawClean(const ZrCleanPlot& p, Canvas& c) {
    const plot::CleanPanels layout = plot::CleanLayout();
    const int32_t frameSize = 2 * (p.input.bins - 1);
    const plot::Range fr = plot::SpectrumRange(p.rate, frameSize);

    const double width = layout.colourBar.Right() - layout.input.x;
    c.FittedText(p.title ? p.title : "clean", layout.input.x, 30, 17, width, Ink, true);
    if (p.subtitle) c.FittedText(p.subtitle, layout.input.x, 54, 13, width, Muted, false);

    // The loudest level of both spectrograms sets one range, so the same colour means the same
    // level in each.
    double loudest = -std::numeric_limits<double>::infinity();
    for (const ZrSpectrogram* s : {&p.input, &p.output})
        for (size_t i = 0; i < static_cast<size_t>(s->columns) * static_cast<size_t>(s->bins); ++i)
            if (std::isfinite(s->dbfs[i])) loudest = std::max<double>(loudest, s->dbfs[i]);
    const plot::Range levels = plot::ColourRange(loudest);

    // The lower limit keeps the time axis from having no length when the clean lasts 0 seconds.
    const LinearAxis time(0, std::max(p.seconds, 1e-3), layout.input.x, layout.input.Right());
    const std::pair<const ZrSpectrogram*, const char*> panels[] = {{&p.input, "input"},
                                                                   {&p.output, "output"}};
    for (int i = 0; i < 2; ++i) {
        const Rect& r = i == 0 ? layout.input : layout.output;
        const LogAxis fy(fr.lo, fr.hi, r.Bottom(), r.y);
        DrawSpectrogram(c, r, *panels[i].first, p.rate, fy, levels);
        for (const plot::Tick& t : plot::LogTicks(fr.lo, fr.hi)) {
            const double py = std::round(fy.ToPixel(t.value)) + 0.5;
            c.Line(r.x - (t.label.empty() ? 3 : 6), py, r.x, py, Ink, 1.0);
            if (!t.label.empty()) c.Text(t.label, r.x - 10, py, 12, Align::Right, Ink, false, true);
        }
        for (const plot::Tick& t : plot::LinearTicks(time.Lo(), time.Hi(), 10)) {
            const double px = std::round(time.ToPixel(t.value)) + 0.5;
            c.Line(px, r.Bottom(), px, r.Bottom() + 6, Ink, 1.0);
            // Both panels get time ticks, but only the lower one gets the numbers, since the axis
            // is the same.
            if (i == 1) c.Text(t.label, px, r.Bottom() + 20, 12, Align::Centre);
        }
        c.Frame(r);
        // The panel's name on a dark label in its corner.
        const Rect tag{r.x + 8, r.y + 8, 64, 22};
        c.Fill(tag, Paper, 0.85);
        c.Text(panels[i].second, tag.x + tag.w / 2, tag.y + tag.h / 2, 13, Align::Centre, Ink, true,
               true);
        c.VerticalText("frequency (Hz)", 28, r.y + r.h / 2, 13);
    }
    c.Text("time (s)", layout.output.x + layout.output.w / 2, layout.output.Bottom() + 42, 13,
           Align::Centre);

    // The colour bar, loud at the top.
    const Rect& bar = layout.colourBar;
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, bar.Bottom(), 0, bar.y);
    // Cairo blends linearly between stops, so 33 of them follow the colour map's curve closely.
    // Offset 0 is at the bar's bottom, matching the level axis drawn beside it.
    for (int i = 0; i <= 32; ++i) {
        const Rgb col = plot::Magma(i / 32.0);
        cairo_pattern_add_color_stop_rgb(ramp, i / 32.0, col.r, col.g, col.b);
    }
    cairo_rectangle(c.Cr(), bar.x, bar.y, bar.w, bar.h);
    cairo_set_source(c.Cr(), ramp);
    cairo_fill(c.Cr());
    cairo_pattern_destroy(ramp);
    c.Frame(bar);
    const LinearAxis by(levels.lo, levels.hi, bar.Bottom(), bar.y);
    for (const plot::Tick& t : plot::LinearTicks(levels.lo, levels.hi, 10)) {
        const double py = std::round(by.ToPixel(t.value)) + 0.5;
        c.Line(bar.Right(), py, bar.Right() + 5, py, Ink, 1.0);
        c.Text(t.label, bar.Right() + 9, py, 12, Align::Left, Ink, false, true);
    }
    c.Text("dBFS", bar.x + bar.w / 2, bar.y - 10, 12, Align::Centre);

    // The level removed per band, in dB: the input's power in the band over the output's.
    const Rect& rm = layout.removed;
    // Starting from 10 and, below, from 0 keeps zero on the axis and its height at 10 dB or more,
    // even when no band has a finite value. Values from -3 to 34.2 give an axis from -5 to 40, and
    // the top never exceeds 200.
    double most = 10;
    for (int b = 0; b < ZR_PLOT_BANDS; ++b)
        if (std::isfinite(p.removedDb[b])) most = std::max<double>(most, p.removedDb[b]);
    double least = 0;
    for (int b = 0; b < ZR_PLOT_BANDS; ++b)
        if (std::isfinite(p.removedDb[b])) least = std::min<double>(least, p.removedDb[b]);
    const double hi = std::ceil(most / 10.0) * 10.0;
    const double lo = least < 0 ? std::floor(least / 5.0) * 5.0 : 0.0;
    const LinearAxis ry(lo, std::min(hi, 200.0), rm.Bottom(), rm.y);
    c.Text("level removed per band (input less output, over the whole file)", rm.x, rm.y - 12, 13,
           Align::Left, Ink, true);
    c.Fill(rm, PanelBack);
    LevelAxisY(c, rm, ry, 5, "%g");
    c.VerticalText("removed (dB)", 28, rm.y + rm.h / 2, 13);
    // The bands get equal slots here, unlike the print's panels, where their width follows the
    // frequency axis.
    const double slot = rm.w / ZR_PLOT_BANDS;
    const double zero = ry.ToPixel(0);
    c.Clip(rm);
    for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
        const double db = p.removedDb[b];
        const double l = rm.x + slot * b;
        // NaN gets no bar, only a "-" below. An infinite value passes on and is clamped to the end
        // of the axis.
        if (std::isnan(db)) continue;
        const double py = ry.ToPixel(std::clamp(db, ry.Lo(), ry.Hi()));
        c.Fill({l + 5, std::min(py, zero), slot - 10, std::fabs(zero - py)}, RemovedColour, 0.9);
    }
    c.Unclip();
    // A second loop, run after the clip is lifted, because the band numbers and frequencies lie
    // under the panel.
    for (int b = 0; b < ZR_PLOT_BANDS; ++b) {
        const double db = p.removedDb[b];
        const double l = rm.x + slot * b;
        const std::string value = std::isnan(db)   ? "-"
                                  : std::isinf(db) ? (db > 0 ? "all" : "-all")
                                                   : Format("%.1f", db);
        const double py = std::isfinite(db) ? ry.ToPixel(std::clamp(db, ry.Lo(), ry.Hi())) : rm.y;
        // The value stands just above the bar's end, but its baseline stays at least 11 pixels
        // below the panel's top, so a full-height bar keeps its figure inside.
        c.Text(value, l + slot / 2, std::max(py - 4, rm.y + 11), 10, Align::Centre, Ink);
        c.Text(std::to_string(b + 1), l + slot / 2, rm.Bottom() + 16, 11, Align::Centre);
        const double edge = p.bandFirstBin[b] * static_cast<double>(p.rate) / frameSize;
        c.Text(plot::ShortNumber(edge), l + slot / 2, rm.Bottom() + 30, 9, Align::Centre, Muted);
    }
    c.Line(rm.x, std::round(zero) + 0.5, rm.Right(), std::round(zero) + 0.5, Ink, 1.0);
    c.Frame(rm);
    c.Text("band, and the frequency (Hz) where it starts", rm.x + rm.w / 2, rm.Bottom() + 50, 13,
           Align::Centre);
}

// Does nothing without a buffer. Longer text is cut to fit with its terminating zero, and the "%s"
// keeps a percent sign in the message from being read as a format.
void SetError(char* error, size_t size, const std::string& text) {
    if (!error || size == 0) return;
    std::snprintf(error, size, "%s", text.c_str());
}

// Draws a picture of the given size and hands it to `write` as PNG: 0, or 1 with the
// reason in `error`.
template <class Draw>
int Render(int width, int height, Draw draw, ZrPlotWrite write, void* context, char* error,
           size_t errorSize) {
    // The callers are C functions, so a standard exception, such as a failed allocation in
    // DrawSpectrogram, is turned into a message and a result of 1. The canvas is released on each
    // path.
    try {
        Canvas canvas(width, height);
        draw(canvas);
        std::string message;
        if (!canvas.WritePng(write, context, &message)) {
            SetError(error, errorSize, message);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        SetError(error, errorSize, e.what());
        return 1;
    }
}

// Reads one entry more than there are bands. The edges must not decrease and must lie within 0 to
// bins, so the last may be one past the final bin. Equal neighbours are allowed and mean an empty
// band.
bool SoundBands(const int32_t* first, int32_t bins) {
    if (!first) return false;
    for (int b = 0; b < ZR_PLOT_BANDS; ++b)
        if (first[b] < 0 || first[b + 1] < first[b] || first[b + 1] > bins) return false;
    return true;
}

}  // namespace

extern "C" {

// The number is fixed when this library is built, so a caller can compare it with the one in its
// own header before using the structs.
__attribute__((visibility("default"))) int zr_plot_interface(void) {
    return ZR_PLOT_INTERFACE_VERSION;
}

__attribute__((visibility("default"))) int zr_plot_print(const ZrPrintPlot* p, ZrPlotWrite write,
                                                         void* context, char* error,
                                                         size_t errorSize) {
    // A rate of 0 is accepted and means unknown. The title, the subtitle and the curve labels may
    // be null, and DrawPrint handles each of them.
    if (!p || !write || p->binCount < 2 || p->curveCount < 1 || !p->curves || !p->bandDbfs ||
        !p->bandDb || !SoundBands(p->bandFirstBin, p->binCount) || p->rate < 0) {
        SetError(error, errorSize, "the print's picture was asked for with incomplete data");
        return 1;
    }
    for (int32_t i = 0; i < p->curveCount; ++i)
        if (!p->curves[i].binDbfs) {
            SetError(error, errorSize, "a print's picture curve has no levels");
            return 1;
        }
    return Render(
        plot::PrintWidth, plot::PrintHeight, [p](Canvas& canvas) { DrawPrint(*p, canvas); }, write,
        context, error, errorSize);
}

__attribute__((visibility("default"))) int zr_plot_clean(const ZrCleanPlot* p, ZrPlotWrite write,
                                                         void* context, char* error,
                                                         size_t errorSize) {
    // At least 513 bins means a frame of 1024 or more. A spectrogram without columns may have null
    // levels, since none are read.
    auto sound = [](const ZrSpectrogram& s) {
        return s.columns >= 0 && s.bins >= 513 && (s.columns == 0 || s.dbfs);
    };
    // The rate must be known here, because bins are converted to hertz by dividing by it. The
    // column counts of input and output may differ, but the bins must agree, as one frame size
    // serves both.
    if (!p || !write || p->rate <= 0 || !sound(p->input) || !sound(p->output) ||
        p->input.bins != p->output.bins || !p->removedDb ||
        !SoundBands(p->bandFirstBin, p->input.bins)) {
        SetError(error, errorSize, "the clean's picture was asked for with incomplete data");
        return 1;
    }
    return Render(
        plot::CleanWidth, plot::CleanHeight, [p](Canvas& canvas) { DrawClean(*p, canvas); }, write,
        context, error, errorSize);
}

}  // extern "C"
