/*
 * Integers pass through a stream as decimal text in UTF-16, and a small persistent object saves a
 * version field followed by its own two fields in that form. The cases feed the integer reader and
 * writer directly, then go through the object's Save and Load. Streams are either memory seeded
 * with exact bytes or a fault stream that stops after a byte budget. Whoever creates a stream
 * releases it, and a stream that was just written must be rewound before it is loaded.
 */
#include <gtest/gtest.h>

#include <climits>

#include "cunknown.h"
#include "fault_stream.h"
#include "pstream.h"

namespace {

const CLSID kTestClass = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The caller owns the returned reference and must release it. The check is EXPECT because gtest's
// ASSERT macros need a function returning void; if creation fails, the test goes on with whatever
// the call left in s.
IStream* MemoryStream(const std::u16string& text) {
    auto bytes = Utf16Bytes(text);
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnMemory(bytes.data(), bytes.size(), &s), S_OK);
    return s;
}

// A field is eleven characters and a space. A minus sign takes the place of the first zero, so -5
// becomes "-0000000005 " and INT_MIN, with ten digits, just fits.
TEST(WriteInt, WritesTwelveCodeUnitsPerValue) {
    struct Case {
        int value;
        const char16_t* text;
    } cases[] = {
        {0, u"00000000000 "},    {5, u"00000000005 "},       {-5, u"-0000000005 "},
        {2048, u"00000002048 "}, {INT_MAX, u"02147483647 "}, {INT_MIN, u"-2147483648 "},
    };
    for (const auto& c : cases) {
        IStream* s = MemoryStream(u"");
        ASSERT_EQ(WriteInt(s, c.value), S_OK);
        EXPECT_EQ(StreamBytes(s), Utf16Bytes(c.text)) << c.value;
        s->Release();
    }
}

TEST(WriteInt, ReportsFailingAndShortWrites) {
    FaultPlan failing;
    // A field takes 24 bytes, so a budget of 10 runs out after five code units.
    failing.writeBudget = 10;
    IStream* s = CreateFaultStream({}, failing);
    EXPECT_EQ(WriteInt(s, 1), STG_E_WRITEFAULT);
    s->Release();

    FaultPlan shortWrite;
    shortWrite.writeBudget = 10;
    // With S_OK as the failure code the stream claims success, so only the count of bytes written
    // reveals the loss. WriteInt has to turn that into an error of its own.
    shortWrite.writeFailure = S_OK;
    s = CreateFaultStream({}, shortWrite);
    EXPECT_EQ(WriteInt(s, 1), STG_E_MEDIUMFULL);
    s->Release();
}

// Fields need not have the written width: "12" ended by a tab, CR, LF or NUL is accepted. A minus
// may only lead, and the range is exact, so -2147483648 passes while 2147483648 is refused.
TEST(ReadInt, ParsesFieldsAndRefusesAnythingElse) {
    struct Case {
        std::u16string text;
        int value;
        HRESULT hr;
    } cases[] = {
        {u"-000000005 ", -5, S_OK},
        {u"00000002048 ", 2048, S_OK},
        {u"02147483647 ", INT_MAX, S_OK},
        {u"-2147483648 ", INT_MIN, S_OK},
        {u"12\t", 12, S_OK},
        {u"12\r", 12, S_OK},
        {u"12\n", 12, S_OK},
        {std::u16string(u"12") + u'\0', 12, S_OK},
        {u"1x ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"a ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"--5 ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"5- ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"+5 ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"2147483648 ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"-2147483649 ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"99999999999999999999999 ", 0, VFW_E_INVALID_FILE_FORMAT},
        {u"0000123", 0, VFW_E_INVALID_FILE_FORMAT},  // the stream ends inside the field
        {u"", 0, VFW_E_INVALID_FILE_FORMAT},
    };
    for (const auto& c : cases) {
        IStream* s = MemoryStream(c.text);
        // Starting from an error code shows that ReadInt sets hr on success too. The return value
        // is 0 on failure, so hr alone tells a bad field from a real zero.
        HRESULT hr = E_UNEXPECTED;
        EXPECT_EQ(ReadInt(s, hr), c.value)
            << testing::PrintToString(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(hr, c.hr) << testing::PrintToString(std::string(c.text.begin(), c.text.end()));
        s->Release();
    }
}

TEST(ReadInt, ConsumesExactlyOneTerminator) {
    IStream* s = MemoryStream(u"7 -3\n 9");
    HRESULT hr;
    EXPECT_EQ(ReadInt(s, hr), 7);
    EXPECT_EQ(ReadInt(s, hr), -3);
    ULARGE_INTEGER pos;
    ASSERT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos), S_OK);
    // The five units are '7', space, '-', '3' and the newline. The space after the newline stays
    // unread, so a run of separators is not swallowed as one.
    EXPECT_EQ(pos.QuadPart, 5u * sizeof(char16_t));
    s->Release();
}

TEST(ReadInt, PassesOnTheStreamsError) {
    FaultPlan plan;
    plan.readBudget = 6;  // three code units, then the read fails
    IStream* s = CreateFaultStream(Utf16Bytes(u"00000000042 "), plan);
    HRESULT hr = S_OK;
    EXPECT_EQ(ReadInt(s, hr), 0);
    EXPECT_EQ(hr, STG_E_READFAULT);
    s->Release();

    // A stream that hands back half a code unit has ended inside the field.
    plan.readBudget = 7;
    // Seven bytes are three code units and half of a fourth. As the stream reports success, the
    // result is a format error and not a read fault.
    plan.readFailure = S_OK;
    s = CreateFaultStream(Utf16Bytes(u"00000000042 "), plan);
    EXPECT_EQ(ReadInt(s, hr), 0);
    EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
    s->Release();
}

// A persistent object whose record is two integers.
class TwoFields : public CUnknown, public CPersistStream {
public:
    // With no outer object, the IUnknown methods from DECLARE_IUNKNOWN end up in this object's own
    // non-delegating ones.
    TwoFields() : CUnknown("TwoFields", nullptr), CPersistStream(nullptr, nullptr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IPersistStream derives from IPersist, so one pointer serves both. The cast picks the
        // right base of this multiply derived class.
        if (riid == IID_IPersistStream || riid == IID_IPersist)
            return GetInterface(static_cast<IPersistStream*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = kTestClass;
        return S_OK;
    }
    HRESULT WriteToStream(IStream* s) override {
        HRESULT hr = WriteInt(s, a);
        return FAILED(hr) ? hr : WriteInt(s, b);
    }
    // Each value goes through a local, so a bad field leaves its member as it was. The record as a
    // whole is not undone: if the second read fails, a already holds the new value.
    HRESULT ReadFromStream(IStream* s) override {
        HRESULT hr;
        int v = ReadInt(s, hr);
        if (FAILED(hr)) return hr;
        a = v;
        v = ReadInt(s, hr);
        if (FAILED(hr)) return hr;
        b = v;
        return S_OK;
    }
    // Two fields of 12 code units at 2 bytes each; the version field is not counted here.
    int SizeMax() override { return 2 * 24; }
    // Save writes this value ahead of the record, while FileVersion returns what Load last read.
    // The two are independent.
    DWORD GetSoftwareVersion() override { return version; }
    int FileVersion() const { return mPS_dwFileVersion; }

    int a = 0, b = 0;
    DWORD version = 0;
};

class PersistStreamTest : public testing::Test {
protected:
    void SetUp() override {
        obj = new TwoFields;
        // A CUnknown starts with a count of zero, so this takes the fixture's single reference.
        // The release in TearDown drops it and destroys the object, which must not be deleted
        // directly.
        obj->NonDelegatingAddRef();
    }
    void TearDown() override { obj->NonDelegatingRelease(); }
    TwoFields* obj;
};

TEST_F(PersistStreamTest, NewObjectIsCleanAndSizedFromItsRecord) {
    EXPECT_EQ(obj->IsDirty(), S_FALSE);
    ULARGE_INTEGER size;
    ASSERT_EQ(obj->GetSizeMax(&size), S_OK);
    // 24 bytes for the version field plus the 48 that SizeMax reports.
    EXPECT_EQ(size.QuadPart, 24u + 48u);
    EXPECT_EQ(obj->GetSizeMax(nullptr), E_POINTER);
    obj->SetDirty(TRUE);
    EXPECT_EQ(obj->IsDirty(), S_OK);
}

TEST_F(PersistStreamTest, SaveWritesVersionThenRecordAndSetsDirtyFromTheArgument) {
    obj->a = 3;
    obj->b = -12;
    obj->version = 2;
    obj->SetDirty(TRUE);
    IStream* s = MemoryStream(u"");
    ASSERT_EQ(obj->Save(s, TRUE), S_OK);
    EXPECT_EQ(StreamBytes(s), Utf16Bytes(u"00000000002 00000000003 -0000000012 "));
    EXPECT_EQ(obj->IsDirty(), S_FALSE);
    // Saving without clearing marks even a clean object dirty.
    ASSERT_EQ(obj->Save(s, FALSE), S_OK);
    EXPECT_EQ(obj->IsDirty(), S_OK);
    s->Release();
}

TEST_F(PersistStreamTest, FailedSaveReturnsTheWriteErrorAndKeepsTheFlag) {
    // The budgets stop the save at different points: 0 in the version, 24 at the start of a, and
    // 60 (24 + 24 + 12) halfway through b.
    for (ULONGLONG budget : {0ull, 24ull, 60ull}) {
        obj->SetDirty(TRUE);
        FaultPlan plan;
        plan.writeBudget = budget;
        IStream* s = CreateFaultStream({}, plan);
        EXPECT_EQ(obj->Save(s, TRUE), STG_E_WRITEFAULT) << budget;
        // The argument asked for the flag to be cleared, but unsaved changes must still count as
        // dirty after a failure.
        EXPECT_EQ(obj->IsDirty(), S_OK) << budget;
        s->Release();
    }
}

TEST_F(PersistStreamTest, LoadStoresVersionAndRecordAndLeavesTheFlag) {
    // Starting from both states shows that Load neither sets nor clears the flag.
    for (BOOL dirty : {FALSE, TRUE}) {
        obj->SetDirty(dirty);
        IStream* s = MemoryStream(u"00000000007 00000000042 -0000000005 ");
        ASSERT_EQ(obj->Load(s), S_OK);
        EXPECT_EQ(obj->FileVersion(), 7);
        EXPECT_EQ(obj->a, 42);
        EXPECT_EQ(obj->b, -5);
        EXPECT_EQ(obj->IsDirty(), dirty ? S_OK : S_FALSE);
        s->Release();
    }
}

TEST_F(PersistStreamTest, LoadStopsAtTheFirstBadField) {
    obj->a = 1;
    obj->b = 2;
    struct Case {
        std::u16string text;
        int a, b;
    } cases[] = {
        {u"0000000000x 00000000042 00000000043 ", 1, 2},  // bad version: the record is not read
        {u"00000000000 00000000042 000000000z3 ", 42, 2},
        {u"00000000000 00000000042 ", 42, 2},  // cut after the first field
    };
    for (const auto& c : cases) {
        // Reset for each case, because the second one leaves a at 42.
        obj->a = 1;
        obj->b = 2;
        IStream* s = MemoryStream(c.text);
        EXPECT_EQ(obj->Load(s), VFW_E_INVALID_FILE_FORMAT);
        EXPECT_EQ(obj->a, c.a);
        EXPECT_EQ(obj->b, c.b);
        s->Release();
    }
}

TEST_F(PersistStreamTest, SavedRecordLoadsIntoAnotherObject) {
    obj->a = INT_MIN;
    obj->b = INT_MAX;
    IStream* s = MemoryStream(u"");
    ASSERT_EQ(obj->Save(s, TRUE), S_OK);
    // Save leaves the position behind the last field, where Load would find no text.
    ASSERT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    auto* other = new TwoFields;
    other->NonDelegatingAddRef();
    ASSERT_EQ(other->Load(s), S_OK);
    EXPECT_EQ(other->a, INT_MIN);
    EXPECT_EQ(other->b, INT_MAX);
    // The class identifier comes from the owning object through either interface.
    IPersist* persist = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    CLSID id;
    ASSERT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kTestClass);
    // This gives back only the reference QueryInterface added. The next release drops the last one
    // and destroys the object.
    persist->Release();
    other->NonDelegatingRelease();
    s->Release();
}

}  // namespace
