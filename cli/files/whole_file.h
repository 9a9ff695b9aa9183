// Small files (settings records, noise prints) read and written whole.
#pragma once

#include <cstddef>
#include <string>

#include "print/noise_print.h"

// Side files are read only when they are regular files no larger than these: the
// filter's own limit for a print file, and a few kilobytes for a settings record.
inline constexpr size_t NoisePrintReadLimit = NoisePrintFileLimit;
inline constexpr size_t SettingsReadLimit = 16 * 1024;

// Writes `bytes` to `path` through a temporary file; the old file stays on failure. A
// link to a file keeps its place; a path that names anything but a file is refused.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// Reads a regular file of at most `limit` bytes; anything else (a pipe, a device, a
// directory, a larger file) is a CliError(2) naming the file and, in its message, `what`
// it should have been ("noise print", "settings record").
std::string ReadWholeFile(const std::string& path, size_t limit = NoisePrintReadLimit,
                          const std::string& what = "file");

// "a pipe", "a directory", ... for the file type bits of a mode.
std::string KindOfFile(unsigned mode);
// "2.1 GB", "300 KB", "12 bytes".
std::string SizeText(unsigned long long bytes);
