// Audio in the extensible wave format: sources give 32-bit float, and 16-bit PCM with more
// than two channels, only in that form. The filter takes it as it takes the plain tags
// when the sub-format and the bit depths say the same thing, and passes the type on
// unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter_fixture.h"

namespace {

// Puts described wave formats to the filter in three ways: the input check alone, a connected
// graph whose output type is compared, and a full streaming run whose bytes are compared. An
// Extensible describes one format, MakeExtensibleType turns it into a media type, and PlainTwin
// gives the plain-tag type to hold against it. The default description is one the filter accepts,
// so a case needs to change just the fields it is about.
class ExtensibleFormat : public FilterTest {};

// The defaults agree with each other: an 18-byte header plus cbSize 22 makes the 40-byte block.
// cbSize and formatBytes are set separately so that a case can make them disagree.
struct Extensible {
    GUID subFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    WORD bits = 32;
    WORD validBits = 32;
    WORD channels = 2;
    DWORD rate = 48000;
    WORD cbSize = 22;
    ULONG formatBytes = 40;  // of the format block; beyond 40 it is zero-padded
};

// Starts from a plain float type for the header, then replaces the whole format block. A
// sub-format other than PCM gets the float media subtype.
CMediaType MakeExtensibleType(const Extensible& e) {
    CMediaType mt = MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, e.bits, e.channels, e.rate);
    mt.SetSubtype(e.subFormat == KSDATAFORMAT_SUBTYPE_PCM ? &MEDIASUBTYPE_PCM
                                                          : &MEDIASUBTYPE_IEEE_FLOAT);
    WAVEFORMATEXTENSIBLE ext{};
    std::memcpy(&ext.Format, mt.Format(), sizeof(WAVEFORMATEX));
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.cbSize = e.cbSize;
    ext.Samples.wValidBitsPerSample = e.validBits;
    // Mask 3 is front left plus front right; with other channel counts no speaker positions are
    // assigned.
    ext.dwChannelMask = e.channels == 2 ? 3 : 0;
    ext.SubFormat = e.subFormat;
    // The buffer is never smaller than the structure, so the copy fits even when a case asks for
    // less. With formatBytes 39 the type gets the first 39 of 40 bytes; with 44 it gets four zero
    // bytes after the structure.
    std::vector<BYTE> block(std::max<ULONG>(e.formatBytes, sizeof ext), 0);
    std::memcpy(block.data(), &ext, sizeof ext);
    mt.SetFormat(block.data(), e.formatBytes);
    return mt;
}

// Plain type with the same samples: the extensible form's twin.
CMediaType PlainTwin(const Extensible& e) {
    const bool isFloat = e.subFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return MakeAudioType(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, e.bits, e.channels,
                         e.rate);
}

// Container and valid bits start out equal, so a case that changes one of them makes a mismatch,
// and one that changes both tests the depth itself.
Extensible Pcm16Ext(WORD channels) {
    Extensible e;
    e.subFormat = KSDATAFORMAT_SUBTYPE_PCM;
    e.bits = e.validBits = 16;
    e.channels = channels;
    return e;
}

TEST_F(ExtensibleFormat, InputCheckTakesOnlyWhatThePlainTagsWouldTake) {
    const GUID alaw = {
        0x00000006, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    // Takes the description by value, so the shared f32 stays unchanged from case to case.
    auto with = [](Extensible e, auto change) {
        change(e);
        return e;
    };
    const Extensible f32;
    struct Case {
        const char* what;
        Extensible format;
        HRESULT expected;
    } cases[] = {
        {"float 32/32 stereo", f32, S_OK},
        {"float, mono at 44.1 kHz",
         with(f32, [](Extensible& e) { e.channels = 1, e.rate = 44100; }), S_OK},
        {"PCM 16/16, six channels", Pcm16Ext(6), S_OK},
        {"PCM 16/16 stereo", Pcm16Ext(2), S_OK},
        {"a longer block with a larger cbSize",
         with(f32, [](Extensible& e) { e.cbSize = 26, e.formatBytes = 44; }), S_OK},
        {"PCM 24/24", with(Pcm16Ext(2), [](Extensible& e) { e.bits = e.validBits = 24; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM 16 bits valid of a 32-bit container",
         with(Pcm16Ext(2), [](Extensible& e) { e.bits = 32; }), VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM 12 bits valid of 16", with(Pcm16Ext(2), [](Extensible& e) { e.validBits = 12; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"float 24 bits valid of 32", with(f32, [](Extensible& e) { e.validBits = 24; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"float 64/64", with(f32, [](Extensible& e) { e.bits = e.validBits = 64; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"float sub-format with 16 bits",
         with(f32, [](Extensible& e) { e.bits = e.validBits = 16; }), VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM sub-format with 32 bits",
         with(Pcm16Ext(2), [](Extensible& e) { e.bits = e.validBits = 32; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"A-law sub-format", with(Pcm16Ext(2), [&](Extensible& e) { e.subFormat = alaw; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"cbSize 21", with(f32, [](Extensible& e) { e.cbSize = 21; }), VFW_E_TYPE_NOT_ACCEPTED},
        {"cbSize 0", with(f32, [](Extensible& e) { e.cbSize = 0; }), VFW_E_TYPE_NOT_ACCEPTED},
        {"block of 39 bytes", with(f32, [](Extensible& e) { e.formatBytes = 39; }),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"header only (18 bytes)", with(f32, [](Extensible& e) { e.formatBytes = 18; }),
         VFW_E_TYPE_NOT_ACCEPTED},
    };
    ComRef<CRestorationFilter> filter = NewFilter();
    for (const Case& c : cases) {
        const CMediaType mt = MakeExtensibleType(c.format);
        // A failed expectation does not end the loop; the label tells which format it was.
        EXPECT_EQ(filter->CheckInputType(&mt), c.expected) << c.what;
    }
}

TEST_F(ExtensibleFormat, OutputIsTheSameExtensibleType) {
    // One float stereo format and one PCM format with more than two channels.
    for (const Extensible& e : {Extensible{}, Pcm16Ext(6)}) {
        const CMediaType in = MakeExtensibleType(e);
        FilterInGraph rig(in);
        ASSERT_EQ(rig.Connect(), S_OK);
        CMediaType offered;
        ASSERT_EQ(rig.filter->GetMediaType(0, &offered), S_OK);
        EXPECT_TRUE(offered == in);
        EXPECT_EQ(offered.FormatLength(), 40u);
        // The type agreed on the connected output pin, as opposed to the one merely offered above.
        EXPECT_TRUE(rig.filter->GetPin(1)->CurrentMediaType() == in);
        // Never converted to, nor from, the plain form.
        const CMediaType plain = PlainTwin(e);
        EXPECT_EQ(rig.filter->CheckTransform(&in, &in), S_OK);
        EXPECT_EQ(rig.filter->CheckTransform(&in, &plain), E_FAIL);
        EXPECT_EQ(rig.filter->CheckTransform(&plain, &in), E_FAIL);
        // 7 is neither answer, so a getter that succeeds without writing fails the comparison
        // below.
        uint8_t stereo = 7;
        EXPECT_EQ(rig.Settings()->GetStereo(&stereo), S_OK);
        EXPECT_EQ(stereo, e.channels == 2);
    }
}

// The same audio in either form streams to the same bytes, through a rule that changes it.
TEST_F(ExtensibleFormat, StreamsLikeThePlainForm) {
    for (const Extensible& e : {Extensible{}, Pcm16Ext(2)}) {
        const bool isFloat = e.bits == 32;
        const std::vector<float> signal = TonesAndNoise(90000);
        const std::vector<BYTE> input = isFloat ? ToBytes(signal) : ToBytes(ToPcm16(signal));
        std::vector<std::vector<BYTE>> outputs;
        // The extensible run fills outputs[0] and the plain one outputs[1]. Each has its own graph
        // and the same settings, leaving the format as the only difference.
        for (const CMediaType& type : {MakeExtensibleType(e), PlainTwin(e)}) {
            FilterInGraph rig(type, 1 << 20);
            rig.filter->ResetNoisePrint();
            rig.filter->SetRule(6);
            rig.filter->SetNoiseOverestimation(1e11f);
            ASSERT_EQ(rig.Connect(), S_OK);
            ASSERT_EQ(rig.Start(), S_OK);
            // 6000 bytes are whole stereo frames in both formats: 750 of 8 bytes or 1500 of 4. The
            // last piece may be shorter.
            for (size_t at = 0; at < input.size(); at += 6000) {
                const size_t n = std::min<size_t>(6000, input.size() - at);
                ASSERT_EQ(rig.Send(std::vector<BYTE>(input.begin() + at, input.begin() + at + n)),
                          S_OK);
            }
            // Must precede Stop: the end of the stream delivers a partly filled block, while
            // stopping drops it.
            ASSERT_EQ(rig.EndOfStream(), S_OK);
            ASSERT_EQ(rig.Stop(), S_OK);
            outputs.push_back(rig.sink->AllBytes());
        }
        ASSERT_EQ(outputs[0].size(), input.size()) << (isFloat ? "float" : "16-bit");
        // Without this check, a filter that passed both inputs through untouched would also
        // satisfy the equality below.
        EXPECT_NE(outputs[1], input);  // the rule changed the audio
        EXPECT_EQ(outputs[0], outputs[1]) << (isFloat ? "float" : "16-bit");
    }
}

}  // namespace
