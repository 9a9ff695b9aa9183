// Loads a filter module as a media application would: dlopen, DllGetClassObject for the
// filter class of one of the known builds, then a filter per CreateInstance.
#pragma once

#include <string>

#include "control/build_identity.h"
#include "unknwn.h"

class PrivateModuleDirectory;

class FilterModule {
public:
    // `path` as the module should see itself: the filter finds its noise print in the
    // directory of the path it was opened by. CliError(2) when it does not load or
    // serves none of the known filter classes.
    explicit FilterModule(const std::string& path);
    // The module through a private directory's link to it; messages name the user's module.
    explicit FilterModule(const PrivateModuleDirectory& dir);
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    const BuildIdentity& Identity() const { return *m_identity; }
    const std::string& Path() const { return m_path; }
    // The directory in which the filter keeps "vidivo.dat", with a trailing '/'.
    std::string Directory() const;
    std::string NoisePrintPath() const { return Directory() + "vidivo.dat"; }

    // A new filter object, its IUnknown with one reference. CliError(2) on failure.
    IUnknown* CreateFilter();

private:
    FilterModule(const std::string& path, const std::string& shownPath);

    std::string m_path;
    void* m_handle = nullptr;
    IClassFactory* m_factory = nullptr;
    const BuildIdentity* m_identity = nullptr;
};

// The module to load when --module is not given: the one named by the environment
// variable ZIRIDO_MODULE, else voruziR4 looked for relative to the program's own path: in
// the installed module directory (lib/zirido), in the lib directory beside its bin
// directory (the build tree), then beside the program itself. CliError(2) naming the
// places when none holds it.
std::string DefaultModulePath();

// A directory of its own for one run: a link to the module and, when given, a copy of a
// noise print file as "vidivo.dat", so the filter finds that print beside its module.
class PrivateModuleDirectory {
public:
    PrivateModuleDirectory(const std::string& modulePath, const std::string& noisePrint);
    ~PrivateModuleDirectory();
    PrivateModuleDirectory(const PrivateModuleDirectory&) = delete;
    PrivateModuleDirectory& operator=(const PrivateModuleDirectory&) = delete;

    const std::string& ModulePath() const { return m_modulePath; }
    const std::string& UserModulePath() const { return m_userModule; }  // as the user named it
    std::string NoisePrintPath() const { return m_dir + "/vidivo.dat"; }
    // Puts `print` (a print file's bytes) in place as "vidivo.dat", or removes it when
    // null, for the filters created from now on. CliError(2) on failure.
    void InstallPrint(const std::string* print);

private:
    void Remove();
    std::string m_dir;
    std::string m_modulePath;
    std::string m_userModule;
};

std::string MakeTemporaryDirectory();  // a new directory under $TMPDIR or /tmp
std::string AbsolutePath(const std::string& path);
// A failure code in words, for messages.
std::string FailureReason(HRESULT hr);
