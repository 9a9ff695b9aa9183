// The noise print store's file operations, the only part of it that differs between
// operating systems (print_file_posix.cpp, print_file_windows.cpp). Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The platform's text line end, which the store writes; its reader accepts either.
#ifdef _WIN32
inline constexpr std::string_view PrintFileLineEnd = "\r\n";
#else
inline constexpr std::string_view PrintFileLineEnd = "\n";
#endif

// Reads the whole of path into content when it names a regular file of at most maxBytes.
// False, with content unspecified, for a missing file, anything other than a regular
// file (a directory, a device, a pipe), a larger file, or a read error. Never waits for
// a writer.
bool ReadPrintFile(const std::string& path, std::size_t maxBytes, std::string& content);

// Writes content to a new temporary file in directory, flushes it to the disk and moves
// it over directory + name in one step, so readers see the previous file or the new one,
// never a part. On failure the temporary file is removed and the previous file is whole.
bool ReplacePrintFile(const std::string& directory, const char* name, std::string_view content);
