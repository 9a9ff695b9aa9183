// Sound file headers read by hand, from bytes that may be anything.
#include "files/sound_header.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool Starts(const unsigned char* bytes, size_t size, const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(bytes + at, magic, n) == 0;
}

// An MPEG audio frame header that names no reserved value (version, layer, bit rate,
// sample rate, emphasis); free-format streams are left out, as their first four bytes
// say too little to tell them from noise.
bool MpegFrameHeader(const unsigned char* p, size_t size) {
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const int bitrate = p[2] >> 4, rate = (p[2] >> 2) & 3, emphasis = p[3] & 3;
    return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && rate != 3 &&
           emphasis != 2;
}

// IRCAM's magic numbers, either byte order: 64 a3 0n 00 for n = 1 to 4.
bool IrcamMagic(const unsigned char* p, size_t size) {
    if (size < 4) return false;
    const uint32_t be = Be32(p), le = Le32(p);
    for (uint32_t n = 1; n <= 4; ++n)
        if (be == (0x64A30000u | n << 8) || le == (0x64A30000u | n << 8)) return true;
    return false;
}

// Writers that cannot seek back leave 0, or a value near 2^31 or 2^32, as the length.
bool Placeholder(uint32_t bytes) { return bytes == 0 || bytes >= 0x7FFFF000u; }

// Times `marker` stands wholly within bytes [from, to), at any offset.
int Occurrences(const unsigned char* h, size_t from, size_t to, const char* marker) {
    int count = 0;
    for (size_t at = from; at + 4 <= to; ++at)
        if (std::memcmp(h + at, marker, 4) == 0) ++count;
    return count;
}

void ReadWav(const unsigned char* h, size_t n, HeaderFacts& facts) {
    // Bytes per frame of plain samples (integer PCM, float, or the extensible format over
    // them), as libsndfile counts them: channels times whole bytes per value, whatever
    // the header's block alignment says. Other codecs pack frames into blocks: their
    // frames are not stated here.
    long frameBytes = 0;
    bool seenData = false;
    for (size_t at = 12; at + 8 <= n;) {
        const uint32_t size = Le32(h + at + 4);
        const unsigned char* body = h + at + 8;
        // libsndfile reads the first fmt chunk only.
        if (std::memcmp(h + at, "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= n &&
            facts.channels < 0) {
            const int tag = Le16(body), bits = Le16(body + 14);
            facts.channels = Le16(body + 2);
            facts.rate = static_cast<long>(Le32(body + 4));
            const bool plain = tag == 1 || tag == 3 || tag == 0xFFFE;
            frameBytes = plain ? facts.channels * ((bits + 7) / 8) : 0;
        } else if (std::memcmp(h + at, "data", 4) == 0 && !seenData) {
            seenData = true;
            if (!Placeholder(size)) {
                facts.dataOffset = static_cast<int64_t>(at + 8);
                facts.dataBytes = size;
                if (frameBytes > 0) facts.frames = size / frameBytes;
            }
        }
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    if (facts.dataOffset < 0) return;
    // libsndfile's walk over odd chunks can leave the line the chunk sizes draw (it reads
    // a second fmt chunk's body as chunks, some chunk readers take more bytes than their
    // chunk holds, and it resynchronises byte by byte after a marker it cannot read), and
    // then meet another data or fmt marker: of two data chunks it takes the last. So the
    // length is promised only where the header names each of them once, outside the
    // samples, which libsndfile steps over. (A comment that spells "data" costs a cut
    // file its warning, never a whole file a false one.)
    const size_t samplesFrom = static_cast<size_t>(facts.dataOffset);
    const size_t samplesTo = static_cast<size_t>(
        std::min<int64_t>(facts.dataOffset + facts.dataBytes, static_cast<int64_t>(n)));
    for (const char* marker : {"data", "fmt "})
        if (Occurrences(h, 12, std::min(n, samplesFrom + 3), marker) +
                Occurrences(h, samplesTo, n, marker) !=
            1) {
            facts.frames = facts.dataOffset = facts.dataBytes = -1;
            return;
        }
}

void ReadAiff(const unsigned char* h, size_t n, HeaderFacts& facts) {
    bool common = false, sound = false;
    for (size_t at = 12; at + 8 <= n;) {
        const uint32_t size = Be32(h + at + 4);
        const unsigned char* body = h + at + 8;
        if (!common && std::memcmp(h + at, "COMM", 4) == 0 && size >= 18 && at + 8 + 18 <= n) {
            common = true;
            facts.channels = Be16(body);
            const uint32_t frames = Be32(body + 2);
            const int bits = Be16(body + 6);
            const uint64_t bytes = uint64_t(frames) * uint64_t(facts.channels) * ((bits + 7) / 8);
            if (!Placeholder(static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu))))
                facts.frames = frames;
            // 80-bit extended rate: zero exponent and mantissa is a rate of 0.
            const int exponent = Be16(body + 8) & 0x7FFF;
            const uint32_t mantissa = Be32(body + 10);
            facts.rate = exponent == 0 && mantissa == 0 ? 0 : 1;
        } else if (!sound && std::memcmp(h + at, "SSND", 4) == 0 && size >= 8 && at + 16 <= n) {
            sound = true;
            // The samples begin after the chunk's offset and block size fields, skipped
            // by the offset the chunk names.
            const uint32_t skip = Be32(body);
            if (!Placeholder(size) && skip <= size - 8) {
                facts.dataOffset = static_cast<int64_t>(at + 16) + skip;
                facts.dataBytes = static_cast<int64_t>(size) - 8 - skip;
            }
        }
        if (common && sound) return;
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
}

}  // namespace

bool LooksLikeSoundFile(const unsigned char* b, size_t size) {
    size = std::min(size, SoundHeaderPrefix);
    static const char* const riffs[] = {"RIFF", "RIFX", "RF64", "BW64"};
    for (const char* riff : riffs)
        if (Starts(b, size, riff) && Starts(b, size, "WAVE", 8)) return true;
    static const char* const forms[] = {"AIFF", "AIFC", "8SVX", "16SV"};
    if (Starts(b, size, "FORM"))
        for (const char* form : forms)
            if (Starts(b, size, form, 8)) return true;
    // Wave64 opens with the GUID of its "riff" chunk.
    static const unsigned char w64[] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11};
    if (size >= sizeof w64 && std::memcmp(b, w64, sizeof w64) == 0) return true;
    static const char* const magics[] = {".snd",
                                         "dns.",
                                         "caff",
                                         "fLaC",
                                         "OggS",
                                         "ID3",
                                         "NIST_1A\n",
                                         "Creative Voice File\x1A",
                                         " paf",
                                         "fap ",
                                         "2BIT",
                                         "PVF1",
                                         "PVF2",
                                         "Extended Instrument: ",
                                         "ALawSoundFile**",
                                         "MATLAB 5.0 MAT-file"};
    for (const char* magic : magics)
        if (Starts(b, size, magic)) return true;
    return MpegFrameHeader(b, size) || IrcamMagic(b, size);
}

HeaderFacts ReadHeaderFacts(const unsigned char* h, size_t n) {
    HeaderFacts facts;
    if (n < 12) return facts;
    if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
        facts.known = true;
        ReadWav(h, n, facts);
    } else if (std::memcmp(h, "FORM", 4) == 0 &&
               (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0)) {
        facts.known = true;
        ReadAiff(h, n, facts);
    }
    return facts;
}
