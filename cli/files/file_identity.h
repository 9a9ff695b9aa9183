// Which file a path names, for telling two of a run's files apart whatever their spelling.
#pragma once

#include <string>

// The device and inode of the file that a path names, and whether it is a regular file.
struct FileIdentity {
    bool regular = false;
    unsigned long long device = 0, inode = 0;
    bool operator==(const FileIdentity& o) const {
        return regular && o.regular && device == o.device && inode == o.inode;
    }
};

// The regular file `path` names, following links; "-" names the file open on the
// descriptor `standardStream` (0 for an input, 1 for an output). `regular` false when
// there is none (no such file, a pipe, a device).
FileIdentity IdentityOf(const std::string& path, int standardStream);
