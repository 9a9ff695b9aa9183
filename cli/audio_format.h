// What the command line knows of an audio file's format: 16-bit files travel as 16-bit
// PCM, every other sample format as 32-bit float in which full scale is 1.0; and which
// libsndfile format an output file gets.
#pragma once

#include <cstdint>
#include <string>

enum class SampleKind { Pcm16, Float32 };

struct AudioInfo {
    int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's major format | subtype
    SampleKind kind = SampleKind::Float32;

    int BytesPerValue() const { return kind == SampleKind::Pcm16 ? 2 : 4; }
};

// 8-, 24- and 32-bit integer subtypes, which travel as float and are converted here
// rather than by libsndfile; IntegerBits gives their width.
bool IsIntegerSubtype(int format);
int IntegerBits(int format);

// The container named by a file name's extension (wav, flac, aiff, ogg, ...), 0 when the
// name has none that is known.
int MajorFormatOfName(const std::string& path);

// The input's format, or the container named by the output's extension with the input's
// subtype where that container allows it.
int OutputFormat(const std::string& path, const AudioInfo& like);
