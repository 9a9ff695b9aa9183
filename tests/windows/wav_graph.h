// Real graphs for the settings and page programs: a 16-bit WAV file through the system's
// File Source (Async) and WAVE Parser into a filter, then a Sample Grabber that measures
// what comes out, and a Null Renderer.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>
#include <strmif.h>

// Writes a mono 16-bit WAV of white noise at 44100 Hz (a fixed generator, so every run
// has the same file) and returns its samples.
std::vector<int16_t> WriteNoiseWav(const wchar_t* path, int frames, int amplitude);

struct GraphRun {
    bool completed = false;  // the graph ran to the end of the stream
    long long values = 0;    // 16-bit values that reached the grabber
    double energy = 0.0;     // their summed squares, full scale 1.0
    double MeanSquare() const { return values ? energy / static_cast<double>(values) : 0.0; }
};

// Builds the graph with `filter` in the middle, runs it to the end of the stream and stops
// it (the filter's stream stop happens before this returns). Failures are reported as
// failed checks.
GraphRun RunWavThroughFilter(const wchar_t* wavPath, IBaseFilter* filter);

double MeanSquare(const std::vector<int16_t>& samples);
