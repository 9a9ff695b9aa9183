// The 25 suppression rules as data (label, computation, perceptual parameters, the use of
// alpha) and the running of one of them on a frame.
#pragma once

#include <cstdint>

#include "base/spectral_frame.h"

inline constexpr int RuleCount = 25;

// What a rule receives besides the frame record.
struct RuleContext {
    bool reset;       // leave out every term that depends on earlier frames
    int32_t hop;      // samples between frame starts
    float alpha;      // Ephraim-Malah smoothing constant
    int32_t bands;    // perceptual rules: 25, 50 or 100
    int32_t law;      // perceptual rules: 1 Beerends, 2 Kokkinakis
    int32_t variant;  // perceptual rules: 0 plain, 1 EMSR, 2 Wolfe
};

// How a rule uses the smoothing constant alpha.
enum class AlphaUse : uint8_t {
    None,      // the gain does not depend on it
    OnPage,    // read, and set with the page's alpha slider
    Unoffered  // read, but the page keeps its alpha slider greyed (the Wolfe variants)
};

using RuleFunction = void (*)(SpectralFrame& frame, const RuleContext& context);

struct RuleEntry {
    const char* label;   // the text of the page's rule list
    RuleFunction apply;  // null for the identity
    int32_t bands;
    int32_t law;
    int32_t variant;
    AlphaUse alpha;
};

extern const RuleEntry RuleTable[RuleCount];

// True for the rules whose 100-band layout does not fit 1024-sample frames.
bool IsHundredBandRule(int rule);

// Any index may come from outside (the settings interface stores any rule); one outside
// the table reads no alpha.
bool RuleReadsAlpha(int rule);
bool RuleOffersAlphaOnPage(int rule);

// The reset flag a rule sees: 1 on a rule change, else the first-frame flag.
int RuleResetFlag(int rule, int previousRule, int firstFrame);

// Runs rule `rule` of `table` on the frame. Indices outside 0 .. 24 and entries without
// a function (rule 0) leave the frame as it is.
void ApplyRule(SpectralFrame& frame, int8_t rule, int8_t previousRule, int firstFrame, int32_t hop,
               float alpha, const RuleEntry* table = RuleTable);
