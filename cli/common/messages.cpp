// Messages on the program's own descriptor; the libraries' standard error silenced on demand.
#include "common/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_quietLock;
int g_quietCount = 0;

}  // namespace

FILE* Messages() {
    static FILE* const stream = [] {
        const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!f) {
            if (fd >= 0) close(fd);
            return stderr;
        }
        setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

QuietLibraries::QuietLibraries() {
    Messages();  // the program's own descriptor exists before descriptor 2 leads nowhere
    std::lock_guard<std::mutex> lock(g_quietLock);
    if (g_quietCount++ > 0) return;
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

QuietLibraries::~QuietLibraries() {
    std::lock_guard<std::mutex> lock(g_quietLock);
    if (--g_quietCount > 0) return;
    std::fflush(stderr);
    FILE* own = Messages();
    if (own != stderr) dup2(fileno(own), STDERR_FILENO);
}
