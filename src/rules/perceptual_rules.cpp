// Rules 7 to 24: one function that runs the filter's perceptual model with the rule's layout.
#include "rules/perceptual_rules.h"

#include "rules/perceptual_model.h"

void PerceptualRule(SpectralFrame& frame, const RuleContext& context) {
    PerceptualModel* model = frame.perceptual;
    if (!model || !frame.noise) return;
    // The model works on the M bins it was set up for; a record that holds fewer (a model
    // set up for another frame size) is left as it is rather than overrun.
    const int32_t bins = model->BinTotal();
    if (bins > frame.size / 2 || frame.power.size() < static_cast<size_t>(bins) + 1) return;
    model->Process(context.bands, frame.power.data(), frame.noise, context.reset, context.law,
                   context.hop, context.variant, context.alpha);
}
