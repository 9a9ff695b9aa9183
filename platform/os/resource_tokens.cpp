// Splits a preprocessed resource script into tokens.
#include "resource_tokens.h"

#include <cctype>
#include <cstdlib>

namespace zwin::rc {

// Walks the text once and turns each run of characters into a token stamped with its line, while
// whitespace and comments yield none. Line numbers come from newlines that reach the first branch
// or are counted inside a block comment, so a line comment stops short of its newline. An
// unterminated string is the only failure, and the tokens read before it stay in the vector.
bool Tokenize(const std::string& s, std::vector<Token>* tokens, std::string* error) {
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i += 2;
        } else if (c == '"' || (c == 'L' && i + 1 < s.size() && s[i + 1] == '"')) {
            // The L prefix is dropped here, ahead of the identifier branch, which would otherwise
            // take it as a name.
            if (c == 'L') ++i;
            ++i;
            Token t{Tok::String, {}, 0, line};
            for (;;) {
                if (i >= s.size() || s[i] == '\n') {
                    *error = "line " + std::to_string(line) + ": unterminated string";
                    return false;
                }
                char d = s[i++];
                if (d == '"') {
                    if (i < s.size() && s[i] == '"') {  // "" stands for one quote
                        t.text.push_back('"');
                        ++i;
                        continue;
                    }
                    break;
                }
                if (d == '\\' && i < s.size()) {
                    char e = s[i++];
                    switch (e) {
                        case 'n':
                            t.text.push_back('\n');
                            break;
                        case 't':
                            t.text.push_back('\t');
                            break;
                        case 'r':
                            t.text.push_back('\r');
                            break;
                        case '0':
                            t.text.push_back('\0');
                            break;
                        case 'a':
                            t.text.push_back('\b');
                            break;
                        default:
                            t.text.push_back(e);
                            break;
                    }
                    continue;
                }
                t.text.push_back(d);
            }
            tokens->push_back(std::move(t));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            char* end = nullptr;
            // Base 0 reads C notation: 0x1F is 31 and 010 is 8. Values too large for long long are
            // clamped by strtoll. A minus sign never gets here; it becomes punctuation that the
            // parser applies.
            long long v = std::strtoll(s.c_str() + i, &end, 0);
            i = static_cast<size_t>(end - s.c_str());
            while (i < s.size() && (s[i] == 'L' || s[i] == 'l' || s[i] == 'U' || s[i] == 'u')) ++i;
            tokens->push_back({Tok::Number, {}, v, line});
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
            tokens->push_back({Tok::Ident, s.substr(b, i - b), 0, line});
        } else {
            // Operators of two characters come out as two tokens. Unknown characters aren't
            // rejected here but left to the parser.
            tokens->push_back({Tok::Punct, std::string(1, c), 0, line});
            ++i;
        }
    }
    // Added even for empty input, because the parser's cursor stops on this token.
    tokens->push_back({Tok::End, {}, 0, line});
    return true;
}

}  // namespace zwin::rc
