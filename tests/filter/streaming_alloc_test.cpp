// Nothing is allocated while blocks are processed: this executable counts every call of
// the global allocation functions around a run of Receive calls.
#include <gtest/gtest.h>

#include <vector>

#include "counting_new.h"
#include "filter_fixture.h"

namespace {

struct AllocCase {
    const char* name;
    bool floatFormat;
    int8_t rule;
    bool keepOnlyNoise;
};

class StreamingAllocations : public FilterTest {};

TEST_F(StreamingAllocations, NoneWhileBlocksAreProcessed) {
    const std::vector<AllocCase> cases = {
        {"16-bit, rule 0", false, 0, false},
        {"16-bit, rule 6, keep only noise", false, 6, true},
        {"16-bit, perceptual rule 12", false, 12, false},
        {"float, rule 3", true, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamConfig config;
        config.floatFormat = c.floatFormat;
        config.rule = c.rule;
        config.keepOnlyNoise = c.keepOnlyNoise;
        FilterInGraph<CCountingSink> rig(config);
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.Start(), S_OK);

        // Every input sample is made before counting; a short one at the end takes the
        // padded delivery path, and the end of stream flushes what is left.
        const auto audio = TonesAndNoise(120000);
        const auto bytes = c.floatFormat ? ToBytes(audio) : ToBytes(ToPcm16(audio));
        std::vector<TestSample> samples;
        for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096) {
            TestSample s;
            s.bytes.assign(bytes.begin() + at, bytes.begin() + at + 4096);
            s.discontinuity = at == 0;
            samples.push_back(std::move(s));
        }
        samples.back().bytes.resize(1000);
        // The first block also goes through once uncounted.
        for (size_t i = 0; i < 12; ++i) ASSERT_EQ(rig.Send(samples[i]), S_OK);
        const long long before = rig.sink->Samples();

        const long allocated = g_allocationCount.load();
        for (size_t i = 12; i < samples.size(); ++i) rig.Send(samples[i]);
        rig.EndOfStream();
        EXPECT_EQ(g_allocationCount.load() - allocated, 0);
        EXPECT_GE(rig.sink->Samples() - before, 5);
    }
}

}  // namespace
