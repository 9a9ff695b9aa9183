/*
 * Opens an audio file and hands out its frames as 16-bit integers or as floats, whichever the
 * constructor settled from the subtype. Read depends on two choices made there, m_info.kind and
 * m_intPath, and continues from where the last Read or Seek left the file. Failures to open or
 * seek go to ProcessingError.
 */
#include "audio_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli_error.h"

AudioReader::AudioReader(const std::string& path) : m_path(path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        ProcessingError("cannot read '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) ProcessingError("cannot read '" + path + "': it is a directory");
    SF_INFO info{};
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    if (!m_file) ProcessingError("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        // Closed here because a constructor that throws never runs the destructor.
        sf_close(m_file);
        m_file = nullptr;
        ProcessingError("cannot read '" + path + "': no audio in it");
    }
    m_info.frames = info.frames;
    m_info.rate = info.samplerate;
    m_info.channels = info.channels;
    m_info.format = info.format;
    m_info.kind = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleKind::Pcm16
                                                                        : SampleKind::Float32;
    m_intPath = IsIntegerSubtype(info.format);
}

AudioReader::~AudioReader() {
    if (m_file) sf_close(m_file);
}

void AudioReader::Seek(int64_t frame) {
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        ProcessingError("cannot seek in '" + m_path + "': " + sf_strerror(m_file));
}

int64_t AudioReader::Read(void* values, int64_t frames) {
    if (m_info.kind == SampleKind::Pcm16)
        return sf_readf_short(m_file, static_cast<short*>(values), frames);
    if (!m_intPath) return sf_readf_float(m_file, static_cast<float*>(values), frames);
    // Integer formats other than 16-bit come in left-justified; 2^-31 maps them onto the
    // float scale exactly, so 24-bit values survive the round trip unchanged.
    size_t n = static_cast<size_t>(frames) * m_info.channels;
    // Grows to the largest request and is reused, so later reads of that size allocate nothing.
    if (m_scratch.size() < n) m_scratch.resize(n);
    int64_t got = sf_readf_int(m_file, m_scratch.data(), frames);
    float* out = static_cast<float*>(values);
    // Only the frames read are converted; at the file's end the rest of `values` stays untouched.
    // The 24-bit sample 4194304 arrives as 1073741824 and becomes 0.5.
    for (int64_t i = 0; i < got * m_info.channels; ++i)
        out[i] = static_cast<float>(m_scratch[i]) * (1.0f / 2147483648.0f);
    return got;
}
