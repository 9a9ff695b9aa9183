/*
 * Maps a file name and an input's format to the libsndfile format an output gets, and tells which
 * integer subtypes the caller has to convert. OutputFormat asks MajorFormatOfName for the
 * container, then lets sf_format_check decide which subtype that container takes. Nothing is kept
 * between calls.
 */
#include "audio_format.h"

#include <sndfile.h>

#include <cctype>

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// 16-bit PCM answers false: it travels as shorts and needs no conversion.
bool IsIntegerSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return true;
        default:
            return false;
    }
}

// Meaningful only after IsIntegerSubtype has said yes: a subtype not listed, 16-bit too, gives 32.
int IntegerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 32;
    }
}

int MajorFormatOfName(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "takes.v2/hum" has no extension and
    // gives 0.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = Lower(path.substr(dot + 1));
    struct {
        const char* ext;
        int major;
    } static const table[] = {
        {"wav", SF_FORMAT_WAV},   {"flac", SF_FORMAT_FLAC}, {"aif", SF_FORMAT_AIFF},
        {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},   {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},
        {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}};
    for (const auto& e : table)
        if (ext == e.ext) return e.major;
    return 0;
}

int OutputFormat(const std::string& path, const AudioInfo& like) {
    int major = MajorFormatOfName(path);
    if (major == 0 || major == (like.format & SF_FORMAT_TYPEMASK)) return like.format;
    SF_INFO probe{};
    probe.samplerate = like.rate;
    probe.channels = like.channels;
    probe.format = major | (like.format & SF_FORMAT_SUBMASK);
    if (sf_format_check(&probe)) return probe.format;
    // Tried in order: a float WAV going to .flac fails as float and becomes 24-bit; one going to
    // .ogg fails three times and ends as Vorbis.
    int fallbacks[] = {like.kind == SampleKind::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT,
                       SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS};
    for (int sub : fallbacks) {
        probe.format = major | sub;
        if (sf_format_check(&probe)) return probe.format;
    }
    return like.format;
}
