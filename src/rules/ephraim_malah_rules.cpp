#include "rules/ephraim_malah_rules.h"

// Not built yet: the frame passes unchanged.
void EmsrRule(SpectralFrame&, const RuleContext&) {}
void EmsrAlphaRule(SpectralFrame&, const RuleContext&) {}
void EmsrAlphaPastRule(SpectralFrame&, const RuleContext&) {}
void EmsrPastRule(SpectralFrame&, const RuleContext&) {}
