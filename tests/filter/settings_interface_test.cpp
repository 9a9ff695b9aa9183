// IRestorationSettings on a filter: defaults, clamping and refusals, the geometry that an
// overlap percentage sets, the dirty flag, and what a noise print reset does.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "filter_fixture.h"

namespace {

// Drives one filter through its settings interface and checks each call from two sides: what the
// getters return, and what the filter would write when persisted. A new filter is made for each
// test, and two plain interface pointers borrowed from it serve the settings and the persistence
// calls. Saving with TRUE also clears the dirty flag, so tests do that first and then attribute
// any later dirtiness to the calls under test. Tests that need a different starting point create
// further filters of their own.
class SettingsInterface : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        filter = NewFilter();
        ASSERT_TRUE(filter);
        s = filter.get();
        persist = filter.get();
    }
    // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so only
    // an exact comparison tells them apart.
    bool Dirty() { return persist->IsDirty() == S_OK; }
    // hop and overlapCount as the filter would persist them.
    std::pair<int, int> HopAndCount() {
        const std::vector<int> f = SavedFields(persist);
        // The size check guards the indexing. A failed or misshapen save gives -1 and -1, which
        // match no expected geometry, so the caller's comparison fails.
        return f.size() == 33 ? std::pair{f[4], f[5]} : std::pair{-1, -1};
    }
    int Overlap() {
        int8_t p = 0;
        s->GetOverlap(&p);
        return p;
    }
    int32_t FrameSize() {
        int32_t n = 0;
        s->GetFrameSize(&n);
        return n;
    }

    // Holds the reference that keeps the filter alive; the two pointers below add none and must
    // not outlive it.
    ComRef<CRestorationFilter> filter;
    IRestorationSettings* s = nullptr;
    IPersistStream* persist = nullptr;
};

TEST_F(SettingsInterface, FreshFilterReportsTheDefaults) {
    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0, printSize = -1;
    float noise = 0, alpha = 0, band = 0;
    // Starting at 9 rather than 0 makes a getter that writes nothing show up in the sum below.
    uint8_t capture = 9, keep = 9, streaming = 9, stereo = 9, present = 9;
    EXPECT_EQ(s->GetRule(&rule), S_OK);
    EXPECT_EQ(s->GetWindowType(&window), S_OK);
    EXPECT_EQ(s->GetFrameSize(&frameSize), S_OK);
    EXPECT_EQ(s->GetOverlap(&overlap), S_OK);
    EXPECT_EQ(s->GetNoiseOverestimation(&noise), S_OK);
    EXPECT_EQ(s->GetEmsrAlpha(&alpha), S_OK);
    EXPECT_EQ(s->GetCaptureNoisePrint(&capture), S_OK);
    EXPECT_EQ(s->GetKeepOnlyNoise(&keep), S_OK);
    EXPECT_EQ(s->GetStreaming(&streaming), S_OK);
    EXPECT_EQ(s->GetStereo(&stereo), S_OK);
    EXPECT_EQ(s->GetNoisePrintInfo(&present, &printSize), S_OK);
    EXPECT_EQ(rule, 3);
    EXPECT_EQ(window, 2);
    EXPECT_EQ(frameSize, 2048);
    EXPECT_EQ(overlap, 75);
    EXPECT_EQ(noise, 1.0f);
    EXPECT_EQ(alpha, 0.98f);
    // The values are unsigned and are added as int, so the sum is zero only if every one of them
    // is zero.
    EXPECT_EQ(capture + keep + streaming + stereo + present, 0);
    EXPECT_EQ(printSize, 0);
    for (int b = 1; b <= 25; ++b) {
        EXPECT_EQ(s->GetBandOverestimation(b, &band), S_OK);
        EXPECT_EQ(band, 1.0f) << "band " << b;
    }
    EXPECT_FALSE(Dirty());
    // 2048 at 75 percent: the hop is 25 * 2048 / 100 = 512, and the count is 100 / 25 = 4.
    EXPECT_EQ(HopAndCount(), (std::pair{512, 4}));
}

TEST_F(SettingsInterface, FrameSizeIsClampedNotRounded) {
    // The limits are 1024 and 16384, both inclusive. 3000 comes back as it is, so a size need not
    // be a power of two, and out-of-range sizes still return S_OK.
    const std::pair<int32_t, int32_t> cases[] = {
        {INT_MIN, 1024}, {-5, 1024},     {0, 1024},      {1023, 1024},     {1024, 1024},
        {3000, 3000},    {16384, 16384}, {16385, 16384}, {INT_MAX, 16384},
    };
    for (auto [given, stored] : cases) {
        EXPECT_EQ(s->SetFrameSize(given), S_OK) << given;
        EXPECT_EQ(FrameSize(), stored) << given;
    }
    // The hop stays what it was for the old size, and the overlap reads from it.
    ASSERT_EQ(s->SetFrameSize(2048), S_OK);
    // The hop is computed from the frame size in force at this call, so 2048 has to be set first
    // to get 512.
    ASSERT_EQ(s->SetOverlap(75), S_OK);
    ASSERT_EQ(s->SetFrameSize(4096), S_OK);
    EXPECT_EQ(HopAndCount(), (std::pair{512, 4}));
    // 3584 * 100 / 4096 is 87.5, which integer division reports as 87 although 75 was set.
    EXPECT_EQ(Overlap(), (4096 - 512) * 100 / 4096);
}

TEST_F(SettingsInterface, OverlapSetsTheGeometryOrRefusesAndTouchesNothing) {
    struct Case {
        int32_t frameSize;
        int8_t percent;
        // Accepted percentages run from 40 to 98, tested on both sides of each limit. The last two
        // rows give hops that are not whole: 33 * 1024 / 100 = 337.92 and 9 * 16384 / 100 =
        // 1474.56.
        HRESULT expected;
    } cases[] = {
        {2048, 39, E_INVALIDARG}, {2048, 40, S_OK},           {2048, 98, S_OK},
        {2048, 99, E_INVALIDARG}, {2048, -128, E_INVALIDARG}, {2048, 127, E_INVALIDARG},
        {1024, 67, S_OK},         {16384, 91, S_OK},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps one case's geometry or dirty flag from leaking into the
        // next.
        ComRef<CRestorationFilter> f = NewFilter();
        IRestorationSettings* fs = f.get();
        IPersistStream* fp = f.get();
        fs->SetFrameSize(c.frameSize);
        // Saved clean, so that a refusal shows in neither the record nor the flag.
        const std::vector<int> before = SavedFields(fp, TRUE);
        ASSERT_EQ(before.size(), 33u);
        EXPECT_EQ(fs->SetOverlap(c.percent), c.expected) << int(c.percent);
        EXPECT_EQ(fp->IsDirty(), c.expected == S_OK ? S_OK : S_FALSE) << int(c.percent);
        const std::vector<int> after = SavedFields(fp);
        if (c.expected != S_OK) {
            EXPECT_EQ(after, before) << int(c.percent);
            continue;
        }
        // hop truncated; count the exact ceiling of 100 / (100 - p).
        const int d = 100 - c.percent;
        EXPECT_EQ(after[4], d * c.frameSize / 100) << int(c.percent);
        // Adding d - 1 before dividing rounds up: 67 percent gives d = 33 and 132 / 33 = 4, while
        // 91 percent gives d = 9 and 108 / 9 = 12.
        EXPECT_EQ(after[5], (100 + d - 1) / d) << int(c.percent);
        int8_t back = 0;
        fs->GetOverlap(&back);
        // Truncating the hop makes the real overlap slightly larger than asked, so truncating
        // again on reading returns the same percentage: (1024 - 337) * 100 / 1024 = 67.09, read as
        // 67.
        EXPECT_EQ(back, c.percent);
    }
}

TEST_F(SettingsInterface, EverySetterButRegistrationAndResetMarksDirty) {
    // The calls are wrapped in lambdas so that each runs after its own clearing save. Every value
    // differs from the default, so setting an unchanged value is not covered here.
    const std::pair<const char*, std::function<HRESULT()>> setters[] = {
        {"rule", [&] { return s->SetRule(5); }},
        {"frame size", [&] { return s->SetFrameSize(4096); }},
        {"window", [&] { return s->SetWindowType(0); }},
        {"overlap", [&] { return s->SetOverlap(50); }},
        {"noise", [&] { return s->SetNoiseOverestimation(2.0f); }},
        {"capture", [&] { return s->SetCaptureNoisePrint(1); }},
        {"keep only noise", [&] { return s->SetKeepOnlyNoise(1); }},
        {"alpha", [&] { return s->SetEmsrAlpha(0.5f); }},
        {"band", [&] { return s->SetBandOverestimation(7, 2.0f); }},
    };
    for (const auto& [what, set] : setters) {
        // Clears the flag left by the previous setter, which would otherwise make this one pass
        // without doing anything.
        ASSERT_EQ(SavedFields(persist, TRUE).size(), 33u);
        EXPECT_EQ(set(), S_OK) << what;
        EXPECT_TRUE(Dirty()) << what;
    }
    const std::pair<const char*, std::function<HRESULT()>> clean[] = {
        {"notify window", [&] { return s->SetNotifyWindow(nullptr, 5); }},
        {"reset print", [&] { return s->ResetNoisePrint(); }},
    };
    for (const auto& [what, call] : clean) {
        ASSERT_EQ(SavedFields(persist, TRUE).size(), 33u);
        EXPECT_EQ(call(), S_OK) << what;
        EXPECT_FALSE(Dirty()) << what;
    }
}

TEST_F(SettingsInterface, RuleWindowAndAlphaStoreAnyNumber) {
    // Includes both ends of int8_t: the setters do not check the number against a list of known
    // rules or windows.
    for (int8_t v : {int8_t{-1}, int8_t{25}, int8_t{127}, int8_t{-128}}) {
        int8_t rule = 0, window = 0;
        EXPECT_EQ(s->SetRule(v), S_OK);
        EXPECT_EQ(s->SetWindowType(v), S_OK);
        s->GetRule(&rule);
        s->GetWindowType(&window);
        EXPECT_EQ(rule, v);
        EXPECT_EQ(window, v);
    }
    float alpha = 0;
    EXPECT_EQ(s->SetEmsrAlpha(0.1f), S_OK);
    s->GetEmsrAlpha(&alpha);
    EXPECT_EQ(alpha, 0.1f);
}

TEST_F(SettingsInterface, UnusableNumbersAreRefusedAndChangeNothing) {
    ASSERT_EQ(SavedFields(persist, TRUE).size(), 33u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The tiny negative shows that the sign test has no tolerance. NaN needs its own handling,
    // since it compares false with everything and would slip past a plain "less than zero" check.
    for (float f : {-1.0f, -1e-30f, nan, inf, -inf}) {
        EXPECT_EQ(s->SetNoiseOverestimation(f), E_INVALIDARG) << f;
        EXPECT_EQ(s->SetBandOverestimation(3, f), E_INVALIDARG) << f;
    }
    for (float f : {nan, inf, -inf}) EXPECT_EQ(s->SetEmsrAlpha(f), E_INVALIDARG) << f;
    // Band numbers outside 1 to 25.
    float band = 0;
    for (int b : {0, 26, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(s->GetBandOverestimation(b, &band), E_INVALIDARG) << b;
    // The setter takes the band as int8_t, so its extremes are 127 and -128, where the getter
    // above is tried with those of int.
    for (int8_t b : {int8_t{0}, int8_t{26}, int8_t{-1}, int8_t{127}, int8_t{-128}})
        EXPECT_EQ(s->SetBandOverestimation(b, 2.0f), E_INVALIDARG) << int(b);
    EXPECT_FALSE(Dirty());
    std::vector<int> expected = DefaultContent();
    // The saved record has one more field at the front than DefaultContent supplies, and it is 0
    // here.
    expected.insert(expected.begin(), 0);
    EXPECT_EQ(SavedFields(persist), expected);
}

TEST_F(SettingsInterface, NullOutPointersAreRefused) {
    int32_t i32 = 0;
    uint8_t u8 = 0;
    // The getters run while this table is built, and only their results are kept. In the two print
    // rows the other pointer is valid, so the refusal can only come from the null one.
    const std::pair<const char*, HRESULT> cases[] = {
        {"rule", s->GetRule(nullptr)},
        {"frame size", s->GetFrameSize(nullptr)},
        {"window", s->GetWindowType(nullptr)},
        {"overlap", s->GetOverlap(nullptr)},
        {"noise", s->GetNoiseOverestimation(nullptr)},
        {"capture", s->GetCaptureNoisePrint(nullptr)},
        {"keep", s->GetKeepOnlyNoise(nullptr)},
        {"alpha", s->GetEmsrAlpha(nullptr)},
        {"streaming", s->GetStreaming(nullptr)},
        {"print present", s->GetNoisePrintInfo(nullptr, &i32)},
        {"print size", s->GetNoisePrintInfo(&u8, nullptr)},
        {"stereo", s->GetStereo(nullptr)},
        {"band", s->GetBandOverestimation(1, nullptr)},
    };
    for (const auto& [what, hr] : cases) EXPECT_EQ(hr, E_POINTER) << what;
}

TEST_F(SettingsInterface, ResetForgetsThePrintAndItsBandsButNotTheOverallFactor) {
    home.Dir().WriteFile("vidivo.dat", "header\n4\n1\n2\n3\n4\n");
    // The filter from SetUp already existed before the file was written, so a second one is
    // created to start with the print in place.
    ComRef<CRestorationFilter> loaded = NewFilter();
    IRestorationSettings* ls = loaded.get();
    ASSERT_EQ(ls->SetNoiseOverestimation(1.5f), S_OK);
    for (int8_t b : {int8_t{1}, int8_t{13}, int8_t{25}})
        ASSERT_EQ(ls->SetBandOverestimation(b, 2.5f), S_OK);
    ASSERT_EQ(ls->ResetNoisePrint(), S_OK);

    uint8_t present = 1;
    int32_t frameSize = 0;
    float factor = 0;
    EXPECT_EQ(ls->GetNoisePrintInfo(&present, &frameSize), S_OK);
    EXPECT_EQ(present, 0);
    // The size outlives the print: it still reads 8, twice the 4 in the file.
    EXPECT_EQ(frameSize, 8);
    for (int b = 1; b <= 25; ++b) {
        ls->GetBandOverestimation(b, &factor);
        EXPECT_EQ(factor, 1.0f) << "band " << b;
    }
    ls->GetNoiseOverestimation(&factor);
    // The loop left 1.0 in factor, so 1.5 must have been written by the getter.
    EXPECT_EQ(factor, 1.5f);
    // The file is left for the next capture to overwrite.
    EXPECT_EQ(home.Dir().ReadFile("vidivo.dat"), "header\n4\n1\n2\n3\n4\n");
}

}  // namespace
