// Loading the drawing library only when a picture is asked for.
#include "pictures/plot_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/cli_error.h"
#include "files/whole_file.h"
#include "zirido_config.h"

namespace {

constexpr const char* PlotLibraryName = "zirido-plot.so";

// The places the library is looked for, as the default module is: the install's module
// directory, the build's lib directory, and beside the program.
std::vector<std::string> Candidates() {
    // readlink writes no terminator, so one byte is held back for it.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {PlotLibraryName};
    exe[n] = '\0';
    std::string bin(exe);
    // Keeps the trailing slash: "/opt/z/bin/zirido" becomes "/opt/z/bin/".
    bin = bin.substr(0, bin.find_last_of('/') + 1);
    // The order is the preference, as the constructor stops at the first one that loads.
    return {bin + ZR_MODULE_DIR_FROM_BIN "/" + PlotLibraryName, bin + "../lib/" + PlotLibraryName,
            bin + PlotLibraryName};
}

// The context is the string that Draw passes along with this callback; each call adds to its end.
int AppendBytes(void* context, const unsigned char* bytes, unsigned int length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), length);
    return 0;
}

// "a.png" gives ".", "/a.png" gives "/", and "out/a.png" gives "out".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Write(const std::string& path, const std::string& bytes) {
    try {
        WriteFileAtomically(path, bytes);
    } catch (const CliError& e) {
        ProcessingError("cannot write the picture '" + path + "': " + e.what());
    }
}

// Draws with one of the library's functions and writes what it drew.
template <typename Plot>
void Draw(int (*draw)(const Plot*, ZrPlotWrite, void*, char*, size_t), const Plot& plot,
          const std::string& path) {
    // The picture is gathered in memory first, so a failed drawing leaves a file already at the
    // path untouched. The error text starts empty and is thus printable even if the library writes
    // none.
    std::string bytes;
    char error[256] = "";
    if (draw(&plot, AppendBytes, &bytes, error, sizeof error) != 0)
        ProcessingError("cannot draw the picture '" + path + "': " + error);
    Write(path, bytes);
}

}  // namespace

PlotLibrary& PlotLibrary::Get() {
    // Built on the first call; if the constructor throws, the next call tries again.
    static PlotLibrary library;
    return library;
}

PlotLibrary::PlotLibrary() {
    std::string tried, why;
    void* handle = nullptr;
    for (const std::string& path : Candidates()) {
        tried += (tried.empty() ? "" : ", ") + path;
        // Absent files are skipped before dlopen, so the reason reported comes from a file that
        // exists but would not load.
        if (access(path.c_str(), F_OK) != 0) continue;
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails at loading
        // and not in the middle of a drawing.
        handle =
            dlopen(std::filesystem::path(path).lexically_normal().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
        why = std::string(" (") + dlerror() + ")";
    }
    if (!handle)
        ProcessingError("cannot draw pictures: the drawing library " +
                        std::string(PlotLibraryName) + " could not be loaded from " + tried + why);
    // The code below relies on ProcessingError not returning, as a null handle must not get here.
    auto version = reinterpret_cast<int (*)()>(dlsym(handle, "zr_plot_interface"));
    m_print = reinterpret_cast<PrintFn>(dlsym(handle, "zr_plot_print"));
    m_clean = reinterpret_cast<CleanFn>(dlsym(handle, "zr_plot_clean"));
    // The null tests come before the call to version(), and no plot structure is passed until the
    // interface number matches.
    if (!version || !m_print || !m_clean || version() != ZR_PLOT_INTERFACE_VERSION)
        ProcessingError("cannot draw pictures: " + std::string(PlotLibraryName) +
                        " belongs to another version of the program");
    // The library stays loaded until the process ends.
}

void PlotLibrary::DrawPrint(const ZrPrintPlot& plot, const std::string& path) {
    Draw(m_print, plot, path);
}

void PlotLibrary::DrawClean(const ZrCleanPlot& plot, const std::string& path) {
    Draw(m_clean, plot, path);
}

void CheckPlotTarget(const std::string& path) {
    struct stat st {};
    // A failing stat is no error, since the picture need not exist yet.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ProcessingError("cannot write the picture '" + path + "': it is a directory");
    const std::string dir = ParentOf(path);
    // Creating the file needs both write and search permission on its directory.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        ProcessingError("cannot write the picture '" + path + "': " + dir + ": " +
                        std::strerror(errno));
}
