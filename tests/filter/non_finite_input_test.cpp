// Float input holding NaN or infinities: such a value enters the engine as 0, so that it
// reaches neither the rules' state, nor the overlap-add of its neighbours, nor a capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filter_fixture.h"

namespace {

using Rig = FilterInGraph<CTestSink>;

class NonFiniteInput : public FilterTest {};

// Default geometry in floats: 16384 delivered values per block. The signal spans two
// blocks and a short third, sent in samples of 4096 values with a short last one.
constexpr size_t BlockValues = 16384;
constexpr size_t Length = 2 * BlockValues + 5000;
// In the first frame (past the blanked start), mid block, the last value of a block
// (whose frames reach into the next block), and the stream's last value.
constexpr size_t Positions[] = {300, 8000, BlockValues - 1, Length - 1};

const float Kinds[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};

// The filter in a graph, with the noise print in its home and the given settings.
std::vector<float> RunStream(const std::vector<float>& input, int8_t rule, bool keepOnlyNoise,
                             bool capture = false) {
    Rig rig(MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32), 1 << 20);
    rig.filter->SetRule(rule);
    rig.filter->SetKeepOnlyNoise(keepOnlyNoise);
    rig.filter->SetCaptureNoisePrint(capture);
    EXPECT_EQ(rig.Connect(), S_OK);
    EXPECT_EQ(rig.Start(), S_OK);
    for (const TestSample& s : SamplesOf(input, 4096)) EXPECT_EQ(rig.Send(s), S_OK);
    const size_t rest = input.size() % 4096;
    EXPECT_EQ(rig.Send(ToBytes(std::vector<float>(input.end() - long(rest), input.end()))), S_OK);
    EXPECT_EQ(rig.EndOfStream(), S_OK);
    EXPECT_EQ(rig.Stop(), S_OK);
    return FromBytes<float>(rig.sink->AllBytes());
}

// Captures a print from noise into the home, so that the rules have noise to work on.
void CapturePrint() {
    const auto noise = UniformNoise(Length, 0.05f, 11);
    ASSERT_EQ(RunStream(noise, 0, false, true).size(), Length);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// For every rule, each kind of value at each position: the output is bit for bit that of
// the same input with 0 in those places. With only the noise kept, the place of a
// non-finite value itself carries it out (the input minus what was processed), and no
// other place does.
TEST_F(NonFiniteInput, EntersTheEngineAsZeroForEveryRule) {
    CapturePrint();
    const auto clean = TonesAndNoise(Length, 0.3f);
    std::vector<float> zeroed = clean;
    for (size_t p : Positions) zeroed[p] = 0.0f;

    for (bool keepOnlyNoise : {false, true}) {
        for (int rule = 0; rule <= 24; ++rule) {
            const auto expected = RunStream(zeroed, int8_t(rule), keepOnlyNoise);
            ASSERT_EQ(expected.size(), Length);
            // Each arrangement puts another kind at each position.
            for (size_t arrangement = 0; arrangement < 3; ++arrangement) {
                SCOPED_TRACE("rule " + std::to_string(rule) +
                             (keepOnlyNoise ? ", noise only" : "") + ", arrangement " +
                             std::to_string(arrangement));
                std::vector<float> input = clean;
                for (size_t i = 0; i < std::size(Positions); ++i)
                    input[Positions[i]] = Kinds[(arrangement + i) % 3];
                const auto output = RunStream(input, int8_t(rule), keepOnlyNoise);
                ASSERT_EQ(output.size(), Length);
                for (size_t i = 0; i < Length; ++i) {
                    const bool special = !std::isfinite(input[i]);
                    if (special && keepOnlyNoise) continue;
                    ASSERT_TRUE(std::isfinite(output[i]) || special) << "at value " << i;
                    ASSERT_TRUE(SameBits(output[i], expected[i]))
                        << "at value " << i << ": " << output[i] << " against " << expected[i];
                }
            }
        }
    }
}

// A capture over input with a NaN and infinities still yields a print, the one that the
// same input with zeros gives.
TEST_F(NonFiniteInput, CaptureYieldsThePrintOfZeros) {
    auto noise = UniformNoise(Length, 0.05f, 12);
    for (size_t p : Positions) noise[p] = 0.0f;
    RunStream(noise, 0, false, true);
    const std::string expected = home.Dir().ReadFile(NoisePrintFileName);
    ASSERT_FALSE(expected.empty());

    for (size_t i = 0; i < std::size(Positions); ++i) noise[Positions[i]] = Kinds[i % 3];
    home.Dir().WriteFile(NoisePrintFileName, "");
    RunStream(noise, 0, false, true);
    EXPECT_EQ(home.Dir().ReadFile(NoisePrintFileName), expected);
    auto filter = NewFilter();
    uint8_t present = 0;
    int32_t frameSize = 0;
    ASSERT_EQ(filter->GetNoisePrintInfo(&present, &frameSize), S_OK);
    EXPECT_TRUE(present);
    EXPECT_EQ(frameSize, 2048);
}

}  // namespace
