// Power spectra of a stream over time, gathered as the samples pass.
#include "pictures/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/cli_error.h"
#include "print/noise_print.h"
#include "plot_scale.h"
#include "signal/real_fft.h"

Spectrogram::Spectrogram(const StreamFormat& format, int channel)
    : m_format(format),
      m_channel(channel),
      m_frameSize(plot::SpectrogramFrameSize(format.rate)),
      m_hop(m_frameSize / 4) {
    // Quick plans: the picture does not need the last 30 % of speed, and measuring would
    // cost more than the transforms themselves.
    m_fft = RealFft::ForOrder(FrameOrder(m_frameSize), FftPlanning::Quick);
    if (!m_fft) ProcessingError("out of memory for the picture's transforms");
    const size_t n = static_cast<size_t>(m_frameSize);
    m_window.resize(n);
    for (size_t i = 0; i < n; ++i)  // periodic Hann: its frames a quarter apart sum flat
        m_window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    m_ring.assign(n, 0.0f);
    m_sinceLast = m_hop - 1;  // the first frame as soon as the ring is full
    m_frame.assign(n, 0.0f);
    m_scratch.assign(static_cast<size_t>(RealFft::ScratchLength(m_frameSize)), 0.0f);
    m_column.assign(static_cast<size_t>(Bins()), 0.0);
    m_total.assign(static_cast<size_t>(Bins()), 0.0);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::Add(const uint8_t* bytes, size_t count) {
    const size_t width = static_cast<size_t>(m_format.BytesPerValue());
    auto value = [&](const uint8_t* p) {
        if (m_format.kind == SampleKind::Pcm16) {
            int16_t s;
            std::memcpy(&s, p, sizeof s);
            return s / 32768.0f;
        }
        float f;
        std::memcpy(&f, p, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    };
    auto take = [&](const uint8_t* p) {
        if (m_values % m_format.channels == m_channel) AddValue(value(p));
        if (m_values % m_format.channels == m_format.channels - 1) ++m_seen;
        ++m_values;
    };
    if (m_partialBytes > 0) {
        const size_t more = std::min(width - m_partialBytes, count);
        std::memcpy(m_partial + m_partialBytes, bytes, more);
        m_partialBytes += more;
        bytes += more;
        count -= more;
        if (m_partialBytes < width) return;
        take(m_partial);
        m_partialBytes = 0;
    }
    for (; count >= width; bytes += width, count -= width) take(bytes);
    if (count > 0) std::memcpy(m_partial, bytes, count);
    m_partialBytes = count;
}

void Spectrogram::AddValue(float v) {
    // The ring holds the last frame's values, each at its stream frame's index.
    m_ring[static_cast<size_t>(m_seen % m_frameSize)] = v;
    if (m_filled < m_frameSize) ++m_filled;
    if (m_filled == m_frameSize && ++m_sinceLast >= m_hop) Transform();
}

void Spectrogram::Transform() {
    m_sinceLast = 0;
    const int64_t start = m_seen + 1;  // the oldest value in the ring
    for (int32_t i = 0; i < m_frameSize; ++i)
        m_frame[static_cast<size_t>(i)] = m_ring[static_cast<size_t>((start + i) % m_frameSize)] *
                                          m_window[static_cast<size_t>(i)];
    m_fft->Forward(m_frame.data(), m_scratch.data());
    const int32_t half = m_frameSize / 2;
    auto power = [&](int32_t k) -> double {
        if (k == 0) return static_cast<double>(m_frame[0]) * m_frame[0];
        if (k == half)
            return static_cast<double>(m_frame[static_cast<size_t>(m_frameSize - 1)]) *
                   m_frame[static_cast<size_t>(m_frameSize - 1)];
        const double re = m_frame[static_cast<size_t>(2 * k - 1)];
        const double im = m_frame[static_cast<size_t>(2 * k)];
        return re * re + im * im;
    };
    for (int32_t k = 0; k <= half; ++k) {
        const double p = power(k);
        m_column[static_cast<size_t>(k)] += p;
        m_total[static_cast<size_t>(k)] += p;
    }
    if (++m_columnFrames == m_framesPerColumn) PushColumn();
}

void Spectrogram::PushColumn() {
    for (double& p : m_column) {
        m_columns.push_back(static_cast<float>(p / m_columnFrames));
        p = 0;
    }
    m_columnFrames = 0;
    if (Columns() < MaxColumns) return;
    // Neighbours in pairs: half the columns, each twice as long.
    const size_t bins = static_cast<size_t>(Bins());
    const size_t pairs = m_columns.size() / bins / 2;
    for (size_t c = 0; c < pairs; ++c)
        for (size_t k = 0; k < bins; ++k)
            m_columns[c * bins + k] =
                0.5f * (m_columns[2 * c * bins + k] + m_columns[(2 * c + 1) * bins + k]);
    m_columns.resize(pairs * bins);
    m_framesPerColumn *= 2;
}

void Spectrogram::Finish() {
    if (m_filled < m_frameSize && m_filled > 0) {
        // Shorter than a frame: the values at the start of a silent frame.
        const int32_t have = m_filled;
        std::vector<float> values(m_ring.begin(), m_ring.begin() + have);
        std::fill(m_ring.begin(), m_ring.end(), 0.0f);
        std::copy(values.begin(), values.end(), m_ring.begin() + (m_frameSize - have));
        // Transform reads the ring from m_seen + 1: line the values up to end there.
        const int64_t seen = m_seen;
        m_seen = m_frameSize - 1;
        Transform();
        m_seen = seen;
    }
    if (m_columnFrames > 0) PushColumn();
}

std::vector<float> Spectrogram::Dbfs() const {
    // A full-scale sine of amplitude 1 peaks at |X| = sum(w) / 2 = N / 4 under the Hann
    // window: that power is 0 dB.
    const double full = static_cast<double>(m_frameSize) * m_frameSize / 16.0;
    std::vector<float> out(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i)
        out[i] = static_cast<float>(10.0 * std::log10(std::max(m_columns[i] / full, 1e-30)));
    return out;
}

std::vector<double> RemovedPerBand(const Spectrogram& input, const Spectrogram& output) {
    std::vector<double> removed(BarkBandCount);
    const int32_t bins = input.FrameSize() / 2;
    for (int b = 1; b <= BarkBandCount; ++b) {
        int32_t first = 0, end = 0;
        NoisePrint::BandBins(b, bins, first, end);
        double in = 0, out = 0;
        for (int32_t k = first; k < end; ++k) {
            in += input.TotalPower()[static_cast<size_t>(k)];
            out += output.TotalPower()[static_cast<size_t>(k)];
        }
        double& r = removed[static_cast<size_t>(b - 1)];
        if (out > 0 && in > 0)
            r = 10.0 * std::log10(in / out);
        else if (in > 0)
            r = std::numeric_limits<double>::infinity();
        else if (out > 0)
            r = -std::numeric_limits<double>::infinity();
        else
            r = std::numeric_limits<double>::quiet_NaN();
    }
    return removed;
}
