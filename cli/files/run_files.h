// The files one run reads and writes, checked against each other before anything is
// written: a file the run writes may be none of its other files, whatever the spelling.
#pragma once

#include <string>
#include <vector>

struct RunFile {
    std::string role;  // as messages name it: "the input", "--plot"
    std::string path;  // "-": the standard stream below
    bool written = false;
    int standardStream = -1;  // 0 or 1 for "-"
    // Files of one nonzero pair are not checked against each other (an output and the
    // input it may replace with --in-place, which the clean itself checks).
    int pair = 0;
};

// Whether two paths name the same file: the same regular file when it exists, else the
// same place once links in its directory are resolved. "-" is only ever the same file
// as a path when its stream is a regular file that the path names.
bool SameFile(const RunFile& a, const RunFile& b);

// A UsageError naming both roles when a file that the run writes is another of its files;
// nothing has been written then.
void CheckRunFiles(const std::vector<RunFile>& files);
