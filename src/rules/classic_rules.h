// Rules 1 and 2: Wiener and power subtraction. Stateless: they ignore the reset flag and
// never touch the five state arrays, so a frame's result depends on that frame alone.
#pragma once

#include "rules/rule_table.h"

// P <- P (1 - 1/gamma), gamma = P / D raised to 1 (also from a non-number).
void WienerRule(SpectralFrame& frame, const RuleContext& context);
// P <- P sqrt(1 - 1/gamma): the square root of the Wiener factor.
void PowerSubtractionRule(SpectralFrame& frame, const RuleContext& context);
