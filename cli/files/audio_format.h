// What the command line knows of an audio file's format: 16-bit files travel as 16-bit
// PCM, every other sample format as 32-bit float in which full scale is 1.0; and which
// libsndfile format an output file gets.
#pragma once

#include <cstdint>
#include <string>

enum class SampleKind { Pcm16, Float32 };

// What a stream of unknown length (a live input whose header does not state it) counts
// as its frames: read until it ends.
inline constexpr int64_t UnknownLength = INT64_MAX / 64;

struct AudioInfo {
    int64_t frames = 0;  // UnknownLength where lengthKnown is false
    bool lengthKnown = true;
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's major format | subtype
    SampleKind kind = SampleKind::Float32;

    int BytesPerValue() const { return kind == SampleKind::Pcm16 ? 2 : 4; }
};

// libsndfile's text for a failure as a message's reason: "System error : File too large."
// becomes "file too large".
std::string LibraryReason(const char* text);

// 8-, 16-, 24- and 32-bit integer subtypes; a float stream is converted to them here
// rather than by libsndfile. IntegerBits gives their width.
bool IsIntegerSubtype(int format);
int IntegerBits(int format);
// Lossy codecs (Vorbis, Opus, MPEG), whose samples have no bit depth of their own.
bool IsCompressedSubtype(int format);

// The container named by a file name's extension (wav, flac, aiff, ogg, mp3, ...), or by
// a --type name; 0 when the name has none that is known.
int MajorFormatOfName(const std::string& path);
int MajorFormatOfType(const std::string& type);

// The output format asked for on the command line; zeros leave the choice to the input.
struct OutputChoice {
    std::string type;  // --type: a container name, as an extension
    int bits = 0;      // --bits: 16, 24 or 32
    bool isFloat = false;
    // The output is named as its input is (a batch): an extension the program does not
    // know is then the input's own, and its container is kept.
    bool namedAsInput = false;
};

// The container: --type, else the output name's extension, else WAV for standard output,
// else the input's. The sample format: the one asked for, else the input's where the
// container holds it (16-bit PCM for a compressed input in a container without
// compression), else the nearest the container holds. CliError(1) naming the options
// when the choice is contradictory or the container cannot hold it.
int OutputFormat(const std::string& path, const AudioInfo& like, const OutputChoice& choice = {});

// A short name of a container for messages ("wav", "ogg").
std::string ContainerName(int format);
