// The command line's own reading of sound file headers from any bytes: the check of a
// stream's first bytes, and the WAV and AIFF header facts that the truncation checks
// rest on. Whatever the bytes, the facts stay within what the header could state, the
// check decides on the first bytes alone, and a whole WAV (its chunks run to its end, the
// stated sample data among them) never promises more frames than libsndfile reads from it
// (else a whole file would be reported as cut short).
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/sound_header.h"
#include "fuzz_check.h"

namespace {

// libsndfile's view of the bytes, through a virtual file over them.
struct Memory {
    const uint8_t* data;
    sf_count_t size, at = 0;
};

SF_VIRTUAL_IO MemoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* m) { return static_cast<Memory*>(m)->size; };
    io.seek = [](sf_count_t offset, int whence, void* p) -> sf_count_t {
        auto* m = static_cast<Memory*>(p);
        const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
        if (base + offset < 0) return -1;
        m->at = base + offset;
        return m->at;
    };
    io.read = [](void* ptr, sf_count_t count, void* p) -> sf_count_t {
        auto* m = static_cast<Memory*>(p);
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
        if (n > 0) std::memcpy(ptr, m->data + m->at, static_cast<size_t>(n));
        m->at += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* p) { return static_cast<Memory*>(p)->at; };
    return io;
}

// Frames libsndfile finds in plain PCM WAV bytes; -1 when it does not open them as such.
int64_t LibraryFrames(const uint8_t* data, size_t size) {
    Memory memory{data, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io = MemoryIo();
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) return -1;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    const bool pcm = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                     (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
                      sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_PCM_U8);
    const int64_t frames = pcm ? info.frames : -1;
    sf_close(file);
    return frames;
}

// True when the RIFF chunks run to the end of the bytes exactly: the file is not cut short
// anywhere, a chunk header included.
bool WholeChunks(const uint8_t* data, size_t size) {
    size_t at = 12;
    while (at + 8 <= size) {
        const uint32_t n =
            data[at + 4] | data[at + 5] << 8 | data[at + 6] << 16 | uint32_t(data[at + 7]) << 24;
        at += 8 + static_cast<size_t>(n) + (n & 1);
    }
    return at == size || at == size + 1;  // a last odd chunk may lack its pad byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool sound = LooksLikeSoundFile(data, size);
    FUZZ_CHECK(sound == LooksLikeSoundFile(data, std::min(size, SoundHeaderPrefix)));

    const HeaderFacts facts = ReadHeaderFacts(data, size);
    if (!facts.known) {
        FUZZ_CHECK(facts.frames == -1 && facts.rate == -1 && facts.channels == -1);
        FUZZ_CHECK(facts.dataOffset == -1 && facts.dataBytes == -1);
        return 0;
    }
    FUZZ_CHECK(sound);
    FUZZ_CHECK(facts.frames >= -1 && facts.frames <= 0xFFFFFFFFll);
    FUZZ_CHECK(facts.channels >= -1 && facts.channels <= 0xFFFF);
    FUZZ_CHECK((facts.dataOffset == -1) == (facts.dataBytes == -1));
    if (facts.dataOffset >= 0) {
        FUZZ_CHECK(facts.dataOffset >= 12 && facts.dataOffset <= int64_t(size) + 0xFFFFFFFFll);
        FUZZ_CHECK(facts.dataBytes >= 0 && facts.dataBytes <= 0xFFFFFFFFll);
    }
    const bool whole = facts.dataOffset >= 0 && facts.dataOffset + facts.dataBytes <= int64_t(size);
    if (std::memcmp(data, "RIFF", 4) == 0 && whole && facts.frames > 0 && WholeChunks(data, size)) {
        const int64_t found = LibraryFrames(data, size);
        if (found >= 0) FUZZ_CHECK(facts.frames <= found);
    }
    return 0;
}
