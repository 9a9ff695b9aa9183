// Spectrograms for the clean's picture: the power spectra of one channel of a stream over
// time, gathered as its samples pass, so that a pipe is pictured as well as a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/aligned_buffer.h"
#include "streams/stream_ends.h"

class RealFft;

// Hann-windowed frames of SpectrogramFrameSize(rate) values, a quarter frame apart. The
// frames' power spectra are averaged into columns; when the columns reach MaxColumns,
// neighbours are averaged in pairs and each column from then on spans twice the frames,
// so that any length of audio fits in a bounded picture.
class Spectrogram {
public:
    static constexpr int32_t MaxColumns = 2048;

    // A stream of `channels` interleaved values a frame, of which `channel` (0-based) is
    // taken.
    Spectrogram(const StreamFormat& format, int channel);
    ~Spectrogram();

    // The stream's bytes in order; a value may be cut between two calls.
    void Add(const uint8_t* bytes, size_t count);
    // The frames left over: a last column, or the only one of a stream shorter than a
    // frame (padded with silence).
    void Finish();

    int32_t FrameSize() const { return m_frameSize; }
    int32_t Bins() const { return m_frameSize / 2 + 1; }
    int32_t Columns() const { return static_cast<int32_t>(m_columns.size() / Bins()); }
    int64_t FramesSeen() const { return m_seen; }
    // Column c's bin k at [c * Bins() + k], dB relative to a full-scale sine's peak.
    std::vector<float> Dbfs() const;
    // Per bin: the power summed over every frame.
    const std::vector<double>& TotalPower() const { return m_total; }

private:
    void AddValue(float v);
    void Transform();
    void PushColumn();

    StreamFormat m_format;
    int m_channel;
    int32_t m_frameSize, m_hop;
    const RealFft* m_fft;
    FloatBuffer m_window, m_ring, m_frame, m_scratch;
    int32_t m_filled = 0;     // values in the ring, up to a frame
    int32_t m_sinceLast = 0;  // values since the last frame was transformed
    int64_t m_seen = 0;       // stream frames seen
    int64_t m_values = 0;     // values seen, of all channels
    uint8_t m_partial[4] = {};
    size_t m_partialBytes = 0;
    std::vector<double> m_column;  // the column being gathered: power summed per bin
    int32_t m_columnFrames = 0;    // frames in it
    int32_t m_framesPerColumn = 1;
    std::vector<float> m_columns;  // mean power per bin, column after column
    std::vector<double> m_total;
};

// The level removed in each band of the filter (1-25): the input's power in its bins
// over the output's, dB. +infinity where the output is silent and the input not; NaN
// where both are.
std::vector<double> RemovedPerBand(const Spectrogram& input, const Spectrogram& output);
