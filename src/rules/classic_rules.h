// Rules 1 and 2: Wiener and power subtraction. Stateless.
#pragma once

#include "rules/rule_table.h"

void WienerRule(SpectralFrame& frame, const RuleContext& context);
void PowerSubtractionRule(SpectralFrame& frame, const RuleContext& context);
