#include "rules/perceptual_model.h"

// Not built yet.
void PerceptualModel::Setup(int32_t, int32_t, float*, float*, const float*) {}
void PerceptualModel::Process(int32_t, float*, const float*, bool, int32_t, int32_t, int32_t) {}
