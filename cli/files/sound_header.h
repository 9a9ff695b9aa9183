// What the first bytes of an input say, read by hand before libsndfile sees it: whether a
// stream that can be read only once begins like a sound file at all, and what a WAV's or
// AIFF's header states (libsndfile quietly trims a length that the file does not hold, and
// names a rate of 0 only as an incomplete structure). Both take any bytes: they come from
// outside.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a stream's start that SniffSoundHeader needs to decide.
inline constexpr size_t SoundHeaderPrefix = 64;

// True when `bytes`, the first `size` bytes of a stream (at most SoundHeaderPrefix are
// read), begin a container or codec that libsndfile reads: WAV (RIFF, RIFX, RF64, BW64),
// Wave64, AIFF and AIFF-C, 8SVX, AU, CAF, FLAC, Ogg, MPEG audio (an ID3 tag or a valid
// frame header), NIST SPHERE, IRCAM, Creative VOC, PAF, AVR, PVF, XI and WVE.
bool LooksLikeSoundFile(const unsigned char* bytes, size_t size);

struct HeaderFacts {
    bool known = false;   // a WAV or AIFF header
    int64_t frames = -1;  // -1: not stated, or a placeholder of a stream of unknown length
    long rate = -1, channels = -1;
    // Where the stated sample data begins and how many bytes it is stated to hold; -1
    // where the header does not say (the frames above come from these).
    int64_t dataOffset = -1, dataBytes = -1;
};

// The header of a WAV or AIFF file from its first `size` bytes.
HeaderFacts ReadHeaderFacts(const unsigned char* bytes, size_t size);
