// What the benchmarks need to drive the filter as a graph does, without the tests'
// support: a source that delivers on the caller's thread, the filter, and a sink that
// only counts (neither end allocates or copies per sample beyond what a real graph does),
// and the audio they stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wintypes.h"

class CFilterGraph;
class CRestorationFilter;
class CBenchSource;
class CBenchSink;

// Three tones (slow, middle, near the top of the band) and 20 % uniform noise from a
// small linear congruential generator, peak 0.6 of full scale, as 16-bit values.
std::vector<int16_t> BenchAudio(std::size_t count);

// source -> filter -> sink, 16-bit mono at 44100 Hz, the filter at its default geometry
// with rule 0 and an empty print. Paused once made, so Send delivers at once.
class FilterPath {
public:
    FilterPath();
    ~FilterPath();
    FilterPath(const FilterPath&) = delete;
    FilterPath& operator=(const FilterPath&) = delete;

    bool Ok() const { return m_ok; }
    // One input sample of `length` bytes, delivered on the calling thread.
    HRESULT Send(const BYTE* data, LONG length);
    // Samples the sink has received.
    long long Delivered() const;
    // The filter, for settings changed while the stream runs.
    CRestorationFilter* Filter() const { return m_filter; }

private:
    CFilterGraph* m_graph = nullptr;
    CBenchSource* m_source = nullptr;
    CRestorationFilter* m_filter = nullptr;
    CBenchSink* m_sink = nullptr;
    bool m_ok = false;
};
