// Critical-band tables of the perceptual model, fixed in hertz and tuned for 44100 Hz.
// Values are used exactly as typed, repeated entries included.
#pragma once

#include <cstdint>

extern const float BandEdges25[26];
extern const float BandEdges50[51];
extern const float BandEdges100[101];
extern const float BandCentres25[25];
extern const float BandCentres50[50];
extern const float BandCentres100[100];
extern const float BandWeights25[25];
extern const float BandWeights50[50];
extern const float BandWeights100[100];
// Factor by which a band's temporal memory shrinks per 1024 samples.
extern const float DecayBeerends25[25];
extern const float DecayKokkinakis25[25];
extern const float DecayBeerends50[50];
extern const float DecayKokkinakis50[50];
extern const float DecayBeerends100[100];
extern const float DecayKokkinakis100[100];

inline constexpr int32_t MaxBandCount = 100;

// Everything that depends on the band count alone.
struct BandLayout {
    int32_t bandCount;
    const float* edges;  // bandCount + 1: edge b and b + 1 bound band b
    const float* centres;
    const float* weights;
    const float* decayBeerends;
    const float* decayKokkinakis;
    float dz;       // band step in Bark
    int32_t reach;  // spreading reach W in bands
};

// The layout of 25, 50 or 100 bands; null for any other count.
const BandLayout* FindBandLayout(int32_t bandCount);

// Law 1 is Beerends; every other law takes the Kokkinakis table.
inline const float* DecayTable(const BandLayout& layout, int32_t law) {
    return law == 1 ? layout.decayBeerends : layout.decayKokkinakis;
}
