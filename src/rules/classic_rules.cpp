#include "rules/classic_rules.h"

// Not built yet: the frame passes unchanged.
void WienerRule(SpectralFrame&, const RuleContext&) {}
void PowerSubtractionRule(SpectralFrame&, const RuleContext&) {}
