// Output files are written under a temporary name beside their destination and renamed
// over it only when complete, so an interrupted run never leaves a partial file behind.
#pragma once

#include <string>

// A temporary file beside `path`, removed again on failure or interruption.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& path);  // CliError(2) when not creatable
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_tempPath; }
    int Release();  // hands over the open descriptor
    void Commit();  // renames over the destination
private:
    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    int m_slot = -1;  // in the interrupt handler's list
    bool m_committed = false;
};

// Removes registered temporary files when the program is interrupted.
void InstallInterruptCleanup();
