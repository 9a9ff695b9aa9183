// What the noise factors and the print reset, set through IRestorationSettings, do to the
// noise the rules read, seen in the cleaned output of a stream: three tones over a flat
// print far below them, and factors that lift chosen bins of the print far above them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "filter_fixture.h"

namespace {

class SettingsEffect : public FilterTest {};

constexpr double Rate = 44100;
constexpr size_t Length = 3 * 16384;
// 1 kHz lies in bark band 9 (920-1080 Hz) and 8 kHz in band 22 (7700-9500 Hz); 3 kHz in
// band 16 is touched by no case alone. For a print of 8192 bins the bins of band 9 are
// those that a 2048-point frame reads at 7.3 to 8.6 kHz: 8 kHz again.
constexpr double Tones[] = {1000, 3000, 8000};
constexpr double Amplitude = 0.1;

std::vector<float> ThreeTones() {
    std::vector<float> v(Length);
    for (size_t n = 0; n < Length; ++n) {
        double x = 0;
        for (double f : Tones)
            x += Amplitude * std::sin(2 * test_signals_detail::Pi * f * double(n) / Rate);
        v[n] = float(x);
    }
    return v;
}

// The amplitude of a tone in the output, from its correlation over whole blocks past the
// first.
double ToneAmplitude(const std::vector<float>& x, double f) {
    std::complex<double> sum = 0;
    const size_t from = 16384, to = Length - 4096;
    for (size_t n = from; n < to; ++n)
        sum += double(x[n]) * std::polar(1.0, -2 * test_signals_detail::Pi * f * double(n) / Rate);
    return 2 * std::abs(sum) / double(to - from);
}

TEST_F(SettingsEffect, FactorsAndResetReachTheNoiseTheRulesRead) {
    using Apply = std::function<void(IRestorationSettings*)>;
    struct Case {
        const char* what;
        Apply apply;
        bool passes[3];  // 1, 3 and 8 kHz
    } cases[] = {
        {"the print as loaded", [](IRestorationSettings*) {}, {true, true, true}},
        {"band 9 raised", [](auto* s) { s->SetBandOverestimation(9, 1e12f); }, {false, true, true}},
        {"band 22 raised",
         [](auto* s) { s->SetBandOverestimation(22, 1e12f); },
         {true, true, false}},
        {"overall raised",
         [](auto* s) { s->SetNoiseOverestimation(1e12f); },
         {false, false, false}},
        {"overall raised, band 9 lowered as much",
         [](auto* s) {
             s->SetNoiseOverestimation(1e12f);
             s->SetBandOverestimation(9, 1e-12f);
         },
         {true, false, false}},
        {"band 9 raised, then the print reset",
         [](auto* s) {
             s->SetBandOverestimation(9, 1e12f);
             s->ResetNoisePrint();
         },
         {true, true, true}},
        {"print reset, then band 9 raised over its 8192 bins",
         [](auto* s) {
             s->ResetNoisePrint();
             s->SetBandOverestimation(9, 1e16f);
         },
         {true, true, false}},
        {"print reset, then overall raised",
         [](auto* s) {
             s->ResetNoisePrint();
             s->SetNoiseOverestimation(1e16f);
         },
         {false, false, false}},
    };
    home.Dir().WriteFile(NoisePrintFileName, NoisePrintText(std::vector<float>(1024, 1e-6f)));
    const auto input = ThreeTones();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterInGraph<> rig(MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32), 1 << 20);
        IRestorationSettings* s = rig.Settings();
        ASSERT_EQ(s->SetRule(2), S_OK);  // power subtraction: no gain where noise dominates
        c.apply(s);
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_EQ(rig.Start(), S_OK);
        for (const TestSample& sample : SamplesOf(input, 4096)) ASSERT_EQ(rig.Send(sample), S_OK);
        ASSERT_EQ(rig.EndOfStream(), S_OK);
        const auto output = FromBytes<float>(rig.sink->AllBytes());
        ASSERT_EQ(output.size(), Length);
        for (size_t t = 0; t < 3; ++t) {
            const double ratio = ToneAmplitude(output, Tones[t]) / Amplitude;
            if (c.passes[t])
                EXPECT_GT(ratio, 0.9) << Tones[t] << " Hz";
            else
                EXPECT_LT(ratio, 0.05) << Tones[t] << " Hz";
        }
    }
}

}  // namespace
