// The system's stream objects: IStream over memory and over a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "objidl.h"
#include "zwin_internal.h"

namespace {

// Shared by the stream objects: interface answers, position arithmetic and CopyTo.
class StreamBase : public zwin::RefCounted<IStream> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == zwin::kIID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    // Adds a signed move to the base and stores the sum only after the checks, so a failed seek
    // leaves the position alone. In a stream of 10 bytes, -3 from the end gives 7. Going past the
    // end is allowed: it doesn't change the size, and reads there return nothing.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        // Where both locks are needed, the position lock comes first and the memory stream's data
        // lock second, inside Size, ReadAt or WriteAt. Mixing in the reverse order could deadlock.
        std::lock_guard<std::mutex> g(m_posLock);
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(m_pos);
                break;
            case STREAM_SEEK_END: {
                ULONGLONG size;
                HRESULT hr = Size(&size);
                if (FAILED(hr)) return hr;
                base = static_cast<LONGLONG>(size);
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        m_pos = static_cast<ULONGLONG>(target);
        if (newPos) newPos->QuadPart = m_pos;
        return S_OK;
    }

    // The lock spans the transfer and the advance, so two threads reading one stream get separate
    // ranges. The position moves by what was transferred even if the call fails, in step with the
    // count reported. Running out of data is success with a smaller count.
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> g(m_posLock);
        ULONG done = 0;
        HRESULT hr = ReadAt(m_pos, pv, cb, &done);
        m_pos += done;
        if (pcbRead) *pcbRead = done;
        return hr;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> g(m_posLock);
        ULONG done = 0;
        HRESULT hr = WriteAt(m_pos, pv, cb, &done);
        m_pos += done;
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }

    // Copies until cb bytes are through, the source runs dry or a call fails: 10000 bytes go as
    // 4096, 4096 and 1808. Read releases the position lock before pstm is written; the mutex isn't
    // recursive, so it must not be held there in case pstm is this same stream.
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!pstm) return STG_E_INVALIDPOINTER;
        BYTE chunk[4096];
        ULONGLONG left = cb.QuadPart, totalRead = 0, totalWritten = 0;
        HRESULT hr = S_OK;
        while (left > 0) {
            ULONG want = static_cast<ULONG>(left < sizeof chunk ? left : sizeof chunk);
            ULONG got = 0, put = 0;
            hr = Read(chunk, want, &got);
            totalRead += got;
            if (FAILED(hr) || got == 0) break;
            hr = pstm->Write(chunk, got, &put);
            totalWritten += put;
            if (FAILED(hr)) break;
            // A short write that reports success would lose the rest of the chunk unnoticed, so it
            // ends the copy as an error.
            if (put < got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
            left -= got;
        }
        if (pcbRead) pcbRead->QuadPart = totalRead;
        if (pcbWritten) pcbWritten->QuadPart = totalWritten;
        return hr;
    }

    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    // The zeroed structure leaves the name pointer null whatever flag is passed, so the caller
    // gets no name to free.
    STDMETHODIMP Stat(STATSTG* st, DWORD) override {
        if (!st) return STG_E_INVALIDPOINTER;
        std::memset(st, 0, sizeof *st);
        st->type = STGTY_STREAM;
        ULONGLONG size;
        HRESULT hr = Size(&size);
        if (FAILED(hr)) return hr;
        st->cbSize.QuadPart = size;
        st->grfMode = m_mode;
        return S_OK;
    }

protected:
    // Seek, Read and Write call these three with m_posLock held, so an override must not lock it
    // again. *done comes in as 0 and must hold the bytes moved on return, also with an error,
    // because the position advances by it.
    virtual HRESULT Size(ULONGLONG* size) = 0;
    virtual HRESULT ReadAt(ULONGLONG pos, void* pv, ULONG cb, ULONG* done) = 0;
    virtual HRESULT WriteAt(ULONGLONG pos, const void* pv, ULONG cb, ULONG* done) = 0;

    std::mutex m_posLock;
    ULONGLONG m_pos = 0;
    DWORD m_mode = STGM_READWRITE;
};

// Bytes shared between a memory stream and its clones.
struct MemoryData {
    std::mutex lock;
    std::vector<BYTE> bytes;
};

// A clone shares the bytes but has its own position, so a write through one stream shows in the
// other.
class MemoryStream final : public StreamBase {
public:
    explicit MemoryStream(std::shared_ptr<MemoryData> data, ULONGLONG pos = 0)
        : m_data(std::move(data)) {
        m_pos = pos;
    }

    // Growing fills with zeros; positions stay as they are, even beyond a reduced end. Allocation
    // failures are turned into a result code, since callers expect an HRESULT and not an
    // exception.
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        std::lock_guard<std::mutex> g(m_data->lock);
        try {
            if (size.QuadPart > m_data->bytes.max_size()) return STG_E_MEDIUMFULL;
            m_data->bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (...) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> g(m_posLock);
        *ppstm = new (std::nothrow) MemoryStream(m_data, m_pos);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

protected:
    HRESULT Size(ULONGLONG* size) override {
        std::lock_guard<std::mutex> g(m_data->lock);
        *size = m_data->bytes.size();
        return S_OK;
    }
    HRESULT ReadAt(ULONGLONG pos, void* pv, ULONG cb, ULONG* done) override {
        std::lock_guard<std::mutex> g(m_data->lock);
        const auto& b = m_data->bytes;
        if (pos >= b.size() || cb == 0) return S_OK;  // at or past the end: nothing read, no error
        // The test above keeps the subtraction from wrapping. With 10 bytes, a read of 4 at
        // position 8 gets 2.
        size_t n = static_cast<size_t>(std::min<ULONGLONG>(cb, b.size() - pos));
        std::memcpy(pv, b.data() + pos, n);
        *done = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT WriteAt(ULONGLONG pos, const void* pv, ULONG cb, ULONG* done) override {
        std::lock_guard<std::mutex> g(m_data->lock);
        auto& b = m_data->bytes;
        if (cb == 0) return S_OK;
        // The vector is resized only to grow, so overwriting the middle keeps the tail. A gap is
        // filled with zeros: 2 bytes at position 10 of a 4-byte stream make it 12 long, with bytes
        // 4 to 9 zero.
        ULONGLONG end = pos + cb;
        try {
            if (end < pos || end > b.max_size()) return STG_E_MEDIUMFULL;
            if (end > b.size()) b.resize(static_cast<size_t>(end));
        } catch (...) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(b.data() + pos, pv, cb);
        *done = cb;
        return S_OK;
    }

private:
    std::shared_ptr<MemoryData> m_data;
};

// A file descriptor shared between a file stream and its clones.
struct FileHandle {
    // Closed when the last stream sharing the handle goes. A copy of the struct would close the
    // descriptor twice, so share it by pointer.
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0) close(fd);
    }
};

// Works at explicit offsets with pread and pwrite and leaves the descriptor's own offset unused,
// so clones can share one descriptor while each keeps its position.
class FileStream final : public StreamBase {
public:
    FileStream(std::shared_ptr<FileHandle> file, DWORD mode, ULONGLONG pos = 0)
        : m_file(std::move(file)) {
        m_mode = mode;
        m_pos = pos;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        if (!Writable()) return STG_E_ACCESSDENIED;
        if (size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_MEDIUMFULL;
        if (ftruncate(m_file->fd, static_cast<off_t>(size.QuadPart)) != 0) return STG_E_MEDIUMFULL;
        return S_OK;
    }
    STDMETHODIMP Commit(DWORD) override {
        if (Writable() && fsync(m_file->fd) != 0) return STG_E_WRITEFAULT;
        return S_OK;
    }
    STDMETHODIMP Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> g(m_posLock);
        *ppstm = new (std::nothrow) FileStream(m_file, m_mode, m_pos);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

protected:
    // The low two bits of the mode hold the access: 0 read, 1 write, 2 both.
    bool Writable() const { return (m_mode & 3) != STGM_READ; }

    HRESULT Size(ULONGLONG* size) override {
        struct stat st;
        if (fstat(m_file->fd, &st) != 0) return STG_E_READFAULT;
        *size = static_cast<ULONGLONG>(st.st_size);
        return S_OK;
    }
    HRESULT ReadAt(ULONGLONG pos, void* pv, ULONG cb, ULONG* done) override {
        if ((m_mode & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
        if (pos > static_cast<ULONGLONG>(INT64_MAX)) return S_OK;
        auto* p = static_cast<BYTE*>(pv);
        // pread may deliver less than asked, so the loop goes on until cb bytes, the end of the
        // file or an error. An interrupted call is retried, and *done keeps the bytes of earlier
        // turns.
        while (*done < cb) {
            ssize_t n = pread(m_file->fd, p + *done, cb - *done, static_cast<off_t>(pos + *done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return STG_E_READFAULT;
            }
            if (n == 0) break;
            *done += static_cast<ULONG>(n);
        }
        return S_OK;
    }
    HRESULT WriteAt(ULONGLONG pos, const void* pv, ULONG cb, ULONG* done) override {
        if (!Writable()) return STG_E_ACCESSDENIED;
        // The first comparison catches unsigned wrap-around, the second an end beyond the signed
        // 64-bit range.
        if (pos + cb < pos || pos + cb > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_MEDIUMFULL;
        auto* p = static_cast<const BYTE*>(pv);
        while (*done < cb) {
            ssize_t n = pwrite(m_file->fd, p + *done, cb - *done, static_cast<off_t>(pos + *done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == ENOSPC || errno == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            }
            *done += static_cast<ULONG>(n);
        }
        return S_OK;
    }

private:
    std::shared_ptr<FileHandle> m_file;
};

}  // namespace

// Copies the data, so the caller's buffer can go at once. Null data is accepted with cb 0 and
// gives an empty stream.
HRESULT CreateStreamOnMemory(const void* data, size_t cb, IStream** ppstm) {
    if (!ppstm) return E_POINTER;
    *ppstm = nullptr;
    if (!data && cb) return E_POINTER;
    try {
        auto bytes = std::make_shared<MemoryData>();
        if (cb)
            bytes->bytes.assign(static_cast<const BYTE*>(data),
                                static_cast<const BYTE*>(data) + cb);
        *ppstm = new MemoryStream(std::move(bytes));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CreateStreamOnFile(const char* path, DWORD grfMode, IStream** ppstm) {
    if (!ppstm) return E_POINTER;
    *ppstm = nullptr;
    if (!path) return E_POINTER;
    DWORD access = grfMode & 3;
    if (access > STGM_READWRITE) return STG_E_INVALIDPARAMETER;
    int flags = access == STGM_READ ? O_RDONLY : access == STGM_WRITE ? O_WRONLY : O_RDWR;
    if (grfMode & STGM_CREATE) {
        // Creating also truncates, so it is refused for read access.
        if (access == STGM_READ) return STG_E_INVALIDPARAMETER;
        flags |= O_CREAT | O_TRUNC;
    }
    // Without STGM_CREATE the file must already exist. O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return STG_E_FILENOTFOUND;
        if (errno == EACCES || errno == EPERM || errno == EISDIR) return STG_E_ACCESSDENIED;
        return STG_E_INVALIDFUNCTION;
    }
    struct stat st;
    // A directory can be opened for reading without error, so the kind of file is tested on the
    // open descriptor.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return STG_E_ACCESSDENIED;
    }
    auto handle = std::shared_ptr<FileHandle>(new (std::nothrow) FileHandle);
    if (!handle) {
        close(fd);
        return E_OUTOFMEMORY;
    }
    // From here the handle closes the descriptor, also if the stream can't be allocated; the exits
    // above have to do it themselves.
    handle->fd = fd;
    *ppstm = new (std::nothrow) FileStream(std::move(handle), grfMode & 3);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
}
