// The rule table and the dispatch of a frame to its rule.
#include "rules/rule_table.h"

#include "rules/classic_rules.h"
#include "rules/ephraim_malah_rules.h"
#include "rules/perceptual_rules.h"

// The first character of each label is the index in base 36.
const RuleEntry RuleTable[RuleCount] = {
    {"0 Null (identity transform)", nullptr, 0, 0, 0, AlphaUse::None},
    {"1 Wiener", WienerRule, 0, 0, 0, AlphaUse::None},
    {"2 Power subtraction (pseudo-Wiener)", PowerSubtractionRule, 0, 0, 0, AlphaUse::None},
    {"3 EMSR", EmsrRule, 0, 0, 0, AlphaUse::OnPage},
    {"4 EMSR <alpha>", EmsrAlphaRule, 0, 0, 0, AlphaUse::OnPage},
    {"5 EMSR <alpha-past>", EmsrAlphaPastRule, 0, 0, 0, AlphaUse::OnPage},
    {"6 EMSR <past>", EmsrPastRule, 0, 0, 0, AlphaUse::OnPage},
    {"7 Percept. 25 bands Beerends law", PerceptualRule, 25, 1, 0, AlphaUse::None},
    {"8 Percept. 25 bands Kokkinakis law", PerceptualRule, 25, 2, 0, AlphaUse::None},
    {"9 Percept. 50 bands Beerends law", PerceptualRule, 50, 1, 0, AlphaUse::None},
    {"A Percept. 50 bands Kokkinakis law", PerceptualRule, 50, 2, 0, AlphaUse::None},
    {"B Percept. 100 bands Beerends law", PerceptualRule, 100, 1, 0, AlphaUse::None},
    {"C Percept. 100 bands Kokkinakis law", PerceptualRule, 100, 2, 0, AlphaUse::None},
    {"D Percept. (EMSR) 25 bands Beerends law", PerceptualRule, 25, 1, 1, AlphaUse::OnPage},
    {"E Percept. (EMSR) 25 bands Kokkinakis law", PerceptualRule, 25, 2, 1, AlphaUse::OnPage},
    {"F Percept. (EMSR) 50 bands Beerends law", PerceptualRule, 50, 1, 1, AlphaUse::OnPage},
    {"G Percept. (EMSR) 50 bands Kokkinakis law", PerceptualRule, 50, 2, 1, AlphaUse::OnPage},
    {"H Percept. (EMSR) 100 bands Beerends law", PerceptualRule, 100, 1, 1, AlphaUse::OnPage},
    {"I Percept. (EMSR) 100 bands Kokkinakis law", PerceptualRule, 100, 2, 1, AlphaUse::OnPage},
    {"J Percept. (Wolfe) 25 bands Beerends law", PerceptualRule, 25, 1, 2, AlphaUse::Unoffered},
    {"K Percept. (Wolfe) 25 bands Kokkinakis law", PerceptualRule, 25, 2, 2, AlphaUse::Unoffered},
    {"L Percept. (Wolfe) 50 bands Beerends law", PerceptualRule, 50, 1, 2, AlphaUse::Unoffered},
    {"M Percept. (Wolfe) 50 bands Kokkinakis law", PerceptualRule, 50, 2, 2, AlphaUse::Unoffered},
    {"N Percept. (Wolfe) 100 bands Beerends law", PerceptualRule, 100, 1, 2, AlphaUse::Unoffered},
    {"O Percept. (Wolfe) 100 bands Kokkinakis law", PerceptualRule, 100, 2, 2, AlphaUse::Unoffered},
};

// The range test stands first so that && stops before an index outside the table is read. The
// frame engine asks this with the rule straight from its block parameters, before ApplyRule has
// checked it. Rule 12 has 100 bands and gives true, rule 10 has 50 and gives false, and so does
// -1.
bool IsHundredBandRule(int rule) {
    return rule >= 0 && rule < RuleCount && RuleTable[rule].bands == 100;
}

// Covers OnPage and Unoffered alike, so rules 3 to 6 and 13 to 24. Rule 19 gives true here but
// false in RuleOffersAlphaOnPage.
bool RuleReadsAlpha(int rule) {
    return rule >= 0 && rule < RuleCount && RuleTable[rule].alpha != AlphaUse::None;
}

bool RuleOffersAlphaOnPage(int rule) {
    return rule >= 0 && rule < RuleCount && RuleTable[rule].alpha == AlphaUse::OnPage;
}

// Going from rule 3 to rule 5 in mid-stream gives 1 although firstFrame is 0. The engine stores
// the rule after each frame, so the next frame with rule 5 gets 0 again.
int RuleResetFlag(int rule, int previousRule, int firstFrame) {
    return rule != previousRule ? 1 : firstFrame;
}

void ApplyRule(SpectralFrame& frame, int8_t rule, int8_t previousRule, int firstFrame, int32_t hop,
               float alpha, const RuleEntry* table) {
    const int reset = RuleResetFlag(rule, previousRule, firstFrame);
    // The index is signed, so both ends are checked before the table is read. The bound is
    // RuleCount whatever table is passed: a caller's own table needs 25 entries.
    if (rule < 0 || rule >= RuleCount || table == nullptr) return;
    const RuleEntry& entry = table[rule];
    if (entry.apply == nullptr) return;
    // Filled by position in the field order of RuleContext. Bands, law and variant share one type,
    // so a swap would still compile. Rule 14 passes 25, 2, 1. Alpha goes to every rule, whatever
    // its AlphaUse.
    const RuleContext context{reset != 0, hop, alpha, entry.bands, entry.law, entry.variant};
    entry.apply(frame, context);
}
