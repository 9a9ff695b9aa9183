// A fresh directory under the system's temporary directory, removed with its contents
// when the object goes away.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory with its trailing separator, ready to have a file name appended.
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + name; }

    // Whole-file helpers for hand-made fixtures; ReadFile gives "" for a missing file.
    void WriteFile(const std::string& name, const std::string& content) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // Names of the entries in the directory, sorted.
    std::string Listing() const;

private:
    std::string m_path;
};
