// Temporary outputs that an interrupt or a failure removes.
#include "files/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/cli_error.h"

namespace {

// Paths alive now, for the interrupt handler (fixed storage: the handler may only call
// async-signal-safe functions).
constexpr int MaxTemporaries = 64;
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    bool directory = false;
};
// Constant-initialised: the slots cost nothing until a temporary file uses one. The paths
// lie apart from the flags, so that a search through the slots touches one page, not one
// page per slot.
constinit Slot g_slots[MaxTemporaries];
constinit char g_paths[MaxTemporaries][PATH_MAX] = {};
// Batches make and drop temporary files on several threads at once; the handler reads
// the slots without it.
std::mutex g_slotsLock;

void Register(const std::string& path, bool directory) {
    if (path.size() >= PATH_MAX) return;
    std::lock_guard<std::mutex> lock(g_slotsLock);
    for (int i = 0; i < MaxTemporaries; ++i) {
        Slot& s = g_slots[i];
        if (!s.used) {
            s.used = true;
            std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
            s.directory = directory;
            s.ready = true;
            return;
        }
    }
}

void Unregister(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_slotsLock);
    for (int i = 0; i < MaxTemporaries; ++i) {
        Slot& s = g_slots[i];
        if (s.used && s.ready && path == g_paths[i]) {
            s.ready = false;
            g_paths[i][0] = '\0';
            s.used = false;
            return;
        }
    }
}

// Empties a directory and removes it, with system calls only.
void RemoveDirectory(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        alignas(8) char buf[4096];
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buf + off);
                const char* name = d->d_name;
                bool dots =
                    name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
                if (!dots) unlinkat(fd, name, 0);
                off += d->d_reclen;
            }
        }
        close(fd);
    }
    rmdir(path);
}

extern "C" void OnInterrupt(int sig) {
    // Files first: a temporary file may lie inside a registered directory.
    for (int i = 0; i < MaxTemporaries; ++i)
        if (g_slots[i].used && g_slots[i].ready && !g_slots[i].directory) unlink(g_paths[i]);
    for (int i = 0; i < MaxTemporaries; ++i)
        if (g_slots[i].used && g_slots[i].ready && g_slots[i].directory)
            RemoveDirectory(g_paths[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string Directory(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string FollowLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), PATH_MAX);
        if (n <= 0) return p;
        std::string target(buf.data(), static_cast<size_t>(n));
        p = target[0] == '/' ? target : Directory(p) + "/" + target;
    }
    return {};
}

void RegisterTemporaryDirectory(const std::string& path) { Register(path, true); }
void UnregisterTemporaryDirectory(const std::string& path) { Unregister(path); }

void InstallInterruptCleanup() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
    // A reader that went away ends the run as usual, but not before the cleanup.
    std::signal(SIGPIPE, OnInterrupt);
    // A file size limit fails the write, which is reported, instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Temporary outputs are named ".<name>.zirido-<pid>.XXXXXX", so that a later run can tell
// those of a run that was killed (whose process is gone) from those of one still writing.
std::string TemporaryPrefix(const std::string& base) { return "." + base + ".zirido-"; }

// Removes the temporary outputs for `base` in `dir` that a killed run left.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
    const std::string prefix = TemporaryPrefix(base);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '.' || std::strlen(end) != 7) continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}

// Copies the whole of `from` over the content of `to`, which keeps its identity; empty
// when done, else why not; `touched` says whether `to` was cut short on the way.
std::string CopyOver(const std::string& from, const std::string& to, bool& touched) {
    touched = false;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::strerror(errno);
    const int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        close(in);
        return std::strerror(err);
    }
    touched = true;
    std::vector<char> buf(1 << 20);
    std::string why;
    for (;;) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n && why.empty();) {
            const ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) why = std::strerror(w < 0 ? errno : ENOSPC);
            done += w > 0 ? w : 0;
        }
        if (!why.empty()) break;
    }
    if (why.empty() && fsync(out) != 0) why = std::strerror(errno);
    if (close(out) != 0 && why.empty()) why = std::strerror(errno);
    close(in);
    return why;
}

}  // namespace

int AnonymousTemporaryFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string templ = dir + "/zirido-temporary.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        fd = mkostemp(buf.data(), O_CLOEXEC);
        if (fd >= 0) unlink(buf.data());
    }
    return fd;
}

TemporaryFile::TemporaryFile(const std::string& path, const std::string& shownName)
    : m_path(path), m_shown(shownName.empty() ? path : shownName) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ProcessingError("cannot write '" + m_shown + "': it is a directory");
    std::string dir = Directory(path);
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (base.empty()) ProcessingError("cannot write '" + m_shown + "': not a file name");
    RemoveStaleTemporaries(dir, base);
    std::string templ =
        dir + "/" + TemporaryPrefix(base) + std::to_string(static_cast<long>(getpid())) + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    m_fd = mkstemp(buf.data());
    if (m_fd < 0) {
        const int err = errno;
        // The file itself may well be writable: what the run needs is a new file beside it.
        if (err == EACCES || err == EPERM || err == EROFS)
            ProcessingError("cannot write '" + m_shown + "': its directory '" + dir +
                            "' is not writable (" + std::strerror(err) +
                            "); the output is written beside its place first, then moved there");
        ProcessingError("cannot write '" + m_shown + "': " + std::strerror(err));
    }
    m_tempPath = buf.data();
    // mkstemp makes the file private; a replaced file keeps its permissions and, where the
    // user may give them, its owner and group; a new one gets the usual permissions.
    mode_t mode = 0;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        m_linkCount = st.st_nlink;
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(m_fd, st.st_uid, st.st_gid) != 0 &&
            fchown(m_fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Only root gives a file away, and only a member takes a group: the new file
            // stays the user's then, as any rewritten file would.
        }
    } else {
        // The mask is read once: reading it sets it, which races with other threads' files.
        static const mode_t mask = [] {
            mode_t m = umask(0);
            umask(m);
            return m;
        }();
        mode = 0666 & ~mask;
    }
    fchmod(m_fd, mode);
    Register(m_tempPath, false);
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_committed) unlink(m_tempPath.c_str());
    Unregister(m_tempPath);
}

int TemporaryFile::Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void TemporaryFile::Commit() {
    if (m_fd >= 0) {
        int rc = close(m_fd);
        m_fd = -1;
        if (rc != 0) ProcessingError("cannot write '" + m_shown + "': " + std::strerror(errno));
    }
    // A file with other hard links is rewritten where it is, so that every name of it
    // sees the new content, as cp does; renaming over it would leave the others behind.
    if (m_linkCount > 1) {
        bool touched = false;
        const std::string why = CopyOver(m_tempPath, m_path, touched);
        if (why.empty()) {
            unlink(m_tempPath.c_str());
            m_committed = true;
            Unregister(m_tempPath);
            return;
        }
        Warn("'" + m_shown + "' could not be rewritten in place (" + why +
             "): it is replaced, and its " + std::to_string(m_linkCount - 1) +
             " other hard link(s) no longer lead to it" +
             (touched ? " and hold an incomplete copy" : ""));
    }
    if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        ProcessingError("cannot write '" + m_shown + "': " + std::strerror(errno));
    m_committed = true;
    Unregister(m_tempPath);
}
