// The preprocessor of resource scripts: #if/#ifdef/#ifndef/#elif/#else/#endif, #define
// and #undef; #include and #pragma are accepted and ignored.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zwin::rc {

// Macro names with their replacement text, as #define left them.
struct Macros {
    std::map<std::string, std::string> defined;
};

// Keeps the lines that the conditionals select (others become blank, so line numbers
// stay) and collects #define'd macros into `macros`. False with a message naming the
// line on a directive it cannot follow.
bool Preprocess(std::string_view text, Macros* macros, std::string* out, std::string* error);

}  // namespace zwin::rc
