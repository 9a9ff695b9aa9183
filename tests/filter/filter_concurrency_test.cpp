// The settings thread against the streaming thread: every setting changes, and the print
// is reset, while blocks stream. Each block is processed under one set of settings, and
// neither thread waits for the other for longer than a block.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "filter_fixture.h"

namespace {

class FilterConcurrency : public FilterTest {};

// Runs `change` in a loop on a thread of its own while the source streams `samples`;
// returns once the sink has the end of the stream and the thread has stopped.
void StreamWhile(FilterInGraph<>& rig, std::vector<TestSample> samples,
                 const std::function<void(int)>& change) {
    std::atomic<bool> done{false};
    std::thread settingsThread([&] {
        for (int i = 0; !done.load(); ++i) change(i);
    });
    rig.source->StartSending(std::move(samples), true);
    for (HRESULT hr : rig.source->WaitSent()) EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(rig.sink->WaitForEndOfStream(1, 120000));
    done = true;
    settingsThread.join();
}

// With the identity rule the output is the input, and with "keep only noise" it is
// silence; a block that is partly one and partly the other saw a change mid-block.
TEST_F(FilterConcurrency, EachBlockSeesOneSetOfSettings) {
    FilterInGraph rig(MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32));
    ASSERT_EQ(rig.Connect(), S_OK);
    IRestorationSettings* s = rig.Settings();
    IPersistStream* persist = rig.filter.get();
    ASSERT_EQ(s->SetRule(0), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);

    const std::vector<TestSample> input = SamplesOf(UniformNoise(60 * 8192, 0.5f, 5), 8192);
    // Everything but the rule, the window and the switch under test leaves the identity
    // rule's output alone; geometry and capture wait for the next stream.
    StreamWhile(rig, input, [&](int i) {
        s->SetKeepOnlyNoise(static_cast<uint8_t>(i & 1));
        s->SetNoiseOverestimation(0.5f + 0.01f * (i % 100));
        s->SetBandOverestimation(static_cast<int8_t>(1 + i % 25), 2.0f);
        s->SetEmsrAlpha(0.5f);
        s->SetFrameSize(i & 2 ? 1024 : 4096);
        s->SetOverlap(static_cast<int8_t>(40 + i % 59));
        s->SetCaptureNoisePrint(static_cast<uint8_t>(i & 4 ? 1 : 0));
        if (i % 7 == 0) s->ResetNoisePrint();
        if (i % 5 == 0) SavedFields(persist, TRUE);
        uint8_t present;
        int32_t size;
        s->GetNoisePrintInfo(&present, &size);
    });
    ASSERT_EQ(rig.graph->Stop(), S_OK);

    std::vector<float> in;
    for (const TestSample& t : input) {
        const size_t n = t.bytes.size() / sizeof(float);
        in.resize(in.size() + n);
        std::memcpy(in.data() + in.size() - n, t.bytes.data(), t.bytes.size());
    }
    const std::vector<RecordedSample> out = rig.sink->Samples();
    ASSERT_GT(out.size(), 40u);
    size_t at = out[0].bytes.size() / sizeof(float);
    int identity = 0, silent = 0;
    // The first block has no earlier frames; the last is padded.
    for (size_t k = 1; k + 1 < out.size(); ++k) {
        const size_t n = out[k].bytes.size() / sizeof(float);
        std::vector<float> o(n);
        std::memcpy(o.data(), out[k].bytes.data(), out[k].bytes.size());
        float offInput = 0, offSilence = 0;
        for (size_t j = 0; j < n && at + j < in.size(); ++j) {
            offInput = std::max(offInput, std::fabs(o[j] - in[at + j]));
            offSilence = std::max(offSilence, std::fabs(o[j]));
        }
        at += n;
        const bool isIdentity = offInput < 1e-3f, isSilent = offSilence < 1e-3f;
        EXPECT_TRUE(isIdentity || isSilent) << "block " << k << ": " << offInput
                                            << " off the input, " << offSilence << " off silence";
        identity += isIdentity;
        silent += isSilent;
    }
    RecordProperty("identity_blocks", identity);
    RecordProperty("silent_blocks", silent);
}

// Every setting, the print reset and restores of the record, against a stream of 16-bit
// audio under all rules: every block is delivered whole with the stream's own geometry,
// and the next stream starts with the geometry set meanwhile.
TEST_F(FilterConcurrency, EverySettingWhileStreaming) {
    FilterInGraph rig(MakeAudioType(WAVE_FORMAT_PCM, 16));
    ASSERT_EQ(rig.Connect(), S_OK);
    IRestorationSettings* s = rig.Settings();
    IPersistStream* persist = rig.filter.get();
    ASSERT_EQ(rig.graph->Run(), S_OK);
    std::vector<int> record = DefaultContent();
    record[0] = 12;
    const std::vector<BYTE> recordBytes = RecordBytes(record);
    StreamWhile(rig, PcmNoise(40, 32768, 4000, 6), [&](int i) {
        s->SetRule(static_cast<int8_t>(i % 25));
        s->SetWindowType(static_cast<int8_t>(i % 3));
        s->SetKeepOnlyNoise(static_cast<uint8_t>(i & 1));
        s->SetNoiseOverestimation(0.25f * (1 + i % 8));
        s->SetBandOverestimation(static_cast<int8_t>(1 + i % 25), 0.5f + 0.1f * (i % 10));
        s->SetEmsrAlpha(0.1f + 0.02f * (i % 40));
        s->SetCaptureNoisePrint(static_cast<uint8_t>(i & 2 ? 1 : 0));
        s->SetFrameSize(1024 << (i % 5));
        s->SetOverlap(static_cast<int8_t>(40 + i % 59));
        if (i % 3 == 0) s->ResetNoisePrint();
        if (i % 11 == 0) LoadBytes(persist, recordBytes);
        if (i % 13 == 0) SavedFields(persist, TRUE);
        s->SetNotifyWindow(nullptr, 0);
    });
    const LONG block = 16384 * 2;  // 2048 / 512 / 4 at two bytes a value
    const std::vector<RecordedSample> out = rig.sink->Samples();
    ASSERT_GE(out.size(), 39u);
    for (size_t k = 0; k + 1 < out.size(); ++k) EXPECT_EQ(out[k].length, block) << "block " << k;
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    // Nothing was captured: the stream started without the switch.
    uint8_t present = 1;
    int32_t size = -1;
    s->GetNoisePrintInfo(&present, &size);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(home.Dir().Listing(), "home.so");

    // The geometry set last is the next stream's.
    ASSERT_EQ(s->SetFrameSize(1024), S_OK);
    ASSERT_EQ(s->SetOverlap(50), S_OK);
    ASSERT_EQ(s->SetCaptureNoisePrint(0), S_OK);
    rig.sink->ClearRecord();
    ASSERT_EQ(rig.graph->Run(), S_OK);
    for (const TestSample& t : PcmNoise(3, 32768, 4000, 7)) ASSERT_EQ(rig.source->Send(t), S_OK);
    ASSERT_FALSE(rig.sink->Samples().empty());
    EXPECT_EQ(rig.sink->Samples()[0].length, 512 * ((16384 - 1024) / 512 + 2) * 2);
    rig.graph->Stop();
}

}  // namespace
