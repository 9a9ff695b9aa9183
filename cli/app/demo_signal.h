// The demo's deterministic recording and the measures that judge a cleaning of it.
#pragma once

#include <cstddef>
#include <vector>

struct DemoRecording {
    int rate = 44100;
    size_t leadIn = 0;         // samples of noise only at the start
    std::vector<float> clean;  // the tonal material alone
    std::vector<float> noisy;  // clean + white noise + mains hum
};

// A few seconds of notes with harmonics after a noise-only lead-in; the noise is white
// (a fixed-seed generator) plus a 50 Hz hum with odd harmonics. Same output every run.
DemoRecording SynthesiseDemo();

// 10 log10(sum r^2 / sum (s - r)^2) over n samples.
double SnrDb(const float* reference, const float* signal, size_t n);
// 10 log10(sum before^2 / sum after^2) over n samples.
double AttenuationDb(const float* before, const float* after, size_t n);
