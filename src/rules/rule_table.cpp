#include "rules/rule_table.h"

#include "rules/classic_rules.h"
#include "rules/ephraim_malah_rules.h"
#include "rules/perceptual_rules.h"

// The first character of each label is the index in base 36.
const RuleEntry RuleTable[RuleCount] = {
    {"0 Null (identity transform)", nullptr, 0, 0, 0},
    {"1 Wiener", WienerRule, 0, 0, 0},
    {"2 Power subtraction (pseudo-Wiener)", PowerSubtractionRule, 0, 0, 0},
    {"3 EMSR", EmsrRule, 0, 0, 0},
    {"4 EMSR <alpha>", EmsrAlphaRule, 0, 0, 0},
    {"5 EMSR <alpha-past>", EmsrAlphaPastRule, 0, 0, 0},
    {"6 EMSR <past>", EmsrPastRule, 0, 0, 0},
    {"7 Percept. 25 bands Beerends law", PerceptualRule, 25, 1, 0},
    {"8 Percept. 25 bands Kokkinakis law", PerceptualRule, 25, 2, 0},
    {"9 Percept. 50 bands Beerends law", PerceptualRule, 50, 1, 0},
    {"A Percept. 50 bands Kokkinakis law", PerceptualRule, 50, 2, 0},
    {"B Percept. 100 bands Beerends law", PerceptualRule, 100, 1, 0},
    {"C Percept. 100 bands Kokkinakis law", PerceptualRule, 100, 2, 0},
    {"D Percept. (EMSR) 25 bands Beerends law", PerceptualRule, 25, 1, 1},
    {"E Percept. (EMSR) 25 bands Kokkinakis law", PerceptualRule, 25, 2, 1},
    {"F Percept. (EMSR) 50 bands Beerends law", PerceptualRule, 50, 1, 1},
    {"G Percept. (EMSR) 50 bands Kokkinakis law", PerceptualRule, 50, 2, 1},
    {"H Percept. (EMSR) 100 bands Beerends law", PerceptualRule, 100, 1, 1},
    {"I Percept. (EMSR) 100 bands Kokkinakis law", PerceptualRule, 100, 2, 1},
    {"J Percept. (Wolfe) 25 bands Beerends law", PerceptualRule, 25, 1, 2},
    {"K Percept. (Wolfe) 25 bands Kokkinakis law", PerceptualRule, 25, 2, 2},
    {"L Percept. (Wolfe) 50 bands Beerends law", PerceptualRule, 50, 1, 2},
    {"M Percept. (Wolfe) 50 bands Kokkinakis law", PerceptualRule, 50, 2, 2},
    {"N Percept. (Wolfe) 100 bands Beerends law", PerceptualRule, 100, 1, 2},
    {"O Percept. (Wolfe) 100 bands Kokkinakis law", PerceptualRule, 100, 2, 2},
};

bool IsHundredBandRule(int rule) {
    return rule >= 0 && rule < RuleCount && RuleTable[rule].bands == 100;
}
