// Tokens of a preprocessed resource script: identifiers, numbers (C literals with
// their L/U suffixes), strings (with "" and backslash escapes) and single punctuation
// characters. Comments are dropped.
#pragma once

#include <string>
#include <vector>

namespace zwin::rc {

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier, string contents or punctuation
    long long value = 0;
    int line = 0;
};

// Appends the tokens of `s` to `tokens`, closed by one End token.
bool Tokenize(const std::string& s, std::vector<Token>* tokens, std::string* error);

}  // namespace zwin::rc
