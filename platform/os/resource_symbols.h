// Symbols that a resource script takes from the system headers it includes: window,
// dialog and control styles, languages and version-block flags.
#pragma once

#include <string>
#include <unordered_map>

namespace zwin::rc {

const std::unordered_map<std::string, long long>& SystemSymbols();

}  // namespace zwin::rc
