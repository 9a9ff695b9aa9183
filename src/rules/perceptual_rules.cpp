#include "rules/perceptual_rules.h"

// Not built yet: the frame passes unchanged.
void PerceptualRule(SpectralFrame&, const RuleContext&) {}
