// Small files (settings records, noise prints) read and written whole.
#pragma once

#include <string>

// Writes `bytes` to `path` through a temporary file.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);  // CliError(2) when unreadable
