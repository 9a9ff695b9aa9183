// Rules 7 to 24: the perceptual model's band analysis followed by a gain variant.
#pragma once

#include "rules/rule_table.h"

void PerceptualRule(SpectralFrame& frame, const RuleContext& context);
