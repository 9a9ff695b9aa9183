/*
 * Reads and writes audio through libsndfile, and makes output appear under its final name only
 * when complete. A reader decides whether samples travel as 16-bit shorts or as floats, and a
 * writer built from that reader's info expects the same kind. Writers and WriteFileAtomically both
 * go through a TemporaryFile: data goes to a hidden sibling, and Commit renames it over the
 * target. Without a Commit, the destructor deletes the sibling. Live temporary paths also sit in a
 * global table, so that the signal handler can delete them. Code following a ProcessingError call
 * relies on that call not returning.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>

#include "cli_error.h"

namespace {

// Paths of the temporary files alive now, for the interrupt handler (fixed storage: the
// handler may only call async-signal-safe functions).
constexpr int MaxTemporaries = 8;
char g_temporaries[MaxTemporaries][PATH_MAX];
std::atomic<bool> g_slotUsed[MaxTemporaries];

// Claims a slot by compare-and-swap, so two threads cannot take the same one. Returns -1 when the
// path with its terminating zero does not fit or all slots are taken; the file then merely goes
// without cleanup on a signal.
int RegisterTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < MaxTemporaries; ++i) {
        bool expected = false;
        if (g_slotUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
            return i;
        }
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0) {
        // The path is cleared before the slot is freed; in the other order, a thread claiming the
        // slot in between could have its new path erased.
        g_temporaries[slot][0] = '\0';
        g_slotUsed[slot] = false;
    }
}

extern "C" void OnInterrupt(int sig) {
    for (int i = 0; i < MaxTemporaries; ++i)
        if (g_slotUsed[i] && g_temporaries[i][0] != '\0') unlink(g_temporaries[i]);
    // With the default action restored, raising the signal again ends the process as killed by
    // that signal, which is what a calling shell expects to see.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Picks the subtypes that go through 32-bit integers. 16-bit PCM is absent because it has its own
// path as shorts, or is converted from floats by libsndfile.
bool IsIntegerSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return true;
        default:
            return false;
    }
}

int IntegerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 32;
    }
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int MajorFormatOfName(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "mix.d/take" has no extension and gives
    // 0, meaning that the name settles nothing.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = Lower(path.substr(dot + 1));
    struct {
        const char* ext;
        int major;
    } static const table[] = {
        {"wav", SF_FORMAT_WAV},   {"flac", SF_FORMAT_FLAC}, {"aif", SF_FORMAT_AIFF},
        {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},   {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},
        {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}};
    for (const auto& e : table)
        if (ext == e.ext) return e.major;
    return 0;
}

// The input's format, or the container named by the output's extension with the
// input's subtype where that container allows it.
int OutputFormat(const std::string& path, const AudioInfo& like) {
    int major = MajorFormatOfName(path);
    if (major == 0 || major == (like.format & SF_FORMAT_TYPEMASK)) return like.format;
    SF_INFO probe{};
    probe.samplerate = like.rate;
    probe.channels = like.channels;
    probe.format = major | (like.format & SF_FORMAT_SUBMASK);
    if (sf_format_check(&probe)) return probe.format;
    // Tried in order until the container accepts one. A float WAV written to .flac fails with
    // float and gets 24-bit PCM; a 16-bit WAV written to .ogg fails with all the PCM choices and
    // ends at Vorbis.
    int fallbacks[] = {like.kind == SampleKind::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT,
                       SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS};
    for (int sub : fallbacks) {
        probe.format = major | sub;
        if (sf_format_check(&probe)) return probe.format;
    }
    return like.format;
}

// Gives "." for "take.wav", "/" for "/take.wav" and "out" for "out/take.wav".
std::string Directory(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void InstallInterruptCleanup() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
}

// --- reading ---------------------------------------------------------------------------

AudioReader::AudioReader(const std::string& path) : m_path(path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        ProcessingError("cannot read '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) ProcessingError("cannot read '" + path + "': it is a directory");
    SF_INFO info{};
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    if (!m_file) ProcessingError("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        // Closed by hand because a destructor does not run for an object whose constructor fails.
        sf_close(m_file);
        m_file = nullptr;
        ProcessingError("cannot read '" + path + "': no audio in it");
    }
    m_info.frames = info.frames;
    m_info.rate = info.samplerate;
    m_info.channels = info.channels;
    m_info.format = info.format;
    // The kind fixes the element type of the buffers passed to Read and Write: short for 16-bit
    // PCM, float for everything else.
    m_info.kind = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleKind::Pcm16
                                                                        : SampleKind::Float32;
    m_intPath = IsIntegerSubtype(info.format);
}

AudioReader::~AudioReader() {
    if (m_file) sf_close(m_file);
}

void AudioReader::Seek(int64_t frame) {
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        ProcessingError("cannot seek in '" + m_path + "': " + sf_strerror(m_file));
}

// Returns the frames actually read, fewer than asked at the end of the file. The buffer needs room
// for frames times channels values.
int64_t AudioReader::Read(void* values, int64_t frames) {
    if (m_info.kind == SampleKind::Pcm16)
        return sf_readf_short(m_file, static_cast<short*>(values), frames);
    if (!m_intPath) return sf_readf_float(m_file, static_cast<float*>(values), frames);
    // Integer formats other than 16-bit come in left-justified; 2^-31 maps them onto the
    // float scale exactly, so 24-bit values survive the round trip unchanged.
    size_t n = static_cast<size_t>(frames) * m_info.channels;
    if (m_scratch.size() < n) m_scratch.resize(n);
    int64_t got = sf_readf_int(m_file, m_scratch.data(), frames);
    float* out = static_cast<float*>(values);
    for (int64_t i = 0; i < got * m_info.channels; ++i)
        out[i] = static_cast<float>(m_scratch[i]) * (1.0f / 2147483648.0f);
    return got;
}

// --- temporary files -------------------------------------------------------------------

TemporaryFile::TemporaryFile(const std::string& path) : m_path(path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ProcessingError("cannot write '" + path + "': it is a directory");
    std::string dir = Directory(path);
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (base.empty()) ProcessingError("cannot write '" + path + "': not a file name");
    // The temporary must share the target's directory, since rename cannot cross file systems. For
    // "out/take.wav" the template is "out/.take.wav.XXXXXX", and mkstemp fills in the X's in
    // place, so it needs a writable buffer.
    std::string templ = dir + "/." + base + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    m_fd = mkstemp(buf.data());
    if (m_fd < 0) ProcessingError("cannot write '" + path + "': " + std::strerror(errno));
    m_tempPath = buf.data();
    // mkstemp makes the file private; the result should get the usual permissions.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    umask(mask);
    fchmod(m_fd, 0666 & ~mask);
    RegisterTemporary(m_tempPath);
}

// The file is unlinked before its slot is freed, so a signal arriving in between still finds the
// path.
TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_committed) unlink(m_tempPath.c_str());
    for (int i = 0; i < MaxTemporaries; ++i)
        if (g_slotUsed[i] && m_tempPath == g_temporaries[i]) UnregisterTemporary(i);
}

// Hands the descriptor to the caller, who must close it; deleting or renaming the file remains
// this object's task.
int TemporaryFile::Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

// After Release the caller must have closed the descriptor first, as only the rename happens here.
// The committed flag is set last, so a failed rename still leaves the temporary to be deleted.
void TemporaryFile::Commit() {
    if (m_fd >= 0) {
        if (close(m_fd) != 0) {
            m_fd = -1;
            ProcessingError("cannot write '" + m_path + "': " + std::strerror(errno));
        }
        m_fd = -1;
    }
    if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        ProcessingError("cannot write '" + m_path + "': " + std::strerror(errno));
    m_committed = true;
}

// --- writing ---------------------------------------------------------------------------

AudioWriter::AudioWriter(const std::string& path, const AudioInfo& like)
    : m_path(path), m_info(like) {
    // Only the format changes; the sample kind stays the input's, so buffers filled by the reader
    // can be written as they are.
    m_info.format = OutputFormat(path, like);
    m_intPath = m_info.kind == SampleKind::Float32 && IsIntegerSubtype(m_info.format);
    SF_INFO info{};
    info.samplerate = like.rate;
    info.channels = like.channels;
    info.format = m_info.format;
    if (!sf_format_check(&info))
        ProcessingError("cannot write '" + path + "': the format cannot hold this audio");
    auto temp = std::make_unique<TemporaryFile>(path);
    m_tempPath = temp->Path();
    m_file = sf_open_fd(temp->Release(), SFM_WRITE, &info, SF_TRUE);
    if (!m_file) ProcessingError("cannot write '" + path + "': " + sf_strerror(nullptr));
    // Floats beyond full scale are clamped instead of wrapping when libsndfile converts them to an
    // integer subtype.
    if (m_info.kind == SampleKind::Float32) sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_temp = std::move(temp);
}

AudioWriter::~AudioWriter() {
    if (m_file) sf_close(m_file);
}

void AudioWriter::Write(const void* values, int64_t frames) {
    int64_t put = 0;
    if (m_info.kind == SampleKind::Pcm16) {
        put = sf_writef_short(m_file, static_cast<const short*>(values), frames);
    } else if (!m_intPath) {
        put = sf_writef_float(m_file, static_cast<const float*>(values), frames);
    } else {
        // Rounded to the file's own resolution, then left-justified as libsndfile wants.
        int bits = IntegerBits(m_info.format);
        // For 24 bits the scale is 8388608 and the shift 8: 1.0 is clamped to 8388607 and stored
        // as 2147483392, while -1.0 reaches -8388608 exactly. A 24-bit sample of 1 was read as 256
        // / 2^31 = 2^-23, and scales back to 1.
        double scale = std::ldexp(1.0, bits - 1);
        double hi = scale - 1.0;
        int shift = 32 - bits;
        size_t n = static_cast<size_t>(frames) * m_info.channels;
        if (m_scratch.size() < n) m_scratch.resize(n);
        const float* in = static_cast<const float*>(values);
        for (size_t i = 0; i < n; ++i) {
            double v = std::nearbyint(static_cast<double>(in[i]) * scale);
            v = std::clamp(v, -scale, hi);
            // The shift is done on an unsigned value because shifting a negative one left is
            // undefined before C++20.
            m_scratch[i] =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)) << shift);
        }
        put = sf_writef_int(m_file, m_scratch.data(), frames);
    }
    if (put != frames) ProcessingError("cannot write '" + m_path + "': " + sf_strerror(m_file));
}

void AudioWriter::Commit() {
    int rc = sf_close(m_file);
    // Cleared before the error check so that the destructor cannot close the file a second time.
    // Closing comes before the rename because it completes the header and flushes the data.
    m_file = nullptr;
    if (rc != 0) ProcessingError("cannot write '" + m_path + "': " + sf_error_number(rc));
    m_temp->Commit();
}

// --- whole files -------------------------------------------------------------------------

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // The target is touched only by the final rename, so a failed write leaves an earlier file
    // there as it was.
    TemporaryFile temp(path);
    int fd = temp.Release();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // close may overwrite errno, so the cause is saved first.
            int err = errno;
            close(fd);
            ProcessingError("cannot write '" + path + "': " + std::strerror(err));
        }
        // write may take only part of the data; the next round continues from there.
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides whether to
    // commit.
    if (close(fd) != 0) ProcessingError("cannot write '" + path + "': " + std::strerror(errno));
    temp.Commit();
}

// Reads until end of file without asking for a size first, so it also works on pipes. An empty
// file gives an empty string.
std::string ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) ProcessingError("cannot read '" + path + "': " + std::strerror(errno));
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            ProcessingError("cannot read '" + path + "': " + std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}
