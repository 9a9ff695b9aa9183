// Where a module's own directory ends in its file path.
#pragma once

#include <string>
#include <string_view>

// Windows takes either separator; elsewhere a backslash is part of a name.
#ifdef _WIN32
inline constexpr std::string_view ModulePathSeparators = "\\/";
#else
inline constexpr std::string_view ModulePathSeparators = "/";
#endif

// The directory of a module file, with its trailing separator, or empty for a bare name.
// The path is cut at the last separator rather than searched for the module's name, so a
// module copied or linked under another name, or lying in a directory whose name contains
// its own, still finds its directory. The case is kept: a case-sensitive file system
// needs it, and a case-insensitive one does not mind.
inline std::string DirectoryOfModulePath(std::string_view path,
                                         std::string_view separators = ModulePathSeparators) {
    const size_t cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}
