// Audio files through libsndfile. 16-bit files travel as 16-bit PCM; every other sample
// format as 32-bit float in which full scale is 1.0. Output goes to a temporary file
// beside the destination and is renamed over it only when the whole file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;
class TemporaryFile;

enum class SampleKind { Pcm16, Float32 };

struct AudioInfo {
    int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's major format | subtype
    SampleKind kind = SampleKind::Float32;

    int BytesPerValue() const { return kind == SampleKind::Pcm16 ? 2 : 4; }
};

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

// A temporary file beside `path`, removed again on failure or interruption.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& path);  // CliError(2) when not creatable
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_tempPath; }
    int Release();  // hands over the open descriptor
    void Commit();  // renames over the destination
private:
    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_committed = false;
};

// Removes registered temporary files when the program is interrupted.
void InstallInterruptCleanup();

// Writes `bytes` to `path` through a temporary file.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);  // CliError(2) when unreadable
