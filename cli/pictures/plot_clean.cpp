// The clean's picture: the first stream's spectrograms and the level removed per band.
#include "pictures/plot_clean.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "print/noise_print.h"
#include "pictures/plot_library.h"
#include "rules/rule_table.h"
#include "graph/run_report.h"

// Draw hands its band arrays to the library as bare pointers without a length, so the two counts
// have to agree at compile time.
static_assert(ZR_PLOT_BANDS == BarkBandCount, "the picture library draws the noise print's bands");

// Split or interleaved, the first value of each frame of the first stream is channel 1.
CleanPicture::CleanPicture(const StreamFormat& streamFormat, int fileChannels)
    : m_fileChannels(fileChannels),
      m_rate(streamFormat.rate),
      m_input(streamFormat, 0),
      m_output(streamFormat, 0) {}

CleanPicture::~CleanPicture() = default;

// The callbacks hold a pointer to this object, so it must outlive their use. The producer side
// counts frames and needs converting: 1000 frames of two 16-bit channels are 4000 bytes. The
// consumer side counts bytes and may stop inside a value, which Spectrogram::Add carries over to
// its next call.
StreamJob CleanPicture::Watch(const StreamJob& job) {
    const auto bytesPerFrame = static_cast<size_t>(job.format.BytesPerFrame());
    return m_taps.Tap(
        job,
        [this, bytesPerFrame](const void* values, int64_t frames) {
            m_input.Add(static_cast<const uint8_t*>(values),
                        static_cast<size_t>(frames) * bytesPerFrame);
        },
        [this](const uint8_t* bytes, size_t count) { m_output.Add(bytes, count); });
}

void CleanPicture::Draw(const std::string& path, const std::string& title,
                        const std::string& note) {
    // Finishing comes first because it pushes the last, partly filled column and transforms a
    // stream shorter than one frame. Draw is meant for one call after the samples have passed: a
    // second would add such a short stream's frame again.
    m_input.Finish();
    m_output.Finish();
    const std::vector<float> in = m_input.Dbfs(), out = m_output.Dbfs();
    // Positive values mean power was lowered: 100 in and 1 out give 20 dB. A band silent only in
    // the output gives infinity, one silent in both gives NaN, and both reach the plot as they
    // are.
    const std::vector<double> removed = RemovedPerBand(m_input, m_output);
    float removedDb[BarkBandCount];
    int32_t firstBin[BarkBandCount + 1];
    for (int b = 1; b <= BarkBandCount; ++b) {
        removedDb[b - 1] = static_cast<float>(removed[static_cast<size_t>(b - 1)]);
        int32_t first = 0, end = 0;
        // The same bin count as in RemovedPerBand, so each level belongs to the edges drawn for
        // it.
        NoisePrint::BandBins(b, m_input.FrameSize() / 2, first, end);
        firstBin[b - 1] = first;
        if (b == BarkBandCount) firstBin[BarkBandCount] = end;
    }
    std::string subtitle =
        (m_fileChannels > 1 ? "channel 1 of " + std::to_string(m_fileChannels) + " shown; "
                            : std::string()) +
        note;
    // The plot only borrows pointers; the strings, vectors and arrays above must live until
    // DrawClean returns.
    ZrCleanPlot plot{};
    plot.title = title.c_str();
    plot.subtitle = subtitle.c_str();
    plot.rate = m_rate;
    plot.seconds = static_cast<double>(m_input.FramesSeen()) / m_rate;
    // The output may fall a column short of the input (a pipe closed early); each panel
    // spans its own columns over the same time.
    plot.input = {m_input.Columns(), m_input.Bins(), in.data()};
    plot.output = {m_output.Columns(), m_output.Bins(), out.data()};
    plot.bandFirstBin = firstBin;
    plot.removedDb = removedDb;
    PlotLibrary::Get().DrawClean(plot, path);
}

std::string PictureTitle(const std::string& input, const std::string& output) {
    return (input == "-" ? std::string("standard input") : input) + " -> " +
           (output == "-" ? std::string("standard output") : output);
}

std::string PictureNote(RestorationFilter& filter, std::optional<double> reduceMaxDb) {
    RunReport report;
    DescribeFilter(filter, report);
    std::string note = "rule " + std::to_string(report.rule);
    // A rule number outside the table is shown without a label instead of indexing past its end.
    if (report.rule >= 0 && report.rule < RuleCount)
        note += std::string(" \"") + RuleTable[report.rule].label + "\"";
    for (const std::string& s : report.settings) note += ", " + s;
    if (reduceMaxDb) {
        char limit[48];
        std::snprintf(limit, sizeof limit, ", lowers at most %g dB", *reduceMaxDb);
        note += limit;
    }
    if (report.keepNoise) note += "; the output is what the rule removed";
    return note;
}
