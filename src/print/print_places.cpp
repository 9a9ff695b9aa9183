// Choosing between the module's directory and the user's folder for the noise print.
#include "print/print_places.h"

#include "base/user_place.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#else
#include <unistd.h>

#include <cstdlib>
#endif

bool DirectoryIsWritable(const std::string& directory) {
    if (directory.empty()) return false;
#ifdef _WIN32
    // Access rights and the read-only attribute are both in play: only creating a file tells.
    const std::wstring wide = WidenPath(directory);
    if (wide.empty()) return false;
    wchar_t probe[MAX_PATH + 16];
    if (wide.size() > MAX_PATH - 14 || !GetTempFileNameW(wide.c_str(), L"zr", 0, probe))
        return false;
    DeleteFileW(probe);
    return true;
#else
    std::string probe = directory + ".vidivo-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
#endif
}

PrintPlaces ChoosePrintPlaces(const std::string& moduleDirectory) {
    PrintPlaces places;
    places.moduleDirectory = moduleDirectory;
    if (moduleDirectory.empty()) return places;
    // A writable module directory is the print's only place, as it always was.
    if (DirectoryIsWritable(moduleDirectory)) {
        places.saveDirectory = moduleDirectory;
        return places;
    }
    places.userFolder = UserDataDirectory();
    places.saveDirectory = places.userFolder;
    return places;
}

bool PrepareSaveDirectory(const PrintPlaces& places) {
    if (places.saveDirectory.empty()) return false;
    if (places.saveDirectory != places.userFolder) return true;
    // Runs when a stream stops, inside a COM call that no exception may leave.
    try {
        return MakeUserDataDirectory(places.saveDirectory);
    } catch (...) {
        return false;
    }
}
