/*
 * Creates a hidden file beside its destination, renames it over the destination on Commit, and
 * unlinks it in the destructor when no commit succeeded. Paths are also copied into a fixed table,
 * whose entries the signal handler unlinks before it lets the signal end the process.
 * InstallInterruptCleanup has to run for that handler to be in place. A caller that takes the
 * descriptor with Release closes it itself before Commit; otherwise Commit does.
 */
#include "temporary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli_error.h"

namespace {

// Paths of the temporary files alive now, for the interrupt handler (fixed storage: the
// handler may only call async-signal-safe functions).
constexpr int MaxTemporaries = 8;
char g_temporaries[MaxTemporaries][PATH_MAX];
std::atomic<bool> g_slotUsed[MaxTemporaries];

// Gives -1 when the path is too long or the table is full; the file still works, but an
// interruption leaves it behind.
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
        // Emptied before the slot is given up, since another thread may fill it right after.
        g_temporaries[slot][0] = '\0';
        g_slotUsed[slot] = false;
    }
}

extern "C" void OnInterrupt(int sig) {
    for (int i = 0; i < MaxTemporaries; ++i)
        if (g_slotUsed[i] && g_temporaries[i][0] != '\0') unlink(g_temporaries[i]);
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

void InstallInterruptCleanup() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
}

TemporaryFile::TemporaryFile(const std::string& path) : m_path(path) {
    struct stat st {};
    // A rename over a directory would fail only at Commit, after all the data was written.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ProcessingError("cannot write '" + path + "': it is a directory");
    std::string dir = Directory(path);
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (base.empty()) ProcessingError("cannot write '" + path + "': not a file name");
    // a/b.wav gives a/.b.wav.XXXXXX; staying in one directory keeps the rename within one file
    // system.
    std::string templ = dir + "/." + base + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    m_fd = mkstemp(buf.data());
    if (m_fd < 0) ProcessingError("cannot write '" + path + "': " + std::strerror(errno));
    m_tempPath = buf.data();
    // mkstemp makes the file private; the result should get the usual permissions.
    // The mask is read once: reading it sets it, which races with other threads' files.
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    // With a mask of 022 this gives 0666 & ~022 = 0644.
    fchmod(m_fd, 0666 & ~mask);
    m_slot = RegisterTemporary(m_tempPath);
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_committed) unlink(m_tempPath.c_str());
    // By its own slot: other threads may be filling theirs.
    UnregisterTemporary(m_slot);
}

int TemporaryFile::Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void TemporaryFile::Commit() {
    if (m_fd >= 0) {
        if (close(m_fd) != 0) {
            // Cleared before the error, so that the destructor does not close the same number
            // again.
            m_fd = -1;
            ProcessingError("cannot write '" + m_path + "': " + std::strerror(errno));
        }
        m_fd = -1;
    }
    if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        ProcessingError("cannot write '" + m_path + "': " + std::strerror(errno));
    m_committed = true;
}
