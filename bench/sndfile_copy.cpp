// A plain copy of a sound file through libsndfile, in blocks, as a clean reads and writes
// one: the floor of the path's input and output that bench/sox_compare.sh sets the whole
// clean against. 16-bit files travel as 16-bit values, others as float.
//   sndfile_copy IN OUT
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sndfile_copy IN OUT\n");
        return 1;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (!in) {
        std::fprintf(stderr, "sndfile_copy: cannot read %s\n", argv[1]);
        return 1;
    }
    SF_INFO outInfo = info;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (!out) {
        std::fprintf(stderr, "sndfile_copy: cannot write %s\n", argv[2]);
        return 1;
    }
    constexpr sf_count_t Block = 32768;
    const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<short> shorts(pcm16 ? Block * info.channels : 0);
    std::vector<float> floats(pcm16 ? 0 : Block * info.channels);
    for (;;) {
        const sf_count_t n = pcm16 ? sf_readf_short(in, shorts.data(), Block)
                                   : sf_readf_float(in, floats.data(), Block);
        if (n <= 0) break;
        const sf_count_t put =
            pcm16 ? sf_writef_short(out, shorts.data(), n) : sf_writef_float(out, floats.data(), n);
        if (put != n) {
            std::fprintf(stderr, "sndfile_copy: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    sf_close(in);
    return sf_close(out) == 0 ? 0 : 1;
}
