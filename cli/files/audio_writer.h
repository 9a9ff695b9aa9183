// Writes audio files through libsndfile, in the sample kind of audio_format.h. Where the
// output goes depends on what its path names:
//  - a regular file or a new path: a temporary file beside it, renamed over it only when
//    the whole file is written;
//  - a symbolic link: the same for the file it leads to (a dangling link creates it), so
//    the link stays a link;
//  - a character device or a FIFO: written directly, with no temporary file;
//  - "-": standard output;
//  - anything else (a directory, a socket, a block device) is refused.
// Outputs that cannot seek (pipes, devices) get their header first, with the length the
// writer is told to expect, since it cannot be corrected afterwards; where that is not
// known (a live input's), with the lengths writers to pipes state for a stream of unknown
// length. An output is exactly as
// long as the input: a codec that stores whole blocks (IMA and MS ADPCM, GSM 6.10, ...) is
// refused where the frames do not fill its last block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/audio_format.h"

struct sf_private_tag;
class TemporaryFile;
class StreamingSink;

// How messages name an output: 'out.wav', or standard output.
std::string OutputName(const std::string& path);

class AudioWriter {
public:
    // `like` gives rate, channels, the sample kind of the values and the format to keep
    // where `choice` and the output's name leave it open (see OutputFormat).
    AudioWriter(const std::string& path, const AudioInfo& like, const OutputChoice& choice = {});
    ~AudioWriter();  // abandons an output not committed: the temporary file is removed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    const AudioInfo& Info() const { return m_info; }  // the output's format
    // Output that cannot be taken back once written (standard output, a pipe, a device).
    bool Streaming() const { return m_sink != nullptr; }

    void Write(const void* values, int64_t frames);  // interleaved, of the input's kind
    void Commit();  // closes; renames into place where a temporary file was used

private:
    void Open();
    void StartWriteBack();
    [[noreturn]] void Fail(const std::string& why);
    std::string PaddedOutputMessage(int64_t frames) const;

    std::string m_path;
    std::string m_shown;
    std::unique_ptr<TemporaryFile> m_temp;
    std::unique_ptr<StreamingSink> m_sink;
    int m_fd = -1;  // the descriptor libsndfile writes to, when not through m_sink
    bool m_ownsFd = false;
    sf_private_tag* m_file = nullptr;
    AudioInfo m_info;
    int64_t m_expected = 0;
    int64_t m_written = 0;
    int64_t m_writtenBack = 0;
    int64_t m_storedFrames = 1;  // what one frame written reads back as (a codec's block)  // bytes
                                 // of the temporary file whose write-back has started
    bool m_intPath = false;
    std::vector<int32_t> m_scratch;
};
