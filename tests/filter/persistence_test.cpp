// The settings record a host saves with its graph: its exact bytes, what a load restores,
// and how a load meets cut, malformed and hostile records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "filter_fixture.h"

namespace {

// The tests here drive a filter through its stream interface with records built from a list of
// integers, then read the settings back through its getters. A record holds 33 fields of 24 bytes:
// a leading 0, then rule, frame size, window type, hop, overlap count, noise factor, alpha and 25
// band factors. Factors are stored in thousandths.
class Persistence : public FilterTest {};

// Two of these are compared with memcmp, so the layout must stay free of padding: four ints and 27
// floats, 124 bytes. A field of another size could bring in bytes that no code sets.
struct Observed {
    int rule, window, frameSize, overlap;
    float noise, alpha;
    float bands[25];
};

// Rule, window type and overlap come back as 8-bit values, so they pass through locals before
// being widened. The getters count bands from 1 while the array counts from 0.
Observed Observe(IRestorationSettings* s) {
    Observed o{};
    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0;
    s->GetRule(&rule);
    s->GetWindowType(&window);
    s->GetFrameSize(&frameSize);
    s->GetOverlap(&overlap);
    s->GetNoiseOverestimation(&o.noise);
    s->GetEmsrAlpha(&o.alpha);
    for (int b = 1; b <= 25; ++b) s->GetBandOverestimation(b, &o.bands[b - 1]);
    o.rule = rule;
    o.window = window;
    o.frameSize = frameSize;
    o.overlap = overlap;
    return o;
}

// A record whose every field differs from the defaults.
std::vector<int> DistinctContent() {
    // In record order: rule 7, frame size 4096, window type 1, hop 1024, overlap count 4, noise
    // factor 1.5 and alpha 0.5. The 25 bands then run from 400 to 640 thousandths, which makes 32
    // entries. The leading field is not part of the content.
    std::vector<int> f = {7, 4096, 1, 1024, 4, 1500, 500};
    for (int b = 0; b < 25; ++b) f.push_back(400 + 10 * b);
    return f;
}

// GetSizeMax has to announce what Save really writes: 33 fields of 12 UTF-16 code units, or 33 *
// 24 = 792 bytes.
TEST_F(Persistence, NewFilterSavesTheDefaultRecordByteForByte) {
    ComRef<CRestorationFilter> filter = NewFilter();
    IPersistStream* persist = filter.get();
    IStream* stream = CreateFaultStream({}, FaultPlan{});
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    EXPECT_EQ(StreamBytes(stream), RecordBytes(DefaultContent()));
    stream->Release();
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 792u);
    EXPECT_EQ(RecordBytes(DefaultContent()).size(), 792u);
}

// A load neither sets nor clears the dirty flag. The test needs both directions: a new filter
// stays clean after loading, and one changed by SetRule stays dirty.
TEST_F(Persistence, LoadRestoresEveryFieldAndLeavesTheDirtyFlag) {
    ComRef<CRestorationFilter> filter = NewFilter();
    IPersistStream* persist = filter.get();
    ASSERT_EQ(LoadBytes(persist, RecordBytes(DistinctContent())), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    const Observed o = Observe(filter.get());
    EXPECT_EQ(o.rule, 7);
    EXPECT_EQ(o.window, 1);
    EXPECT_EQ(o.frameSize, 4096);
    // The record carries no percentage. It follows from the geometry: (4096 - 1024) * 100 / 4096 =
    // 75.
    EXPECT_EQ(o.overlap, 75);
    // The expected value repeats the float product of the thousandths and 0.001f, so an exact
    // comparison holds. Writing 1.5f instead could differ in the last bit.
    EXPECT_EQ(o.noise, 1500 * 0.001f);
    EXPECT_EQ(o.alpha, 500 * 0.001f);
    for (int b = 0; b < 25; ++b) EXPECT_EQ(o.bands[b], (400 + 10 * b) * 0.001f) << "band " << b + 1;
    // It writes back what it read.
    std::vector<int> expected = DistinctContent();
    // Saved fields include the leading 0, which the content list leaves out.
    expected.insert(expected.begin(), 0);
    EXPECT_EQ(SavedFields(persist), expected);

    // The default record brings the defaults back; a dirty filter stays dirty.
    filter->SetRule(9);
    ASSERT_EQ(LoadBytes(persist, RecordBytes(DefaultContent())), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComRef<CRestorationFilter> fresh = NewFilter();
    const Observed a = Observe(filter.get()), b = Observe(fresh.get());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Saving truncates to whole thousandths, so a factor can change slightly on its first round trip:
// 10^-0.4 is about 0.39811, is saved as 398 and comes back as 0.398.
TEST_F(Persistence, FactorsKeepThreeDecimals) {
    ComRef<CRestorationFilter> filter = NewFilter();
    const float minus4dB = std::pow(10.0f, -0.4f);
    ASSERT_EQ(filter->SetBandOverestimation(4, minus4dB), S_OK);
    ASSERT_EQ(filter->SetNoiseOverestimation(std::pow(10.0f, 0.62f)), S_OK);
    const std::vector<int> fields = SavedFields(filter.get());
    ASSERT_EQ(fields.size(), 33u);
    // Index 6 is the noise factor: the leading field plus content index 5. 10^0.62 is about
    // 4.1687, which gives 4168 after truncation.
    EXPECT_EQ(fields[6], static_cast<int>(std::pow(10.0f, 0.62f) * 1000.0f));
    EXPECT_EQ(fields[7], 980);
    // Band factors start at index 8, so band 4 sits at 8 + 3.
    EXPECT_EQ(fields[8 + 3], 398);
    ComRef<CRestorationFilter> restored = NewFilter();
    // The leading field is dropped because RecordBytes adds its own. Keeping it would shift each
    // value by one field.
    std::vector<int> content(fields.begin() + 1, fields.end());
    ASSERT_EQ(LoadBytes(restored.get(), RecordBytes(content)), S_OK);
    float band = 0, alpha = 0;
    restored->GetBandOverestimation(4, &band);
    restored->GetEmsrAlpha(&alpha);
    EXPECT_EQ(band, 398 * 0.001f);
    EXPECT_EQ(alpha, 980 * 0.001f);
}

// During a stream the rule, window type and factors take effect at once, while frame size, hop and
// overlap count are read past so that the running geometry stays as it is.
TEST_F(Persistence, LoadWhileStreamingLeavesTheGeometryAlone) {
    FilterInGraph rig(MakeAudioType(WAVE_FORMAT_PCM, 16));
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph->Run(), S_OK);
    std::vector<int> content = DistinctContent();
    ASSERT_EQ(LoadBytes(rig.filter.get(), RecordBytes(content)), S_OK);
    Observed o = Observe(rig.Settings());
    EXPECT_EQ(o.rule, 7);
    EXPECT_EQ(o.window, 1);
    EXPECT_EQ(o.noise, 1500 * 0.001f);
    EXPECT_EQ(o.alpha, 500 * 0.001f);
    EXPECT_EQ(o.bands[24], 640 * 0.001f);
    EXPECT_EQ(o.frameSize, 2048);
    EXPECT_EQ(o.overlap, 75);
    // Even a geometry no stream could run is only read and dropped.
    content[1] = 3000;
    // With the stream stopped, a frame size of 3000 or a hop of 0 gets the record refused. While
    // streaming the load still succeeds, since these fields are not used.
    content[3] = 0;
    EXPECT_EQ(LoadBytes(rig.filter.get(), RecordBytes(content)), S_OK);
    o = Observe(rig.Settings());
    EXPECT_EQ(o.frameSize, 2048);
    EXPECT_EQ(o.overlap, 75);
    rig.graph->Stop();
    const std::vector<int> saved = SavedFields(rig.filter.get());
    // The skipped geometry is not applied later either: after the stop, the saved hop and overlap
    // count are still 512 and 4.
    EXPECT_EQ(saved[4], 512);
    EXPECT_EQ(saved[5], 4);
}

// Replaces the 24 bytes of content field `index` (0 = rule) with `text`.
std::vector<BYTE> WithField(std::vector<BYTE> record, int index, const std::u16string& text) {
    // The text must be exactly 12 code units. A longer one would overwrite the following field,
    // and a shorter one would leave old characters behind. The index is raised by one to step over
    // the leading field.
    const std::vector<BYTE> bytes = Utf16Bytes(text);
    std::copy(bytes.begin(), bytes.end(), record.begin() + (index + 1) * 24);
    return record;
}

TEST_F(Persistence, FieldsParseAsTheFixedWidthForm) {
    struct Case {
        const char* what;
        std::u16string ruleField;
        HRESULT expected;
        int rule;
    } cases[] = {
        {"minus, nine zeros, five", u"-0000000005 ", S_OK, -5},
        {"ended by a tab", u"00000000012\t", S_OK, 12},
        {"ended by a zero code unit", std::u16string(u"00000000013") + u'\0', S_OK, 13},
        {"a letter", u"0000000001x ", VFW_E_INVALID_FILE_FORMAT, 0},
        {"a plus sign", u"+0000000001 ", VFW_E_INVALID_FILE_FORMAT, 0},
    };
    for (const Case& c : cases) {
        ComRef<CRestorationFilter> filter = NewFilter();
        const std::vector<BYTE> record = WithField(RecordBytes(DistinctContent()), 0, c.ruleField);
        EXPECT_EQ(LoadBytes(filter.get(), record), c.expected) << c.what;
        const Observed o = Observe(filter.get());
        // A failed read of the rule still stores its result, 0; nothing after it moves.
        EXPECT_EQ(o.rule, c.rule) << c.what;
        // A bad rule stops the load before the frame size is taken, so it keeps its default of
        // 2048.
        EXPECT_EQ(o.frameSize, c.expected == S_OK ? 4096 : 2048) << c.what;
    }
    // A letter in the alpha field: everything before it restored, the rest as it was.
    ComRef<CRestorationFilter> filter = NewFilter();
    // Content index 6 is alpha. The noise factor before it has already been stored; alpha and the
    // bands after it keep their defaults.
    EXPECT_EQ(
        LoadBytes(filter.get(), WithField(RecordBytes(DistinctContent()), 6, u"00000000a00 ")),
        VFW_E_INVALID_FILE_FORMAT);
    const Observed o = Observe(filter.get());
    EXPECT_EQ(o.noise, 1500 * 0.001f);
    EXPECT_EQ(o.alpha, 0.98f);
    EXPECT_EQ(o.bands[0], 1.0f);
}

TEST_F(Persistence, CutOrFailingStreamsKeepWhatCameBefore) {
    const std::vector<BYTE> full = RecordBytes(DistinctContent());
    // Cut after field 6: rule, geometry and window restored; then the load fails.
    {
        ComRef<CRestorationFilter> filter = NewFilter();
        // Six fields are the leading 0 and the five up to the overlap count, which completes the
        // geometry. The noise factor is the first one that cannot be read.
        const std::vector<BYTE> cut(full.begin(), full.begin() + 6 * 24);
        EXPECT_TRUE(FAILED(LoadBytes(filter.get(), cut)));
        const Observed o = Observe(filter.get());
        EXPECT_EQ(o.rule, 7);
        EXPECT_EQ(o.window, 1);
        EXPECT_EQ(o.frameSize, 4096);
        EXPECT_EQ(o.overlap, 75);
        EXPECT_EQ(o.noise, 1.0f);
        EXPECT_EQ(o.alpha, 0.98f);
        EXPECT_EQ(o.bands[0], 1.0f);
    }
    // A read error inside field 4 is the stream's error, and the window type reads 0.
    {
        ComRef<CRestorationFilter> filter = NewFilter();
        FaultPlan plan;
        // Three whole fields fit the budget: the leading 0, the rule and the frame size. The error
        // falls ten bytes into the window type. The frame size is not stored on its own, so it
        // remains 2048 although its field was read.
        plan.readBudget = 3 * 24 + 10;
        EXPECT_EQ(LoadBytes(filter.get(), full, plan), STG_E_READFAULT);
        const Observed o = Observe(filter.get());
        EXPECT_EQ(o.rule, 7);
        EXPECT_EQ(o.window, 0);
        EXPECT_EQ(o.frameSize, 2048);
    }
    // A write error: its result, and the dirty flag as it was.
    {
        ComRef<CRestorationFilter> filter = NewFilter();
        filter->SetRule(4);
        FaultPlan plan;
        // The stream takes five fields and then fails. Save is asked to clear the dirty flag, but
        // must leave it set because the record was not completely written.
        plan.writeBudget = 5 * 24;
        IStream* stream = CreateFaultStream({}, plan);
        EXPECT_EQ(static_cast<IPersistStream*>(filter.get())->Save(stream, TRUE), STG_E_WRITEFAULT);
        stream->Release();
        EXPECT_EQ(static_cast<IPersistStream*>(filter.get())->IsDirty(), S_OK);
    }
}

// The geometry is checked as a whole once its fields are read, and the factors after it. Where a
// case is refused decides which settings have already changed.
TEST_F(Persistence, HostileRecordsAreRefusedBeforeTheyReachAStream) {
    struct Case {
        const char* what;
        // The percentages in the case names are truncated: hop 1229 of 2048 leaves 819 / 2048 =
        // 39.99 %, which counts as 39 and is refused, while hop 1228 leaves 40.04 % and passes.
        int frameSize, hop, overlapCount, noise, alpha, lastBand;
        HRESULT expected;
    } cases[] = {
        {"frame size no power of two", 3000, 750, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"frame size 512", 512, 128, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"frame size 32768", 32768, 8192, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"frame size negative", INT_MIN, 512, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"hop 0", 2048, 0, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"hop negative", 2048, -512, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"hop above the frame", 2048, 4096, 4, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"no overlap", 2048, 2048, 1, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"39 %", 2048, 1229, 2, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"overlap count 0", 2048, 512, 0, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"overlap count negative", 2048, 512, -1, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"overlap count beyond a byte", 2048, 512, 128, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"overlap count largest", 2048, 512, INT_MAX, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"overlap count smallest", 16384, 4096, INT_MIN, 1000, 980, 1000,
         VFW_E_INVALID_FILE_FORMAT},
        {"block beyond the buffers", 16384, 327, 127, 1000, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"negative overestimation", 2048, 512, 4, -1, 980, 1000, VFW_E_INVALID_FILE_FORMAT},
        {"alpha above 1", 2048, 512, 4, 1000, 1001, 1000, S_OK},
        {"alpha negative", 2048, 512, 4, 1000, -1, 1000, S_OK},
        {"negative band factor", 2048, 512, 4, 1000, 980, -1, VFW_E_INVALID_FILE_FORMAT},
        {"98 % of 16384", 16384, 327, 50, 1000, 980, 1000, S_OK},
        {"98 % of 1024", 1024, 20, 50, 1000, 980, 1000, S_OK},
        {"40 % of 2048", 2048, 1228, 2, 1000, 980, 1000, S_OK},
        {"largest factors", 2048, 512, 4, INT_MAX, 1000, INT_MAX, S_OK},
        {"zero factors", 2048, 512, 4, 0, 0, 0, S_OK},
    };
    for (const Case& c : cases) {
        std::vector<int> content = DefaultContent();
        // A rule other than the default shows that the rule, read before anything that can fail
        // here, is kept even when the record is refused.
        content[0] = 11;
        content[1] = c.frameSize;
        content[3] = c.hop;
        content[4] = c.overlapCount;
        content[5] = c.noise;
        content[6] = c.alpha;
        content[31] = c.lastBand;
        ComRef<CRestorationFilter> filter = NewFilter();
        EXPECT_EQ(LoadBytes(filter.get(), RecordBytes(content)), c.expected) << c.what;
        const Observed o = Observe(filter.get());
        EXPECT_EQ(o.rule, 11) << c.what;
        // A negative noise or band factor is met after the geometry has been stored, so the frame
        // size of the record stays in force although the load fails.
        const bool geometryGood = c.expected == S_OK || c.noise < 0 || c.lastBand < 0;
        EXPECT_EQ(o.frameSize, geometryGood ? c.frameSize : 2048) << c.what;
        if (c.expected == S_OK) {
            // The conversion to float comes before the scaling, as in the filter's result. For
            // INT_MAX the float is 2147483648, and the product is compared exactly.
            EXPECT_EQ(o.noise, static_cast<float>(c.noise) * 0.001f) << c.what;
            EXPECT_EQ(o.alpha, static_cast<float>(c.alpha) * 0.001f) << c.what;
            EXPECT_EQ(o.bands[24], static_cast<float>(c.lastBand) * 0.001f) << c.what;
        }
    }
}

// The extreme geometries a record may carry run: float samples, the widest values.
TEST_F(Persistence, AcceptedExtremeGeometriesStream) {
    // Each row is frame size, hop and overlap count, the same three extremes that the table of
    // records accepts.
    const int geometries[][3] = {{16384, 327, 50}, {1024, 20, 50}, {2048, 1228, 2}};
    for (const auto& g : geometries) {
        FilterInGraph rig(MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32));
        ASSERT_EQ(rig.Connect(), S_OK);
        std::vector<int> content = DefaultContent();
        content[1] = g[0];
        content[3] = g[1];
        content[4] = g[2];
        // The load comes after connecting but before Run, because a running stream would ignore
        // the geometry.
        ASSERT_EQ(LoadBytes(rig.filter.get(), RecordBytes(content)), S_OK);
        ASSERT_EQ(rig.graph->Run(), S_OK) << g[0];
        for (const TestSample& s : SamplesOf(UniformNoise(6 * 15000, 0.1f, 2), 15000))
            EXPECT_EQ(rig.source->Send(s), S_OK);
        rig.source->SendEndOfStream();
        // Waiting for the end of stream before looking at the sink lets the output of all six
        // samples arrive first.
        EXPECT_TRUE(rig.sink->WaitForEndOfStream());
        EXPECT_FALSE(rig.sink->Samples().empty()) << g[0];
        EXPECT_EQ(rig.graph->Stop(), S_OK);
    }
}

}  // namespace
