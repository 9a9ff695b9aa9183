// The user's own folder for what the filter and its hosts keep between runs (the noise
// print a capture made, measured FFT plans) when the module's directory is not the place.
#pragma once

#include <string>

// Name of the folder under the user's data directory.
inline constexpr char UserPlaceFolderName[] = "zirido";

// "%LOCALAPPDATA%\zirido\" on Windows; "$XDG_DATA_HOME/zirido/" (only when that is an
// absolute path, as the base directory convention asks), else "$HOME/.local/share/zirido/"
// elsewhere. UTF-8, ending with its separator. Empty when the environment names no such
// place. Reads the environment only; creates nothing.
std::string UserDataDirectory();

// Creates directory (a UserDataDirectory() result) and its missing parents, those made
// here readable by the user alone. True when it exists as a directory afterwards.
bool MakeUserDataDirectory(const std::string& directory);

#ifdef _WIN32
// The wide form of a UTF-8 path, for the system's file calls; empty for text that is not
// valid UTF-8 or that holds a NUL, which would silently name another file.
std::wstring WidenPath(const std::string& path);
#endif
