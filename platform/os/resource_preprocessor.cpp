// The preprocessor of resource scripts: conditions, macro definitions and their expansion.
#include "resource_preprocessor.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace zwin::rc {
namespace {

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Evaluates the condition of #if / #elif: integers, defined(X), defined X, macros,
// ! && || == != < > <= >= and parentheses. Unknown identifiers count as 0, as in C.
class ConditionParser {
public:
    ConditionParser(std::string_view text, const Macros& macros, int depth = 0)
        : m_s(text), m_macros(macros), m_depth(depth) {}

    // Succeeds only if the whole text was one expression: for "1 2" the leftover 2 makes it fail.
    // After a failure the value must not be used.
    bool Evaluate(long long* value) {
        *value = Or();
        SkipSpace();
        return m_ok && m_i == m_s.size();
    }

private:
    void SkipSpace() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }
    bool Take(std::string_view op) {
        SkipSpace();
        if (m_s.substr(m_i, op.size()) == op) {
            m_i += op.size();
            return true;
        }
        return false;
    }
    std::string Identifier() {
        SkipSpace();
        size_t b = m_i;
        while (m_i < m_s.size() &&
               (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_'))
            ++m_i;
        return std::string(m_s.substr(b, m_i - b));
    }
    // The right operand is parsed before v is tested. With v first, the short circuit would skip
    // parsing after "1 ||" and leave text unread, which Evaluate reports as a failure. And()
    // follows the same rule.
    long long Or() {
        long long v = And();
        while (Take("||")) v = (And() != 0) || v;
        return v;
    }
    long long And() {
        long long v = Compare();
        while (Take("&&")) v = (Compare() != 0) && v;
        return v;
    }
    // The comparison operators share one level and group from the left: 1 < 2 == 1 becomes 1 == 1.
    // The two-character forms are tried before < and >, since Take matches a bare prefix and would
    // leave the = behind.
    long long Compare() {
        long long v = Unary();
        for (;;) {
            if (Take("=="))
                v = v == Unary();
            else if (Take("!="))
                v = v != Unary();
            else if (Take("<="))
                v = v <= Unary();
            else if (Take(">="))
                v = v >= Unary();
            else if (Take("<"))
                v = v < Unary();
            else if (Take(">"))
                v = v > Unary();
            else
                return v;
        }
    }
    long long Unary() {
        // Operators and parentheses nested deeper than any real condition (also across
        // macro expansions) are refused instead of exhausting the stack.
        struct Nested {
            // Counting in the constructor and destructor keeps the level right on each return path
            // below.
            explicit Nested(int* level) : m_level(level) { ++*m_level; }
            ~Nested() { --*m_level; }
            int* m_level;
        } nested(m_nesting);
        if (*m_nesting > MaxNesting) {
            m_ok = false;
            return 0;
        }
        if (Take("!")) return !Unary();
        if (Take("-")) return -Unary();
        if (Take("(")) {
            long long v = Or();
            if (!Take(")")) m_ok = false;
            return v;
        }
        SkipSpace();
        if (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i]))) {
            char* end = nullptr;
            // strtoll needs a terminated string, hence the copy. Base 0 reads 0x10 as 16 and 010
            // as 8; suffixes such as UL are skipped afterwards.
            std::string rest(m_s.substr(m_i));
            long long v = std::strtoll(rest.c_str(), &end, 0);
            m_i += static_cast<size_t>(end - rest.c_str());
            while (m_i < m_s.size() &&
                   (m_s[m_i] == 'L' || m_s[m_i] == 'l' || m_s[m_i] == 'U' || m_s[m_i] == 'u'))
                ++m_i;
            return v;
        }
        std::string name = Identifier();
        if (name.empty()) {
            m_ok = false;
            return 0;
        }
        if (name == "defined") {
            bool paren = Take("(");
            std::string what = Identifier();
            if (what.empty() || (paren && !Take(")"))) m_ok = false;
            return m_macros.defined.count(what) ? 1 : 0;
        }
        auto it = m_macros.defined.find(name);
        // A macro without a value counts as 0. The depth limit ends self-reference: with X defined
        // as X, the parser at depth 17 returns 0 and the condition is still valid.
        if (it == m_macros.defined.end() || it->second.empty() || m_depth > 16) return 0;
        // A macro that names itself several times grows exponentially with the depth:
        // the whole condition has a bounded number of expansions.
        if (--*m_budget < 0) {
            m_ok = false;
            return 0;
        }
        long long v = 0;
        // The replacement is parsed as an expression of its own, as if in parentheses, and must be
        // complete. The counters have to be redirected before Evaluate runs, or each expansion
        // would start with a fresh budget and nesting level.
        ConditionParser inner(it->second, m_macros, m_depth + 1);
        inner.m_budget = m_budget;
        inner.m_nesting = m_nesting;
        if (!inner.Evaluate(&v)) m_ok = false;
        return v;
    }

    static constexpr int MaxExpansions = 4096;
    static constexpr int MaxNesting = 200;

    std::string_view m_s;
    const Macros& m_macros;
    int m_depth;
    size_t m_i = 0;
    bool m_ok = true;
    // The pointers below refer to members of this object, so a copied parser would go on using the
    // counters of the one it was copied from.
    int m_ownBudget = MaxExpansions;
    int* m_budget = &m_ownBudget;  // shared with the parsers of the expansions
    int m_ownNesting = 0;
    int* m_nesting = &m_ownNesting;  // likewise
};

}  // namespace

// Writes one output line per input line, blank for directives and skipped text, so line numbers
// stay the same for whoever reads the result. macros is updated in place; after a failure error is
// set and out holds the lines before it.
bool Preprocess(std::string_view text, Macros* macros, std::string* out, std::string* error) {
    // One frame per open #if. active already takes in the enclosing branches, so looking at the
    // top frame is enough; taken records that the condition of some branch of this #if has held.
    struct Frame {
        bool parentActive, active, taken;
    };
    std::vector<Frame> stack;
    auto active = [&] { return stack.empty() || stack.back().active; };
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        // The last line needs no newline. Text that ends in one has an empty last line, which also
        // produces an output line.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        std::string t = Trim(line);
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (t.empty() || t[0] != '#') {
            // Text is copied as written; macros are expanded in conditions only.
            if (active()) out->append(line);
            out->push_back('\n');
            if (nl == text.size()) break;
            continue;
        }
        std::string body = Trim(std::string_view(t).substr(1));
        size_t sp = 0;
        while (sp < body.size() && (std::isalpha(static_cast<unsigned char>(body[sp])))) ++sp;
        std::string directive = body.substr(0, sp);
        std::string rest = Trim(std::string_view(body).substr(sp));
        // Comments at the end of a directive line.
        if (size_t c = rest.find("//"); c != std::string::npos) rest = Trim(rest.substr(0, c));
        auto evaluate = [&](const std::string& cond, bool* result) {
            long long v = 0;
            ConditionParser p(cond, *macros);
            if (!p.Evaluate(&v)) return false;
            *result = v != 0;
            return true;
        };
        if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
            bool cond = false;
            if (directive == "if") {
                if (!evaluate(rest, &cond)) return fail("cannot evaluate #if " + rest);
            } else {
                cond = macros->defined.count(rest) != 0;
                if (directive == "ifndef") cond = !cond;
            }
            bool parent = active();
            // Conditionals in skipped text are pushed too, so that their #endif closes the right
            // frame. taken may be true there, because active also needs parentActive.
            stack.push_back({parent, parent && cond, cond});
        } else if (directive == "elif") {
            if (stack.empty()) return fail("#elif without #if");
            Frame& f = stack.back();
            bool cond = false;
            // Once a branch has been taken, the conditions of later #elif lines are not evaluated.
            if (!f.taken) {
                if (!evaluate(rest, &cond)) return fail("cannot evaluate #elif " + rest);
            }
            // active must be set first, since it reads the old taken. For #if 0, #elif 1, #elif 1,
            // #else the branches are off, on, off, off.
            f.active = f.parentActive && !f.taken && cond;
            f.taken = f.taken || cond;
        } else if (directive == "else") {
            if (stack.empty()) return fail("#else without #if");
            Frame& f = stack.back();
            f.active = f.parentActive && !f.taken;
            f.taken = true;
        } else if (directive == "endif") {
            if (stack.empty()) return fail("#endif without #if");
            stack.pop_back();
        } else if (!active()) {
            // Lines of a branch not taken are not examined.
        } else if (directive == "define") {
            // The name ends at the first character that is not a letter, digit or underscore, and
            // the rest is the value: "LANG 9" stores 9 under LANG. Without a value an empty string
            // is stored, which still counts as defined.
            size_t e = 0;
            while (e < rest.size() &&
                   (std::isalnum(static_cast<unsigned char>(rest[e])) || rest[e] == '_'))
                ++e;
            if (e == 0) return fail("#define without a name");
            macros->defined[rest.substr(0, e)] = Trim(std::string_view(rest).substr(e));
        } else if (directive == "undef") {
            macros->defined.erase(rest);
        } else if (directive == "include" || directive == "pragma") {
            // The system headers' symbols are built in; code pages do not matter to
            // ASCII text.
        } else if (directive == "error") {
            // Reached in an active branch only, since skipped lines are caught by an earlier test.
            return fail("#error " + rest);
        } else {
            return fail("unknown directive #" + directive);
        }
        out->push_back('\n');
        if (nl == text.size()) break;
    }
    if (!stack.empty()) {
        *error = "#if without #endif";
        return false;
    }
    return true;
}

}  // namespace zwin::rc
