// What `zirido print` shows of a noise print: its file, the capture's record, its level
// and its bands, with frequencies when the sample rate is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Writes the description of one print to standard output: its file, the capture's record,
// the frame size, the noise level and the strongest and weakest bands, then the 25 bands.
// `rate` (from --rate) takes the place of the record's rate.
void ShowNoisePrint(const std::string& printPath, const float* raw, int32_t binCount,
                    std::optional<int> rate);
