// Output containers and sample formats chosen from names, options and the input.
#include "files/audio_format.h"

#include <sndfile.h>

#include <cctype>

#include "common/cli_error.h"
#include "files/memory_file.h"

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One file name extension or --type name. A subtype of 0 leaves the sample format open; any other
// value fixes the codec and makes OutputFormat refuse --bits and --float.
struct Container {
    const char* name;
    int major;
    int subtype;  // the codec a name implies (ogg holds Vorbis unless told; opus holds Opus)
};

// Order matters where rows share a major format: ContainerName returns the first match, so AIFF is
// reported as "aif" and Ogg as "ogg".
const Container Containers[] = {
    {"wav", SF_FORMAT_WAV, 0},
    {"flac", SF_FORMAT_FLAC, 0},
    {"aif", SF_FORMAT_AIFF, 0},
    {"aiff", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"au", SF_FORMAT_AU, 0},
    {"snd", SF_FORMAT_AU, 0},
    {"caf", SF_FORMAT_CAF, 0},
    {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},
};

// Ignores case, so "WAV" finds "wav". The pointer refers to the static table and needs no freeing;
// an unknown or empty name gives null.
const Container* FindContainer(const std::string& name) {
    std::string n = Lower(name);
    for (const auto& c : Containers)
        if (n == c.name) return &c;
    return nullptr;
}

std::string Extension(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "a.b/take" the dot is at 1 and the
    // slash at 3, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// Whether a file of `format` can be written at this rate and channel count. The format
// check alone lets rates through that the encoders refuse (FLAC above 655350 Hz, Opus
// and MPEG at all but a few): the encoder is opened on a file in memory.
bool Holds(int format, int rate, int channels) {
    SF_INFO probe{};
    probe.samplerate = rate;
    probe.channels = channels;
    probe.format = format;
    if (sf_format_check(&probe) == 0) return false;
    // The sink must outlive the open file, since closing an encoder can still write to it; what it
    // collects is discarded on return.
    MemoryFile sink;
    SF_VIRTUAL_IO io = MemoryFile::Io();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &probe, &sink);
    if (!file) return false;
    sf_close(file);
    return true;
}

// Being noreturn lets OutputFormat end in this call without returning a value.
[[noreturn]] void CannotHold(const std::string& container, const AudioInfo& like) {
    UsageError("cannot write " + container + " output at " + std::to_string(like.rate) +
               " Hz with " + std::to_string(like.channels) +
               (like.channels == 1 ? " channel" : " channels") +
               ": choose another container with --type or the output's name (wav holds any)");
}

}  // namespace

std::string LibraryReason(const char* text) {
    std::string why = text ? text : "";
    // Prefixes are removed only at the start, and one after the other, so a text that begins with
    // both in this order loses both.
    for (const char* prefix : {"System error : ", "Error : "})
        if (why.rfind(prefix, 0) == 0) why.erase(0, std::char_traits<char>::length(prefix));
    while (!why.empty() && (why.back() == '.' || why.back() == '\n' || why.back() == ' '))
        why.pop_back();
    // The first letter is lowered only when a lowercase one follows: "File too large" becomes
    // "file too large", while a word in capitals such as "FLAC" stays as it is.
    if (why.size() > 1 && std::isupper(static_cast<unsigned char>(why[0])) &&
        std::islower(static_cast<unsigned char>(why[1])))
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why.empty() ? "the sound library failed" : why;
}

bool IsIntegerSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return true;
        default:
            return false;
    }
}

// Anything that is not an integer subtype also gets 32 from the default, so the result means
// something only where IsIntegerSubtype is true.
int IntegerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 32;
    }
}

// Other subtypes, ADPCM among them, give false, and OutputFormat then tries to carry them over
// unchanged.
bool IsCompressedSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

int MajorFormatOfName(const std::string& path) {
    const Container* c = FindContainer(Extension(path));
    return c ? c->major : 0;
}

int MajorFormatOfType(const std::string& type) {
    const Container* c = FindContainer(type);
    return c ? c->major : 0;
}

// Opus shares Ogg's major format, so it is told apart by subtype before the table search, which
// would answer "ogg". The last return is worded to fit messages, as in "this output".
std::string ContainerName(int format) {
    int major = format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return "opus";
    for (const auto& c : Containers)
        if (c.major == major) return c.name;
    return "this";
}

// Settles the container first, then takes the first sample format that applies: the one asked for,
// the codec the name implies, the input's own, then the fallbacks. Combinations it builds are
// tried with Holds before they are returned, so a refusal comes here and not when the output is
// opened.
int OutputFormat(const std::string& path, const AudioInfo& like, const OutputChoice& choice) {
    const int inMajor = like.format & SF_FORMAT_TYPEMASK;
    const int inSub = like.format & SF_FORMAT_SUBMASK;
    const Container* named = nullptr;
    if (!choice.type.empty()) {
        named = FindContainer(choice.type);
        if (!named)
            UsageError("--type must be a container such as wav, flac, aiff or ogg, not '" +
                       choice.type + "'");
    } else if (path != "-") {
        const std::string extension = Extension(path);
        named = FindContainer(extension);
        // A name that asks for a container the program cannot write is not written as
        // another without a word.
        if (!named && !extension.empty() && !choice.namedAsInput)
            UsageError("the output '" + path + "' is named ." + extension +
                       ", a container this program does not write: name it .wav, .flac, .aiff, "
                       ".ogg, .opus, .mp3, .au, .caf, .w64 or .rf64, or give --type");
    }
    // From here on, a null named means that the container came from standard output's default or
    // from the input, not from the user's words.
    int major = named ? named->major : path == "-" ? SF_FORMAT_WAV : inMajor;
    const std::string container = named ? Lower(named->name) : ContainerName(major);

    // --float together with --bits 32 is accepted and gives float samples; --float with --bits 16
    // is refused.
    if (choice.isFloat && choice.bits != 0 && choice.bits != 32)
        UsageError("--float and --bits " + std::to_string(choice.bits) +
                   " contradict each other (float samples have 32 bits)");
    if (choice.bits != 0 || choice.isFloat) {
        const std::string asked =
            choice.isFloat ? std::string("--float") : "--bits " + std::to_string(choice.bits);
        if (named && named->subtype != 0)
            UsageError(asked + " cannot be used with " + container +
                       " output: it is compressed and has no bit depth");
        int sub = choice.isFloat      ? SF_FORMAT_FLOAT
                  : choice.bits == 16 ? SF_FORMAT_PCM_16
                  : choice.bits == 24 ? SF_FORMAT_PCM_24
                                      : SF_FORMAT_PCM_32;
        // An output without a known name can still inherit a compressed container from its input.
        // The check on named above does not see that case, so this trial has to decide it.
        if (!Holds(major | sub, like.rate, like.channels))
            UsageError(asked + " cannot be used with " + container + " output: " + container +
                       " files cannot hold " +
                       (choice.isFloat ? std::string("float samples")
                                       : std::to_string(choice.bits) + "-bit samples"));
        return major | sub;
    }

    // The implied codec is used whatever the input holds, and there is no second choice: a 44100
    // Hz input to "out.opus" ends in CannotHold, because Opus does not take that rate.
    if (named && named->subtype != 0) {
        if (!Holds(major | named->subtype, like.rate, like.channels)) CannotHold(container, like);
        return major | named->subtype;
    }
    // Returns the input's format whole, so bits outside the container and subtype masks, such as
    // byte order, are kept. A named container goes through the trials below even when it equals
    // the input's.
    if (major == inMajor && !named) return like.format;
    // A lossy input has no bit depth of its own: 16-bit PCM, as a decoder would give.
    if (IsCompressedSubtype(inSub)) {
        // If 16-bit PCM is refused, nothing is returned here and control goes on to the fallbacks.
        if (Holds(major | SF_FORMAT_PCM_16, like.rate, like.channels))
            return major | SF_FORMAT_PCM_16;
    } else if (Holds(major | inSub, like.rate, like.channels)) {
        return major | inSub;
    }
    // Tried in order, starting with the format closest to how the samples travel. A float WAV
    // written to FLAC fails as float and gets 24-bit PCM; 16-bit input starts with 16-bit PCM.
    const int fallbacks[] = {like.kind == SampleKind::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT,
                             SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    for (int sub : fallbacks)
        if (Holds(major | sub, like.rate, like.channels)) return major | sub;
    // Reached when every trial failed, as for FLAC at 700000 Hz, where the rate and not the sample
    // format is the obstacle.
    CannotHold(container, like);
}
