// A home for the filter under test: a copy of a built module, loaded from a fresh
// directory, becomes the module that the base classes' instance handle names. A filter
// created meanwhile reads and writes its noise print file there, so tests neither depend
// on nor leave a file beside the test program.
#pragma once

#include <string>

#include "temp_dir.h"
#include "wintypes.h"

class ModuleHome {
public:
    // modulePath: a built module; the copy is called fileName.
    explicit ModuleHome(const std::string& modulePath, const std::string& fileName = "home.so");
    ~ModuleHome();
    ModuleHome(const ModuleHome&) = delete;
    ModuleHome& operator=(const ModuleHome&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    void* m_handle = nullptr;
    HINSTANCE m_previous = nullptr;
};
