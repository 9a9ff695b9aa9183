// Media types: identifiers, the wave format layout, equality and deep copies.
#include <gtest/gtest.h>

#include <cstddef>

#include "streams.h"
#include "test_graph.h"

// Each identifier is compared in its text form, upper case and with braces. The two audio subtypes
// differ only in the first field, which carries the wave format tag: 1 for PCM and 3 for float,
// the values the next test checks.
TEST(MediaIdentifiers, HaveTheirPublishedValues) {
    struct Case {
        const GUID* guid;
        const char* text;
    } cases[] = {
        {&MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_IEEE_FLOAT, "{00000003-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {&FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
        {&FORMAT_None, "{0F6417D6-C318-11D0-A43F-00A0C9223196}"},
        {&IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IEnumPins, "{56A86892-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IEnumFilters, "{56A86893-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IReferenceClock, "{56A86897-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaFilter, "{56A86899-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaSample, "{56A8689A-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMemAllocator, "{56A8689C-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMemInputPin, "{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IFilterGraph, "{56A8689F-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaEventSink, "{56A868A2-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}"},
        {&IID_IAMovieSetup, "{A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}"},
    };
    for (const Case& c : cases) EXPECT_EQ(GuidToString(*c.guid), c.text);
}

// The last field, cbSize, starts at 16 and takes two bytes, so the structure ends at 18. Natural
// alignment of its 4-byte members would pad the size to 20, and format blocks sized with sizeof
// would no longer match the layout.
TEST(WaveFormat, IsThePacked18ByteLayout) {
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nChannels), 2u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, wBitsPerSample), 14u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    EXPECT_EQ(WAVE_FORMAT_PCM, 1);
    EXPECT_EQ(WAVE_FORMAT_IEEE_FLOAT, 3);
    EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, 0xFFFE);
}

TEST(MediaType, EqualityLooksAtTypesFormatSizeAndEveryFormatByte) {
    const CMediaType base = MakeAudioType(WAVE_FORMAT_PCM, 16);
    struct Case {
        const char* what;
        void (*change)(CMediaType&);
        bool equal;
    } cases[] = {
        {"copy", [](CMediaType&) {}, true},
        {"sample size only", [](CMediaType& m) { m.SetSampleSize(99); }, true},
        {"temporal compression only", [](CMediaType& m) { m.SetTemporalCompression(TRUE); }, true},
        {"major type", [](CMediaType& m) { m.SetType(&MEDIASUBTYPE_PCM); }, false},
        {"subtype", [](CMediaType& m) { m.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT); }, false},
        {"format type", [](CMediaType& m) { m.SetFormatType(&FORMAT_None); }, false},
        {"format size", [](CMediaType& m) { m.ReallocFormatBuffer(m.FormatLength() + 2); }, false},
        {"last format byte", [](CMediaType& m) { m.Format()[m.FormatLength() - 1] ^= 1; }, false},
        {"sample rate",
         [](CMediaType& m) { reinterpret_cast<WAVEFORMATEX*>(m.Format())->nSamplesPerSec = 48000; },
         false},
        {"no format block", [](CMediaType& m) { m.ResetFormatBuffer(); }, false},
    };
    // Every case alters its own fresh copy, so changes do not add up. Comparing in both directions
    // catches an operator that treats its operands differently, and != is checked as the exact
    // opposite of ==. Sample size and temporal compression do not take part, while one flipped bit
    // in the last format byte is enough to make two types differ.
    for (const Case& c : cases) {
        CMediaType other(base);
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.what;
        EXPECT_EQ(base == other, c.equal) << c.what;
        EXPECT_EQ(other != base, !c.equal) << c.what;
    }
}

TEST(MediaType, CopiesOwnTheirFormatBlock) {
    CMediaType a = MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32, 2, 48000);
    CMediaType b(a);
    CMediaType c;
    c = a;
    ASSERT_NE(b.Format(), a.Format());
    ASSERT_NE(c.Format(), a.Format());
    // With separate blocks the change stays in b: c still equals a, and b no longer does.
    b.Format()[0] ^= 0xff;
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(b == a);
    CMediaType& self = c;
    c = self;  // self-assignment keeps the block
    EXPECT_TRUE(c == a);

    AM_MEDIA_TYPE* created = CreateMediaType(&a);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created->pbFormat, a.Format());
    // The temporary makes a further deep copy and frees it at the end of the statement, so created
    // still owns its block and needs DeleteMediaType.
    EXPECT_TRUE(CMediaType(*created) == a);
    DeleteMediaType(created);
    DeleteMediaType(nullptr);

    AM_MEDIA_TYPE plain{};
    ASSERT_EQ(CopyMediaType(&plain, &a), S_OK);
    EXPECT_EQ(plain.cbFormat, sizeof(WAVEFORMATEX));
    // The structure is on the stack, so only its format block may be freed; DeleteMediaType is for
    // structures that CreateMediaType allocated. The pointer and length are cleared as well, so no
    // dangling block remains.
    FreeMediaType(plain);
    EXPECT_EQ(plain.pbFormat, nullptr);
    EXPECT_EQ(plain.cbFormat, 0u);
}

TEST(MediaType, PartialTypesMatchOnTheFieldsTheyFix) {
    CMediaType full = MakeAudioType(WAVE_FORMAT_PCM, 16);
    // Only the major type is fixed here, so the PCM type matches although its subtype is not
    // named. Setting the subtype to float narrows the request, and the PCM type stops matching.
    CMediaType partial(&MEDIATYPE_Audio);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(full.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_FALSE(full.MatchesPartial(&partial));
}
