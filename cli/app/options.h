// Every option of the command line, each known once: its names, the commands that take
// it, how its value is read and checked, and its line in the usage text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"

// A set of commands, one bit each.
using CommandSet = unsigned;
constexpr CommandSet Takes(Command c) { return 1u << static_cast<unsigned>(c); }

// The sections of the usage text that list options.
enum class OptionGroup { CleanAndCapture, Output, Global };

// What reading the options notes beyond the invocation itself, for the checks that need
// all of them: the preset named, and one of print's picture options when given.
struct ParseNotes {
    std::optional<std::string> presetName;
    std::string printPictureOption;
};

struct OptionSpec {
    const char* name;   // "--frame"
    const char* alias;  // "-j", or null
    const char* value;  // the value as the usage text shows it ("N"); null for a switch
    CommandSet commands;
    // Commands that take it only beside --plot (print draws what these would do to a
    // clean); they are noted, and checked once every option is read.
    CommandSet withPlot;
    bool fileName;  // the value names a file, so it may not be empty
    OptionGroup group;
    // The usage text's words for it: the first line stands beside the name, each '\n'
    // starts a line of its own under it.
    const char* help;
    // Checks the value and stores it; a bad value is a UsageError naming the option.
    void (*read)(const std::string& value, Invocation& inv, ParseNotes& notes);
};

std::span<const OptionSpec> OptionTable();
// The option that `name` (its name or its alias) stands for; null when there is none.
const OptionSpec* FindOption(std::string_view name);
// The usage text's lines for one section, from the table.
std::string OptionUsage(OptionGroup group);

// Parses a rule given as its index (0-24) or as its label character (0-9, A-O).
std::optional<int> ParseRule(const std::string& text);
