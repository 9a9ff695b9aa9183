// The program's failures: a one-line message and the exit status that goes with it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/messages.h"

inline constexpr int ExitUsage = 1;       // bad command line
inline constexpr int ExitProcessing = 2;  // failure while processing
inline constexpr int ExitTruncated = 3;   // done, but an input ended before its promised length

struct CliError : std::runtime_error {
    CliError(int exitStatus, const std::string& message)
        : std::runtime_error(message), status(exitStatus) {}
    int status;
};

[[noreturn]] inline void UsageError(const std::string& message) {
    throw CliError(ExitUsage, message);
}
[[noreturn]] inline void ProcessingError(const std::string& message) {
    throw CliError(ExitProcessing, message);
}

// "zirido: warning: TEXT" on standard error.
inline void Warn(const std::string& text) {
    std::fprintf(Messages(), "zirido: warning: %s\n", text.c_str());
}
