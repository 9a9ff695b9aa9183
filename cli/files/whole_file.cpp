// Small side files read and written whole.
#include "files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cli_error.h"
#include "files/temporary_file.h"

// Reads and writes small files whole, and words the refusal when a path leads to something other
// than a regular file. Both directions look at the file's type before they touch its content, and
// both report through ProcessingError, which the code counts on not to return. Writing fills a
// temporary file that takes the target's place only at the commit. Reading appends block after
// block until the end of the file, under a size limit.
std::string KindOfFile(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a file";
        case S_IFDIR:
            return "a directory";
        case S_IFIFO:
            return "a pipe";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "not a file";
    }
}

// Units are powers of 1000, not 1024, and the result is rounded: 16384 gives "16 KB" and 1500000
// gives "1.5 MB".
std::string SizeText(unsigned long long bytes) {
    char buf[32];
    if (bytes >= 1000000000ull)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000000ull)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000ull)
        std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%llu bytes", bytes);
    return buf;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // A link keeps its place (the file it leads to is replaced); nothing but a file is.
    std::string target = FollowLinks(path);
    if (target.empty()) ProcessingError("cannot write '" + path + "': too many symbolic links");
    struct stat st {};
    // A failing stat is no refusal, since a target that does not exist yet is the usual case for a
    // new file.
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        ProcessingError("cannot write '" + path + "': it is " + KindOfFile(st.st_mode) +
                        ", not a file");
    TemporaryFile temp(target, path);
    int fd = temp.Descriptor();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            int err = n < 0 ? errno : ENOSPC;
            ProcessingError("cannot write '" + path + "': " + std::strerror(err));
        }
        // A write may take fewer bytes than asked; the next round goes on from there.
        done += static_cast<size_t>(n);
    }
    // Reached only with all bytes written; an error above leaves without a commit.
    temp.Commit();
}

std::string ReadWholeFile(const std::string& path, size_t limit, const std::string& what) {
    // Non-blocking, so that a pipe given by mistake is refused instead of waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ProcessingError("cannot read " + what + " '" + path + "': " + std::strerror(errno));
    struct stat st {};
    // Asks about the open descriptor, not the path, so the type and size belong to the very file
    // that is read below.
    if (fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        close(fd);
        ProcessingError("cannot read " + what + " '" + path + "': " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        ProcessingError("cannot read " + what + " '" + path + "': it is " + KindOfFile(st.st_mode) +
                        ", not a file");
    }
    // A file of exactly the limit passes: with a limit of 16384, a size of 16384 is read and 16385
    // is refused.
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        close(fd);
        ProcessingError("cannot read " + what + " '" + path + "': it is " +
                        SizeText(static_cast<unsigned long long>(st.st_size)) +
                        ", larger than any " + what);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            ProcessingError("cannot read " + what + " '" + path + "': " + std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > limit) {  // grew while being read
            close(fd);
            ProcessingError("cannot read " + what + " '" + path + "': it is larger than any " +
                            what);
        }
    }
    close(fd);
    return bytes;
}
