/*
 * Holds streams over memory and over a file to one contract, then checks what is particular to
 * each. The parameterised tests get an empty read-write stream from the fixture, which also
 * releases it; small helpers wrap the 64-bit unions and read back position, size and contents. The
 * later tests cover the copy made of the caller's bytes and, for files, the access modes, error
 * codes and contents that survive a reopen.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "fault_stream.h"
#include "objidl.h"

namespace {

LARGE_INTEGER Offset(LONGLONG v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
}
ULARGE_INTEGER USize(ULONGLONG v) {
    ULARGE_INTEGER u;
    u.QuadPart = v;
    return u;
}
// A relative seek of 0 reports the position without moving it.
ULONGLONG Position(IStream* s) {
    ULARGE_INTEGER p{};
    EXPECT_EQ(s->Seek(Offset(0), STREAM_SEEK_CUR, &p), S_OK);
    return p.QuadPart;
}
ULONGLONG Size(IStream* s) {
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    return st.cbSize.QuadPart;
}
// The tests count on getting the whole stream, wherever its position stands.
std::string ReadAll(IStream* s) {
    auto b = StreamBytes(s);
    return std::string(b.begin(), b.end());
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char tmpl[] = "/tmp/zr_streams_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf " + dir_).c_str()); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// The same behaviour is asked of a stream over memory and a stream over a file.
struct Kind {
    const char* name;
    std::function<IStream*(const TempDir&)> make;  // an empty read-write stream
};

class StreamTest : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        s = GetParam().make(dir);
        ASSERT_NE(s, nullptr);
    }
    // Runs before dir is destroyed, so a file stream is released before its directory is removed.
    // A test that releases s itself sets it to null to prevent a second release here.
    void TearDown() override {
        if (s) s->Release();
    }
    TempDir dir;
    IStream* s = nullptr;
};

TEST_P(StreamTest, WritesReadsAndSeeks) {
    ULONG n = 0;
    ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(Position(s), 11u);
    EXPECT_EQ(Size(s), 11u);

    ULARGE_INTEGER pos;
    // Five back from the end at 11 is 6, the start of "world"; the 16-byte read then returns 5
    // bytes with S_OK.
    ASSERT_EQ(s->Seek(Offset(-5), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 6u);
    char buf[16] = {};
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);  // reading past the end is no error
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(n, 0u);

    // Overwrite in the middle, then write after a gap, which reads back as zeros.
    ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(2), STREAM_SEEK_CUR, nullptr), S_OK);
    ASSERT_EQ(s->Write("LL", 2, nullptr), S_OK);
    // Position 13 lies two past the end at 11. The write there makes the size 14, with bytes 11
    // and 12 zero; the expected string needs an explicit length because of those zeros.
    ASSERT_EQ(s->Seek(Offset(13), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(ReadAll(s), std::string("heLLo world\0\0!", 14));
}

TEST_P(StreamTest, RefusesBadSeeksAndKeepsThePosition) {
    ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
    // From position 3 this would land at -1; the next two calls try an unknown origin and, from
    // the end, a sum beyond the signed 64-bit range.
    EXPECT_EQ(s->Seek(Offset(-4), STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Offset(0), 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Offset(INT64_MAX), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(Position(s), 3u);
    // A write that would end beyond any representable size fails without writing.
    ASSERT_EQ(s->Seek(Offset(INT64_MAX), STREAM_SEEK_SET, nullptr), S_OK);
    // A non-zero start value shows that the failed write sets the count. The exact error code is
    // left open.
    ULONG n = 99;
    EXPECT_FALSE(SUCCEEDED(s->Write("x", 1, &n)));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Size(s), 3u);
}

TEST_P(StreamTest, SetSizeTruncatesAndExtends) {
    ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);
    ASSERT_EQ(s->SetSize(USize(2)), S_OK);
    EXPECT_EQ(ReadAll(s), "ab");
    // Growing again must yield zeros, not the old "cd".
    ASSERT_EQ(s->SetSize(USize(4)), S_OK);
    EXPECT_EQ(ReadAll(s), std::string("ab\0\0", 4));
}

TEST_P(StreamTest, ClonesShareBytesButNotPosition) {
    ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(1), STREAM_SEEK_SET, nullptr), S_OK);
    IStream* c = nullptr;
    ASSERT_EQ(s->Clone(&c), S_OK);
    // The clone starts at the original's position, and from then on the two move apart: writing
    // through c leaves s at 1.
    EXPECT_EQ(Position(c), 1u);
    ASSERT_EQ(c->Write("XY", 2, nullptr), S_OK);
    EXPECT_EQ(Position(s), 1u);
    s->Release();  // the clone keeps the bytes alive
    s = nullptr;
    EXPECT_EQ(ReadAll(c), "aXYdef");
    c->Release();
}

TEST_P(StreamTest, CopiesToAnotherStream) {
    ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(2), STREAM_SEEK_SET, nullptr), S_OK);
    IStream* dst = nullptr;
    ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, &dst), S_OK);
    ULARGE_INTEGER rd, wr;
    // From position 2 of 10 bytes, 8 remain, so a request for 100 copies 8.
    ASSERT_EQ(s->CopyTo(dst, USize(100), &rd, &wr), S_OK);  // stops at the end
    EXPECT_EQ(rd.QuadPart, 8u);
    EXPECT_EQ(wr.QuadPart, 8u);
    EXPECT_EQ(ReadAll(dst), "23456789");
    dst->Release();
}

TEST_P(StreamTest, AnswersOnlyStreamInterfaces) {
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        IUnknown* p = nullptr;
        ASSERT_EQ(s->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
        // The same address is expected for each of the three interfaces, including IUnknown, whose
        // pointer is an object's identity in COM.
        EXPECT_EQ(p, static_cast<IUnknown*>(s));
        p->Release();
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest,
                         testing::Values(Kind{"Memory",
                                              [](const TempDir&) {
                                                  IStream* s = nullptr;
                                                  CreateStreamOnMemory(nullptr, 0, &s);
                                                  return s;
                                              }},
                                         Kind{"File",
                                              [](const TempDir& d) {
                                                  IStream* s = nullptr;
                                                  CreateStreamOnFile(d.Path("s.bin").c_str(),
                                                                     STGM_READWRITE | STGM_CREATE,
                                                                     &s);
                                                  return s;
                                              }}),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

TEST(MemoryStream, StartsWithACopyOfTheGivenBytes) {
    char data[] = "record";
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnMemory(data, 6, &s), S_OK);
    // Changing the source after the call shows that the stream holds its own copy.
    data[0] = 'X';
    EXPECT_EQ(Position(s), 0u);
    EXPECT_EQ(ReadAll(s), "record");
    s->Release();
    // Null data is refused with a non-zero length; with length 0 it makes an empty stream, as the
    // tests above do.
    EXPECT_EQ(CreateStreamOnMemory(nullptr, 3, &s), E_POINTER);
    EXPECT_EQ(CreateStreamOnMemory(data, 3, nullptr), E_POINTER);
}

TEST(FileStream, OpensPersistsAndHonoursAccess) {
    TempDir dir;
    std::string path = dir.Path("graph.bin");
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnFile(path.c_str(), STGM_READ, &s), STG_E_FILENOTFOUND);
    EXPECT_EQ(s, nullptr);
    // STGM_CREATE makes the file, not the directories above it.
    EXPECT_EQ(CreateStreamOnFile(dir.Path("missing/x").c_str(), STGM_WRITE | STGM_CREATE, &s),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(CreateStreamOnFile(dir.Path("").c_str(), STGM_READ, &s),
              STG_E_ACCESSDENIED);  // a directory

    // Opened for writing alone: the read below must fail and set the count to 0.
    ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_WRITE | STGM_CREATE, &s), S_OK);
    ASSERT_EQ(s->Write("saved", 5, nullptr), S_OK);
    char c;
    ULONG n = 9;
    EXPECT_EQ(s->Read(&c, 1, &n), STG_E_ACCESSDENIED);
    EXPECT_EQ(n, 0u);
    s->Release();

    ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_READ, &s), S_OK);
    EXPECT_EQ(ReadAll(s), "saved");
    EXPECT_EQ(s->Write("x", 1, &n), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->SetSize(USize(0)), STG_E_ACCESSDENIED);
    s->Release();

    // Creating again truncates.
    ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_READWRITE | STGM_CREATE, &s), S_OK);
    EXPECT_EQ(Size(s), 0u);
    s->Release();
}

}  // namespace
