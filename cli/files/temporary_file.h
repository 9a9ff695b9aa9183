// Output files are written under a temporary name beside their destination and renamed
// over it only when complete, so an interrupted run never leaves a partial file behind.
#pragma once

#include <sys/types.h>

#include <string>

// A temporary file beside `path`, removed again on failure or interruption. `shownName`
// is the name that messages give (the user's name for the file, which may be a link).
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& path, const std::string& shownName = {});
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_tempPath; }
    int Descriptor() const { return m_fd; }
    int Release();  // hands over the open descriptor
    void Commit();  // flushes, closes and renames over the destination
private:
    std::string m_path;
    std::string m_shown;
    std::string m_tempPath;
    int m_fd = -1;
    nlink_t m_linkCount = 0;  // of the file replaced, 0 when there was none
    bool m_committed = false;
};

// The path at the end of a chain of symbolic links (the path itself when it is not a
// link); it need not exist. Empty when the chain does not end. Writing through a
// temporary file there replaces the file a link leads to and keeps the link.
std::string FollowLinks(const std::string& path);

// A file under $TMPDIR (or /tmp) with no name, gone when its descriptor is closed; -1 with
// errno set when none can be made.
int AnonymousTemporaryFile();

// A private directory removed with whatever it holds when the program is interrupted;
// the owner removes it itself otherwise and unregisters it first.
void RegisterTemporaryDirectory(const std::string& path);
void UnregisterTemporaryDirectory(const std::string& path);

// Removes registered temporary files and directories when the program is interrupted
// (SIGINT, SIGTERM, SIGHUP) or its output pipe closes (SIGPIPE); a file size limit
// (SIGXFSZ) makes writes fail instead of ending the program.
void InstallInterruptCleanup();
