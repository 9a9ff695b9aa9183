// zirido: cleans audio files with the restoration filter, loaded from its module as a
// media application loads it.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_error.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "graph/fft_plans.h"
#include "common/progress.h"
#include "files/temporary_file.h"

// Parses the arguments, runs the one command they name and turns exceptions into a message and an
// exit status. Interrupt cleanup is installed before any command runs, so it is in place when a
// command makes temporary directories. Parsing sits inside the try block, so a bad command line is
// reported in the same way as a failed run.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Invocation inv = ParseCommandLine(args);
        for (const auto& w : inv.warnings) Warn(w);
        Progress::Force(inv.progress);
        InstallInterruptCleanup();
        // Only the commands that create filters plan FFTs.
        std::optional<FftPlanCache> plans;
        // The cache outlives the command's whole run and is destroyed on return, or during
        // unwinding before a handler prints.
        if (inv.command != Command::Rules && inv.command != Command::Help &&
            inv.command != Command::Version)
            plans.emplace();
        switch (inv.command) {
            case Command::Clean:
                return RunClean(inv);
            case Command::Capture:
                return RunCapture(inv);
            case Command::Print:
                return RunPrint(inv);
            case Command::Rules:
                return RunRules();
            case Command::Demo:
                return RunDemo(inv);
            case Command::Version:
                return RunVersion(inv);
            case Command::Help:
                std::fputs(UsageText(), stdout);
                return 0;
        }
    } catch (const CliError& e) {
        // Pushes out buffered normal output first, so that it comes ahead of the error message.
        std::fflush(stdout);
        std::fprintf(Messages(), "zirido: %s\n", e.what());
        // A CliError carries its own exit status; other standard exceptions end with
        // ExitProcessing.
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(Messages(), "zirido: %s\n", e.what());
        return ExitProcessing;
    }
    return 0;
}
