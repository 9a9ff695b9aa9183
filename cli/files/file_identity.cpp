// The file behind a path, for telling a run's files apart.
#include "files/file_identity.h"

#include <sys/stat.h>

FileIdentity IdentityOf(const std::string& path, int standardStream) {
    FileIdentity id;
    struct stat st {};
    const int rc = path == "-" ? fstat(standardStream, &st) : stat(path.c_str(), &st);
    if (rc == 0 && S_ISREG(st.st_mode)) {
        id.regular = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}
