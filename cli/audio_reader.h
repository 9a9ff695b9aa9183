// Reads audio files through libsndfile, in the sample kind of audio_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_format.h"

struct sf_private_tag;

class AudioReader {
public:
    explicit AudioReader(const std::string& path);  // CliError(2) when unreadable
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioInfo& Info() const { return m_info; }
    void Seek(int64_t frame);
    // Reads up to `frames` interleaved frames of the file's kind; returns the frames read.
    int64_t Read(void* values, int64_t frames);

private:
    std::string m_path;
    sf_private_tag* m_file = nullptr;
    AudioInfo m_info;
    bool m_intPath = false;  // 8/24/32-bit integer formats, converted here
    std::vector<int32_t> m_scratch;
};
