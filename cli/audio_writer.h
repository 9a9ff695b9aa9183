// Writes audio files through libsndfile, in the sample kind of audio_format.h, by way of
// a temporary file that is renamed into place only when the whole file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_format.h"

struct sf_private_tag;
class TemporaryFile;

class AudioWriter {
public:
    // `like` gives rate, channels and format; the output name's extension may ask for
    // another container, in which the subtype is kept when that container allows it.
    AudioWriter(const std::string& path, const AudioInfo& like);
    ~AudioWriter();  // removes the temporary file unless committed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void Write(const void* values, int64_t frames);  // interleaved, of the input's kind
    void Commit();                                   // closes and renames into place

private:
    std::string m_path;
    std::string m_tempPath;
    std::unique_ptr<TemporaryFile> m_temp;
    sf_private_tag* m_file = nullptr;
    AudioInfo m_info;
    bool m_intPath = false;
    std::vector<int32_t> m_scratch;
};
