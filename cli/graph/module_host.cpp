// Loading a filter module and its class factory as a media application does.
#include "graph/module_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/cli_error.h"
#include "files/temporary_file.h"
#include "files/whole_file.h"
#include "zirido_config.h"

namespace {
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::string FailureReason(HRESULT hr) {
    // The codes the filter and the graph return, in words: a user cannot act on a number.
    struct Reason {
        HRESULT code;
        const char* text;
    };
    static const Reason reasons[] = {
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "a value out of range"},
        {E_POINTER, "a missing value"},
        {E_NOTIMPL, "not supported"},
        {E_NOINTERFACE, "not supported by this module"},
        {E_ABORT, "stopped"},
        {VFW_E_TYPE_NOT_ACCEPTED, "the stream's format is not accepted"},
        {VFW_E_INVALID_FILE_FORMAT, "its content is not valid"},
        {VFW_E_WRONG_STATE, "not possible while the stream runs"},
        {VFW_E_NOT_STOPPED, "not possible while the stream runs"},
    };
    for (const Reason& r : reasons)
        if (r.code == hr) return r.text;
    return "an unexpected failure";
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string MakeTemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zirido.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        ProcessingError("cannot create a temporary directory: " +
                        std::string(std::strerror(errno)));
    return buf.data();
}

std::string DefaultModulePath() {
    if (const char* env = std::getenv("ZIRIDO_MODULE"); env && *env) {
        if (access(env, F_OK) != 0)
            ProcessingError(std::string("ZIRIDO_MODULE names '") + env +
                            "', which cannot be found: " + std::strerror(errno));
        return env;
    }
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return VoruziR4Identity.moduleFileName;
    exe[n] = '\0';
    std::string bin(exe);
    bin = bin.substr(0, bin.find_last_of('/') + 1);
    // Relative to the executable rather than fixed at build time, so that an installed
    // tree still finds its module after it has been moved, and a program copied next to
    // a module finds that one.
    const std::string name = VoruziR4Identity.moduleFileName;
    const std::string candidates[] = {bin + ZR_MODULE_DIR_FROM_BIN "/" + name,
                                      bin + "../lib/" + name, bin + name};
    for (const std::string& path : candidates)
        if (access(path.c_str(), F_OK) == 0) return std::filesystem::path(path).lexically_normal();
    ProcessingError("cannot find the filter module " + name + " in " + candidates[0] + ", " +
                    candidates[1] + " or " + candidates[2] +
                    " (name one with --module or ZIRIDO_MODULE)");
}

FilterModule::FilterModule(const std::string& path) : FilterModule(path, path) {}

FilterModule::FilterModule(const PrivateModuleDirectory& dir)
    : FilterModule(dir.ModulePath(), dir.UserModulePath()) {}

FilterModule::FilterModule(const std::string& path, const std::string& shown)
    : m_path(AbsolutePath(path)) {
    struct stat st {};
    if (stat(m_path.c_str(), &st) != 0)
        ProcessingError("cannot load module '" + shown + "': " + std::strerror(errno));
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // The loader's reason begins with the path it was given: the user's name instead.
        std::string why = dlerror();
        if (why.rfind(m_path + ": ", 0) == 0) why.erase(0, m_path.size() + 2);
        ProcessingError("cannot load module '" + shown + "': " + why);
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(m_handle, "DllGetClassObject"));
    if (!getClassObject) {
        dlclose(m_handle);
        m_handle = nullptr;
        ProcessingError("module '" + shown + "' is not a filter module (no DllGetClassObject)");
    }
    for (const BuildIdentity* build : KnownBuilds) {
        void* factory = nullptr;
        if (SUCCEEDED(getClassObject(build->filterClsid, IID_IClassFactory, &factory)) && factory) {
            m_factory = static_cast<IClassFactory*>(factory);
            m_identity = build;
            return;
        }
    }
    dlclose(m_handle);
    m_handle = nullptr;
    ProcessingError("module '" + shown + "' does not provide the restoration filter class");
}

// The module stays loaded until the process ends, as hosts keep in-process servers: it
// may hold process-wide state (its FFT plans) that outlives its objects.
FilterModule::~FilterModule() {
    if (m_factory) m_factory->Release();
}

std::string FilterModule::Directory() const {
    return m_path.substr(0, m_path.find_last_of('/') + 1);
}

IUnknown* FilterModule::CreateFilter() {
    void* unknown = nullptr;
    HRESULT hr = m_factory->CreateInstance(nullptr, IID_IUnknown, &unknown);
    if (FAILED(hr) || !unknown)
        ProcessingError("the module could not create the filter: " + FailureReason(hr));
    return static_cast<IUnknown*>(unknown);
}

PrivateModuleDirectory::PrivateModuleDirectory(const std::string& modulePath,
                                               const std::string& noisePrint) {
    m_userModule = modulePath;
    std::string module = AbsolutePath(modulePath);
    if (access(module.c_str(), R_OK) != 0)
        ProcessingError("cannot load module '" + modulePath + "': " + std::strerror(errno));
    m_dir = MakeTemporaryDirectory();
    RegisterTemporaryDirectory(m_dir);  // removed with its contents on interrupt
    m_modulePath = m_dir + "/" + BaseName(module);
    // A failure here leaves no directory behind: the destructor does not run for it.
    try {
        unlink(m_modulePath.c_str());
        if (symlink(module.c_str(), m_modulePath.c_str()) != 0)
            ProcessingError("cannot prepare module '" + modulePath +
                            "' for this run: " + std::strerror(errno));
        if (!noisePrint.empty())
            WriteFileAtomically(NoisePrintPath(),
                                ReadWholeFile(noisePrint, NoisePrintReadLimit, "noise print"));
    } catch (...) {
        Remove();
        throw;
    }
}

PrivateModuleDirectory::~PrivateModuleDirectory() { Remove(); }

// The directory is the program's own: whatever the filter left in it (a print it saved, a
// temporary file of a failed save) goes with it.
void PrivateModuleDirectory::Remove() {
    UnregisterTemporaryDirectory(m_dir);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void PrivateModuleDirectory::InstallPrint(const std::string* print) {
    if (print)
        WriteFileAtomically(NoisePrintPath(), *print);
    else if (unlink(NoisePrintPath().c_str()) != 0 && errno != ENOENT)
        ProcessingError("cannot take the noise print away from the filter: " +
                        std::string(std::strerror(errno)));
}
