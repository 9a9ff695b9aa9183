/*
 * Writes frames to a temporary file through libsndfile and puts it in the destination's place on
 * Commit. The constructor settles the format and with it the branch Write takes for every block; a
 * writer destroyed without Commit leaves the destination as it was. Write must not follow Commit,
 * which closes the handle.
 */
#include "audio_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "cli_error.h"
#include "temporary_file.h"

AudioWriter::AudioWriter(const std::string& path, const AudioInfo& like)
    : m_path(path), m_info(like) {
    m_info.format = OutputFormat(path, like);
    m_intPath = m_info.kind == SampleKind::Float32 && IsIntegerSubtype(m_info.format);
    SF_INFO info{};
    info.samplerate = like.rate;
    info.channels = like.channels;
    info.format = m_info.format;
    if (!sf_format_check(&info))
        ProcessingError("cannot write '" + path + "': the format cannot hold this audio");
    auto temp = std::make_unique<TemporaryFile>(path);
    m_tempPath = temp->Path();
    m_file = sf_open_fd(temp->Release(), SFM_WRITE, &info, SF_TRUE);
    if (!m_file) ProcessingError("cannot write '" + path + "': " + sf_strerror(nullptr));
    // Floats beyond full scale are then clipped, not wrapped, when libsndfile converts them to an
    // integer subtype.
    if (m_info.kind == SampleKind::Float32) sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_temp = std::move(temp);
}

AudioWriter::~AudioWriter() {
    // Runs before m_temp is destroyed, so the file is closed by the time the temporary is removed.
    if (m_file) sf_close(m_file);
}

void AudioWriter::Write(const void* values, int64_t frames) {
    int64_t put = 0;
    if (m_info.kind == SampleKind::Pcm16) {
        put = sf_writef_short(m_file, static_cast<const short*>(values), frames);
    } else if (!m_intPath) {
        put = sf_writef_float(m_file, static_cast<const float*>(values), frames);
    } else {
        // Rounded to the file's own resolution, then left-justified as libsndfile wants.
        int bits = IntegerBits(m_info.format);
        // For 24 bits scale is 8388608 and shift 8: 0.5 becomes 4194304, stored as 1073741824,
        // while 1.0 would be 8388608, one too many, and is clamped to 8388607.
        double scale = std::ldexp(1.0, bits - 1);
        double hi = scale - 1.0;
        int shift = 32 - bits;
        size_t n = static_cast<size_t>(frames) * m_info.channels;
        if (m_scratch.size() < n) m_scratch.resize(n);
        const float* in = static_cast<const float*>(values);
        for (size_t i = 0; i < n; ++i) {
            double v = std::nearbyint(static_cast<double>(in[i]) * scale);
            v = std::clamp(v, -scale, hi);
            m_scratch[i] =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)) << shift);
        }
        put = sf_writef_int(m_file, m_scratch.data(), frames);
    }
    if (put != frames) ProcessingError("cannot write '" + m_path + "': " + sf_strerror(m_file));
}

void AudioWriter::Commit() {
    int rc = sf_close(m_file);
    // Cleared before any error is raised, so the destructor does not close it twice.
    m_file = nullptr;
    if (rc != 0) ProcessingError("cannot write '" + m_path + "': " + sf_error_number(rc));
    m_temp->Commit();
}
