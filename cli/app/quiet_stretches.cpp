// Finding a file's noise alone frame by frame: the frames whose every band lies near that
// band's floor, cut, windowed and transformed as the filter's capture does, so that their
// mean is the print the filter would have made of them.
#include "app/quiet_stretches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/spectral_frame.h"
#include "common/cli_error.h"
#include "common/print_levels.h"
#include "common/time_text.h"
#include "files/audio_reader.h"
#include "print/noise_print.h"
#include "signal/real_fft.h"
#include "signal/spectrum_loops.h"
#include "signal/window_tables.h"

namespace {

// The filter's frames over a range of a file: each stream's values (a channel's, or the
// interleaved file's) cut every `hop` values from the range's start, whole frames only.
class FrameWalk {
public:
    FrameWalk(const std::string& path, int64_t from, int64_t to, const FrameCut& cut)
        : m_reader(path), m_from(from), m_to(to), m_cut(cut) {
        const AudioInfo& info = m_reader.Info();
        m_channels = info.channels;
        m_streams = cut.split ? info.channels : 1;
        m_buffers.resize(static_cast<size_t>(m_streams));
    }
    int Streams() const { return m_streams; }
    int64_t FramesRead() const { return m_read; }

    // Calls `frame(index, values)` with each stream's frameSize values, in order.
    template <class Frame>
    void Run(Frame&& frame) {
        const AudioInfo& info = m_reader.Info();
        const bool pcm16 = info.kind == SampleKind::Pcm16;
        const int64_t chunk = 16384;
        const auto width = static_cast<size_t>(m_channels);
        std::vector<uint8_t> bytes(static_cast<size_t>(chunk) * width * (pcm16 ? 2 : 4));
        std::vector<const float*> starts(static_cast<size_t>(m_streams));
        if (m_from > 0) m_reader.Seek(m_from);
        int64_t next = 0;      // the next frame
        int64_t bufferAt = 0;  // the stream value that each buffer's first value is
        const size_t n = static_cast<size_t>(m_cut.frameSize);
        for (int64_t at = m_from; at < m_to;) {
            const int64_t want = std::min(chunk, m_to - at);
            const int64_t got = m_reader.Read(bytes.data(), want);
            if (got <= 0) break;
            m_read += got;
            at += got;
            const size_t values = static_cast<size_t>(got) * width;
            for (size_t i = 0; i < values; ++i) {
                float v = 0;
                if (pcm16) {
                    int16_t s = 0;
                    std::memcpy(&s, bytes.data() + 2 * i, 2);
                    v = static_cast<float>(s) * (1.0f / 32768.0f);  // as the filter takes it
                } else {
                    std::memcpy(&v, bytes.data() + 4 * i, 4);  // made finite by the reader
                }
                m_buffers[m_cut.split ? i % width : 0].push_back(v);
            }
            for (;;) {
                const int64_t start = next * m_cut.hop - bufferAt;
                if (static_cast<size_t>(start) + n > m_buffers[0].size()) break;
                for (size_t s = 0; s < starts.size(); ++s) starts[s] = m_buffers[s].data() + start;
                frame(next, starts.data());
                ++next;
            }
            // What no later frame reaches is let go.
            const int64_t keepFrom = next * m_cut.hop - bufferAt;
            for (auto& b : m_buffers) b.erase(b.begin(), b.begin() + keepFrom);
            bufferAt += keepFrom;
            if (got < want) break;
        }
    }

private:
    AudioReader m_reader;
    int64_t m_from, m_to;
    FrameCut m_cut;
    int m_channels = 1, m_streams = 1;
    int64_t m_read = 0;
    std::vector<std::vector<float>> m_buffers;
};

// One frame's power spectrum as the engine makes it in capture mode.
class FramePower {
public:
    explicit FramePower(const FrameCut& cut) : m_n(cut.frameSize) {
        int order = 0;
        while ((1 << order) < m_n) ++order;
        m_fft = RealFft::ForOrder(order);
        if (!m_fft) ProcessingError("cannot prepare the transform of a frame of the print");
        const float* table = WindowTableFor(cut.window);
        if (!table) table = WindowTableFor(static_cast<int>(DefaultWindowType));
        m_window.assign(static_cast<size_t>(m_n), 0.0f);
        for (int32_t d = 0; d < m_n; ++d) m_window[d] = FrameWindowValue(table, m_n, d);
        m_frame.size = m_n;
        m_frame.order = order;
        m_frame.samples.assign(static_cast<size_t>(m_n), 0.0f);
        m_frame.power.assign(static_cast<size_t>(m_n / 2 + 1), 0.0f);
        m_frame.phase.assign(static_cast<size_t>(m_n / 2), 0.0f);
        m_scratch.assign(static_cast<size_t>(RealFft::ScratchLength(m_n)), 0.0f);
    }
    // Null for a frame of digital silence, which the capture neither adds nor counts.
    const float* Of(const float* in) {
        if (std::all_of(in, in + m_n, [](float v) { return v == 0.0f; })) return nullptr;
        CutFrame(in, m_window.data(), m_frame.samples.data(), m_n);
        m_fft->Forward(m_frame.samples.data(), m_scratch.data());
        AnalyseSpectrum(m_frame);
        return m_frame.power.data();
    }

private:
    int32_t m_n;
    const RealFft* m_fft = nullptr;
    FloatBuffer m_window, m_scratch;
    SpectralFrame m_frame;
};

}  // namespace

int64_t QuietStretches::UsedFrames() const {
    int64_t used = 0;
    for (const FrameRange& r : stretches) used += r.to - r.from;
    return used;
}

QuietStretches FindQuietStretches(const std::string& path, int64_t from, int64_t to,
                                  const FrameCut& cut, bool clock) {
    QuietStretches q;
    int64_t fileFrames = 0;
    {
        AudioReader probe(path);
        q.rate = probe.Info().rate;
        q.channels = probe.Info().channels;
        fileFrames = probe.Info().frames;
    }
    q.searchedFrom = from;
    q.searchedTo = to < 0 ? fileFrames : std::min(to, fileFrames);
    const int32_t bins = cut.frameSize / 2;
    const int valuesPerFrame = cut.split ? 1 : q.channels;
    auto t = [&](int64_t frames) {
        return FormatTime(static_cast<double>(frames) / q.rate, clock);
    };
    const std::string where =
        q.searchedFrom == 0 && q.searchedTo == fileFrames
            ? InputName(path)
            : InputName(path) + " from " + t(q.searchedFrom) + " to " + t(q.searchedTo);
    const std::string cannot = "cannot take a noise print automatically from " + where + ": ";
    const std::string instead =
        "; take the print from a passage of noise alone instead ('zirido capture FILE --start "
        "S --end S'), or from a recording of the room's own sound";
    // The least noise alone, in file time: as many frames, a hop apart.
    const int64_t leastValues = (QuietLeastFrames - 1) * cut.hop + cut.frameSize;
    const std::string least = t((leastValues + valuesPerFrame - 1) / valuesPerFrame);

    // First pass: each frame's power per band, over the streams.
    int32_t first[BarkBandCount], end[BarkBandCount];
    for (int b = 0; b < BarkBandCount; ++b) NoisePrint::BandBins(b + 1, bins, first[b], end[b]);
    std::vector<std::array<float, BarkBandCount>> bands;
    std::vector<char> sound;  // the frame holds no stream of digital silence
    FramePower power(cut);
    {
        FrameWalk walk(path, q.searchedFrom, q.searchedTo, cut);
        walk.Run([&](int64_t, const float* const* streams) {
            std::array<float, BarkBandCount> sum{};
            bool silent = false;
            for (int s = 0; s < walk.Streams() && !silent; ++s) {
                const float* p = power.Of(streams[s]);
                if (!p) {
                    silent = true;
                    break;
                }
                for (int b = 0; b < BarkBandCount; ++b)
                    for (int32_t k = first[b]; k < end[b]; ++k) sum[b] += p[k];
            }
            bands.push_back(sum);
            sound.push_back(!silent);
        });
        q.framesRead = walk.FramesRead();
    }
    q.framesSeen = static_cast<int64_t>(bands.size());
    if (q.framesSeen < QuietLeastFrames)
        ProcessingError(cannot + "it lasts " + t(q.framesRead) + ", and a print needs at least " +
                        least + " of noise alone" + instead);

    // Each band's floor and how far above it the noise reaches.
    std::array<double, BarkBandCount> limit{};
    std::vector<float> column;
    double strongest = 0;
    for (int b = 0; b < BarkBandCount; ++b) {
        column.clear();
        for (size_t i = 0; i < bands.size(); ++i)
            if (sound[i]) column.push_back(bands[i][b]);
        if (column.empty())
            ProcessingError(cannot + "it holds no noise to learn from, only digital silence" +
                            instead);
        const auto at =
            static_cast<size_t>(QuietFloorQuantile * static_cast<double>(column.size()));
        std::nth_element(column.begin(), column.begin() + static_cast<long>(at), column.end());
        const double floor = column[at];
        const double width = std::max<int32_t>(1, end[b] - first[b]);
        const double marginDb = QuietMarginDb + QuietSpreadsAllowed * 4.34 * std::sqrt(1.5 / width);
        limit[b] = floor * std::pow(10.0, marginDb / 10);
        strongest = std::max(strongest, floor);
    }
    // A band empty in the file (a recording cut off above some frequency) decides nothing.
    for (double& l : limit) l = std::max(l, strongest * 1e-10);

    // The frames of noise alone, in runs less their guards.
    const size_t count = bands.size();
    std::vector<char> quiet(count, 0);
    for (size_t i = 0; i < count; ++i) {
        bool below = sound[i] != 0;
        for (int b = 0; b < BarkBandCount && below; ++b) below = bands[i][b] <= limit[b];
        quiet[i] = below;
    }
    std::vector<char> taken(count, 0);
    for (size_t i = 0; i < count;) {
        if (!quiet[i]) {
            ++i;
            continue;
        }
        size_t stop = i;
        while (stop < count && quiet[stop]) ++stop;
        // The range's own start and end are no sound's onset or tail.
        const size_t a = i == 0 ? i : i + QuietGuardFrames;
        const size_t z = stop == count ? stop : stop - std::min<size_t>(stop, QuietGuardFrames);
        for (size_t k = a; k < z; ++k) taken[k] = 1;
        i = stop;
    }
    q.framesTaken = std::count(taken.begin(), taken.end(), 1);
    if (q.framesTaken < QuietLeastFrames) {
        char text[64];
        std::snprintf(text, sizeof text, "%lld of its %lld frames",
                      static_cast<long long>(q.framesTaken), static_cast<long long>(count));
        ProcessingError(cannot +
                        "its spectrum never rests near its floor in every band for long (" + text +
                        " hold noise alone; a print needs " + std::to_string(QuietLeastFrames) +
                        ", about " + least + "): continuous music, or speech without pauses?" +
                        // A frame must lie wholly in a pause: long ones miss short pauses.
                        (cut.frameSize > 2048 ? "; shorter frames fit shorter pauses (--frame " +
                                                    std::to_string(cut.frameSize / 2) + ")"
                                              : std::string()) +
                        instead);
    }

    // Second pass: the frames taken, added up as the capture adds them.
    FrameWalk walk(path, q.searchedFrom, q.searchedTo, cut);
    q.powerSums.assign(static_cast<size_t>(walk.Streams()),
                       std::vector<double>(static_cast<size_t>(bins), 0.0));
    walk.Run([&](int64_t index, const float* const* streams) {
        if (static_cast<size_t>(index) >= count || !taken[static_cast<size_t>(index)]) return;
        for (int s = 0; s < walk.Streams(); ++s) {
            const float* p = power.Of(streams[s]);
            std::vector<double>& sum = q.powerSums[static_cast<size_t>(s)];
            for (int32_t k = 0; k < bins; ++k) sum[k] += p[k];
        }
    });

    // The stretches those frames span, in file frames, touching ones joined.
    for (size_t i = 0; i < count; ++i) {
        if (!taken[i]) continue;
        const int64_t a = q.searchedFrom + static_cast<int64_t>(i) * cut.hop / valuesPerFrame;
        const int64_t z =
            q.searchedFrom + (static_cast<int64_t>(i) * cut.hop + cut.frameSize) / valuesPerFrame;
        if (!q.stretches.empty() && a <= q.stretches.back().to)
            q.stretches.back().to = z;
        else
            q.stretches.push_back({a, z});
    }
    std::vector<float> mean(static_cast<size_t>(bins), 0.0f);
    for (int32_t k = 0; k < bins; ++k) {
        double sum = 0;
        for (const auto& s : q.powerSums) sum += s[k];
        mean[k] = static_cast<float>(sum / static_cast<double>(q.framesTaken * walk.Streams()));
    }
    if (const auto levels = MeasurePrint(mean.data(), bins, cut.window))
        q.levelDb = levels->totalDbfs;
    return q;
}

std::string DescribeStretches(const QuietStretches& q, bool clock, size_t most) {
    std::string text;
    auto at = [&](int64_t frames) { return static_cast<double>(frames) / q.rate; };
    const size_t shown = std::min(most, q.stretches.size());
    for (size_t i = 0; i < shown; ++i) {
        const FrameRange& r = q.stretches[i];
        std::string from = FormatTime(at(r.from), clock), to = FormatTime(at(r.to), clock);
        // "0.000 s-1.980 s" reads better as "0.000-1.980 s".
        if (!clock && from.size() > 2 && from.compare(from.size() - 2, 2, " s") == 0)
            from.resize(from.size() - 2);
        text += (i == 0 ? "" : ", ") + from + "-" + to;
    }
    if (q.stretches.size() > shown)
        text += " and " + std::to_string(q.stretches.size() - shown) + " more";
    return text;
}
