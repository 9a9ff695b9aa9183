// Slider positions and values: every position survives the trip to its value and back,
// whether the value is read back from the filter or typed in as text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "control/slider_scale.h"

namespace {

// A double as the user would type it: the shortest text that the page shows or less.
double Typed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return std::strtod(text, nullptr);
}

}  // namespace

TEST(SliderScale, EveryPositionComesBackFromItsValue) {
    struct Scale {
        const char* name;
        SliderRange range;
        float (*value)(int);
        int (*fromSetting)(float);
        int (*fromTyped)(double);
        double (*typed)(int);  // the value a user types for the position
    } scales[] = {
        {"noise", NoiseSlider, NoiseFactorFromPosition, NoisePositionFromFactor,
         NoisePositionFromDb, [](int p) { return Typed((p - NoiseZeroPosition) * 0.2); }},
        {"band", BandSlider, BandFactorFromPosition, BandPositionFromFactor, BandPositionFromDb,
         [](int p) { return Typed((p - BandZeroPosition) * 0.2); }},
        {"alpha", AlphaSlider, AlphaFromPosition, AlphaPositionFromSetting, AlphaPositionFromValue,
         [](int p) { return Typed(AlphaAtPosition<double>(p)); }},
    };
    for (const Scale& s : scales) {
        for (int p = s.range.min; p <= s.range.max; ++p) {
            EXPECT_EQ(s.fromSetting(s.value(p)), p) << s.name << " position " << p;
            EXPECT_EQ(s.fromTyped(s.typed(p)), p) << s.name << " position " << p;
        }
    }
}

TEST(SliderScale, TypedRangesAreTheSlidersEnds) {
    EXPECT_EQ(NoisePositionFromDb(NoiseDbMin), NoiseSlider.min);
    EXPECT_EQ(NoisePositionFromDb(NoiseDbMax), NoiseSlider.max);
    EXPECT_EQ(BandPositionFromDb(BandDbMin), BandSlider.min);
    EXPECT_EQ(BandPositionFromDb(BandDbMax), BandSlider.max);
    EXPECT_EQ(AlphaPositionFromValue(AlphaMin), AlphaSlider.min);
    EXPECT_EQ(AlphaPositionFromValue(AlphaMax), AlphaSlider.max);
    // The values the page and the command line name for the ends.
    EXPECT_NEAR(NoiseDbMin, -6.0, 1e-12);
    EXPECT_NEAR(NoiseDbMax, 6.2, 1e-12);
    EXPECT_NEAR(BandDbMin, -4.0, 1e-12);
    EXPECT_NEAR(BandDbMax, 4.2, 1e-12);
    EXPECT_NEAR(AlphaMin, 0.1, 1e-12);
    EXPECT_NEAR(AlphaMax, 0.999, 1e-12);
}

// Values from outside the page (NaN, infinities, huge factors) still get a position, which
// the trackbar then clamps.
TEST(SliderScale, ValuesFromOutsideGetAPosition) {
    for (float v : {NAN, INFINITY, -INFINITY, 0.0f, 1e30f, -1e30f}) {
        const int noise = NoisePositionFromFactor(v);
        const int alpha = AlphaPositionFromSetting(v);
        EXPECT_LE(std::abs(noise), 1000030) << v;
        EXPECT_LE(std::abs(alpha), 1000027) << v;
    }
}
