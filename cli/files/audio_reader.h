// Reads audio files through libsndfile, in the sample kind of audio_format.h. "-" is
// standard input; standard input and other pipes are read once into an anonymous
// temporary file, so that every format libsndfile knows can be read from them, their
// length is known before the output is begun, and a pass may read them more than once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/audio_format.h"

struct sf_private_tag;

// How messages name an input: 'in.wav', or standard input.
std::string InputName(const std::string& path);

class AudioReader {
public:
    explicit AudioReader(const std::string& path);  // CliError(2) when unreadable
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioInfo& Info() const { return m_info; }
    // The frames the file's header promises where it states more than libsndfile finds
    // (a WAV or AIFF cut short); otherwise Info().frames.
    int64_t PromisedFrames() const { return m_promised; }
    const std::string& Path() const { return m_path; }
    void Seek(int64_t frame);
    // Reads up to `frames` interleaved frames of the file's kind; returns the frames read,
    // fewer only at the end of what can be read.
    int64_t Read(void* values, int64_t frames);
    // Values read so far that were not finite (NaN or infinity, from float files).
    uint64_t NonFiniteValues() const { return m_nonFinite; }

private:
    std::string m_path;
    sf_private_tag* m_file = nullptr;
    AudioInfo m_info;
    int64_t m_promised = 0;
    bool m_intPath = false;  // 8/24/32-bit integer formats, converted here
    bool m_floatFile = false;
    uint64_t m_nonFinite = 0;
    std::vector<int32_t> m_scratch;
};
