// Telling a run's files apart before any is written.
#include "files/run_files.h"

#include <climits>
#include <cstdlib>

#include "common/cli_error.h"
#include "files/file_identity.h"
#include "files/temporary_file.h"

namespace {

// The place a path names: its directory resolved through links, and its own name; the
// path as given when its directory does not exist.
std::string Place(const std::string& path) {
    const std::string followed = FollowLinks(path);
    const std::string& p = followed.empty() ? path : followed;
    const size_t slash = p.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    char resolved[PATH_MAX];
    if (!realpath(dir.c_str(), resolved)) return p;
    return std::string(resolved) + "/" + name;
}

}  // namespace

bool SameFile(const RunFile& a, const RunFile& b) {
    const FileIdentity ia = IdentityOf(a.path, a.standardStream),
                       ib = IdentityOf(b.path, b.standardStream);
    if (ia.regular && ib.regular) return ia == ib;
    if (a.path == "-" || b.path == "-" || a.path.empty() || b.path.empty()) return false;
    return Place(a.path) == Place(b.path);
}

void CheckRunFiles(const std::vector<RunFile>& files) {
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < files.size(); ++j) {
            const RunFile &w = files[i], &other = files[j];
            if (i == j || !w.written || (other.written && j < i)) continue;
            if (w.pair != 0 && w.pair == other.pair) continue;
            // Outputs of one kind (a batch's) are told apart where they are made, with
            // the inputs they come from named.
            if (other.written && other.role == w.role) continue;
            if (SameFile(w, other))
                UsageError(w.role + " '" + w.path + "' is also " + other.role +
                           (other.written ? "" : ", which would be written over") +
                           ": give each file of the run its own name");
        }
}
