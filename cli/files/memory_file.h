// A sound file kept in memory, for libsndfile's virtual I/O: trying whether a format can
// be written, and what a codec makes of a frame.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// A file in memory for libsndfile to write and read back.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    sf_count_t at = 0;

    static SF_VIRTUAL_IO Io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* m) {
            return static_cast<sf_count_t>(static_cast<MemoryFile*>(m)->bytes.size());
        };
        io.seek = [](sf_count_t offset, int whence, void* p) -> sf_count_t {
            auto* m = static_cast<MemoryFile*>(p);
            const sf_count_t base = whence == SEEK_CUR   ? m->at
                                    : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes.size())
                                                         : 0;
            if (base + offset < 0) return -1;
            m->at = base + offset;
            return m->at;
        };
        io.read = [](void* ptr, sf_count_t count, void* p) -> sf_count_t {
            auto* m = static_cast<MemoryFile*>(p);
            const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
            const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->at));
            if (n > 0) std::memcpy(ptr, m->bytes.data() + m->at, static_cast<size_t>(n));
            m->at += n;
            return n;
        };
        io.write = [](const void* ptr, sf_count_t count, void* p) -> sf_count_t {
            auto* m = static_cast<MemoryFile*>(p);
            const size_t end = static_cast<size_t>(m->at + count);
            if (m->bytes.size() < end) m->bytes.resize(end);
            std::memcpy(m->bytes.data() + m->at, ptr, static_cast<size_t>(count));
            m->at += count;
            return count;
        };
        io.tell = [](void* p) { return static_cast<MemoryFile*>(p)->at; };
        return io;
    }
};
