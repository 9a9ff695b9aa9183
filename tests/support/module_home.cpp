/*
 * Copies a module into a temporary directory, loads it and points g_hInst at it until destruction;
 * a failed copy or load leaves g_hInst unchanged.
 */
#include "module_home.h"

#include <dlfcn.h>

#include <filesystem>

#include "modinst.h"

ModuleHome::ModuleHome(const std::string& modulePath, const std::string& fileName)
    : m_previous(g_hInst) {
    std::error_code ec;
    std::filesystem::copy_file(modulePath, m_dir.File(fileName), ec);
    if (ec) return;
    m_handle = dlopen(m_dir.File(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    // The instance handle is the module's load address, as the loader reports it.
    Dl_info info{};
    void* entry = dlsym(m_handle, "DllGetClassObject");
    if (entry && dladdr(entry, &info)) g_hInst = static_cast<HINSTANCE>(info.dli_fbase);
}

ModuleHome::~ModuleHome() {
    // Restored before dlclose, so g_hInst does not name a module already unloaded.
    g_hInst = m_previous;
    if (m_handle) dlclose(m_handle);
}
