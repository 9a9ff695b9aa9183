// Rules 3 to 6: Ephraim-Malah style gains with decision-directed a-priori SNR.
#pragma once

#include "rules/rule_table.h"

void EmsrRule(SpectralFrame& frame, const RuleContext& context);
void EmsrAlphaRule(SpectralFrame& frame, const RuleContext& context);
void EmsrAlphaPastRule(SpectralFrame& frame, const RuleContext& context);
void EmsrPastRule(SpectralFrame& frame, const RuleContext& context);
