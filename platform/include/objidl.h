// Byte streams: ISequentialStream and IStream with their real method order, the types
// they use, and the system's stream objects over memory and over a file.
#pragma once

#include "objbase.h"
#include "unknwn.h"

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

#ifndef ZR_FILETIME_DEFINED
#define ZR_FILETIME_DEFINED
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
#endif

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_CREATE 0x00001000L

#define STG_E_ACCESSDENIED MakeHResult(0x80030005u)
#define STG_E_INSUFFICIENTMEMORY MakeHResult(0x80030008u)
#define STG_E_INVALIDPOINTER MakeHResult(0x80030009u)
#define STG_E_INVALIDPARAMETER MakeHResult(0x80030057u)
#define STG_E_SEEKERROR MakeHResult(0x80030019u)

struct STATSTG {
    LPOLESTR pwcsName;  // task memory, freed by the caller
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

ZWIN_API extern const IID IID_ISequentialStream;
ZWIN_API extern const IID IID_IStream;

struct ISequentialStream : public IUnknown {
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

protected:
    ~ISequentialStream() = default;
};

struct IStream : public ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
    STDMETHOD(CopyTo)
    (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
    STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
    STDMETHOD(Clone)(IStream** ppstm) PURE;

protected:
    ~IStream() = default;
};
typedef IStream* LPSTREAM;

extern "C" {
// A growable stream over memory, starting with a copy of cb bytes at data (data may be
// null when cb is 0). The position starts at 0. One reference is returned.
ZWIN_API HRESULT CreateStreamOnMemory(const void* data, size_t cb, IStream** ppstm);
// A stream over a file. grfMode: STGM_READ, STGM_WRITE or STGM_READWRITE, with
// STGM_CREATE to create or truncate. A missing file without STGM_CREATE gives
// STG_E_FILENOTFOUND.
ZWIN_API HRESULT CreateStreamOnFile(const char* path, DWORD grfMode, IStream** ppstm);
}
