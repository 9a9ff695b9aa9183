// Reads audio files through libsndfile, in the sample kind of audio_format.h. "-" is
// standard input. Standard input, other pipes and devices are read once: a reader that
// takes its input as it comes (a clean) reads WAV, Wave64, AIFF, AU and raw samples straight
// from them, as they arrive; every other reader, and every other format, gets them through
// an anonymous temporary file, so that every format libsndfile knows can be read, the
// length is known before the output is begun, and a pass may read them more than once.
// Such an input must begin with a sound file's header (unless it is declared raw), and
// its copy holds at most ZIRIDO_SPOOL_LIMIT bytes (4 GB unless set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "files/audio_format.h"

struct sf_private_tag;

// A number of bytes as a setting gives it: digits, optionally followed by K, M or G
// (thousands, millions, billions, as sizes are shown); nothing when the text is not one.
std::optional<uint64_t> ByteCount(const std::string& text);

// How messages name an input: 'in.wav', or standard input.
std::string InputName(const std::string& path);

// The largest float value that enters the filter: the power spectrum of a frame of such
// values stays within single precision at the largest frame size (16384 values, whose
// transform sums them), so that no rule meets an infinity. Far beyond any recording
// (full scale is 1.0).
inline constexpr float LargestInputValue = 1.0e15f;

// Samples without a header, as the user describes them (--raw-input).
struct RawInput {
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's subtype and byte order, SF_FORMAT_RAW added when opened
};

// How a reader takes an input that can be read only once (a pipe, a device).
enum class OnceInput {
    Whole,     // copied whole first; the reader may seek
    AsItComes  // read as it arrives where the format allows it; the reader reads in order
};

class AudioReader {
public:
    // CliError(2) when unreadable. Readers of one path share its copy, or its stream read
    // as it comes; only one of them may read such a stream.
    explicit AudioReader(const std::string& path, OnceInput once = OnceInput::Whole,
                         const std::optional<RawInput>& raw = std::nullopt);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioInfo& Info() const { return m_info; }
    // Read as it arrives (a pipe or a device in a format that allows it); its length may be
    // unknown (Info().lengthKnown).
    bool Live() const { return m_live != nullptr; }
    // The frames the file's header promises where it states more than libsndfile finds
    // (a WAV or AIFF cut short); otherwise Info().frames.
    int64_t PromisedFrames() const { return m_promised; }
    const std::string& Path() const { return m_path; }
    void Seek(int64_t frame);
    // Reads up to `frames` interleaved frames of the file's kind; returns the frames read,
    // fewer only at the end of what can be read.
    int64_t Read(void* values, int64_t frames);
    // Values read so far that were not finite (NaN or infinity, from float files) or
    // larger than LargestInputValue; Read gives each as 0.
    uint64_t NonFiniteValues() const { return m_nonFinite; }

    class LiveInput;

private:
    int64_t ReadValues(void* values, int64_t frames);

    std::string m_path;
    LiveInput* m_live = nullptr;  // holds m_file when set, for the whole run
    sf_private_tag* m_file = nullptr;
    AudioInfo m_info;
    int64_t m_promised = 0;
    bool m_intPath = false;  // 8/24/32-bit integer formats, converted here
    bool m_floatFile = false;
    uint64_t m_nonFinite = 0;
    std::vector<int32_t> m_scratch;
    // The MPEG decoder prints notes of its own for every damaged frame: quiet while the
    // file is open.
    std::optional<QuietLibraries> m_quiet;
};
