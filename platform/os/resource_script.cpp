#include "resource_script.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_map>

#include "commctrl.h"
#include "winuser.h"

namespace zwin {
namespace {

// Symbols that a script takes from the system headers it includes.
const std::unordered_map<std::string, long long>& SystemSymbols() {
    static const std::unordered_map<std::string, long long> table = {
        {"WS_OVERLAPPED", WS_OVERLAPPED},
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_BORDER", WS_BORDER},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
        {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
        {"WS_EX_RIGHT", WS_EX_RIGHT},
        {"WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT},
        {"DS_ABSALIGN", DS_ABSALIGN},
        {"DS_SYSMODAL", DS_SYSMODAL},
        {"DS_3DLOOK", DS_3DLOOK},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_CONTROL", DS_CONTROL},
        {"DS_CENTER", DS_CENTER},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_CHECKBOX", BS_CHECKBOX},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_RADIOBUTTON", BS_RADIOBUTTON},
        {"BS_3STATE", BS_3STATE},
        {"BS_AUTO3STATE", BS_AUTO3STATE},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_LEFT", BS_LEFT},
        {"BS_RIGHT", BS_RIGHT},
        {"BS_CENTER", BS_CENTER},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_ICON", SS_ICON},
        {"SS_BITMAP", SS_BITMAP},
        {"SS_NOTIFY", SS_NOTIFY},
        {"SS_CENTERIMAGE", SS_CENTERIMAGE},
        {"SS_REALSIZEIMAGE", SS_REALSIZEIMAGE},
        {"SS_SUNKEN", SS_SUNKEN},
        {"CBS_SIMPLE", CBS_SIMPLE},
        {"CBS_DROPDOWN", CBS_DROPDOWN},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT},
        {"TBS_AUTOTICKS", TBS_AUTOTICKS},
        {"TBS_VERT", TBS_VERT},
        {"TBS_HORZ", TBS_HORZ},
        {"TBS_TOP", TBS_TOP},
        {"TBS_BOTTOM", TBS_BOTTOM},
        {"TBS_LEFT", TBS_LEFT},
        {"TBS_RIGHT", TBS_RIGHT},
        {"TBS_BOTH", TBS_BOTH},
        {"TBS_NOTICKS", TBS_NOTICKS},
        {"IDC_STATIC", -1},
        {"IDOK", IDOK},
        {"IDCANCEL", IDCANCEL},
        {"LANG_NEUTRAL", 0x00},
        {"LANG_ENGLISH", 0x09},
        {"LANG_ITALIAN", 0x10},
        {"SUBLANG_NEUTRAL", 0x00},
        {"SUBLANG_DEFAULT", 0x01},
        {"SUBLANG_ITALIAN", 0x01},
        {"SUBLANG_ENGLISH_US", 0x01},
        {"VS_FFI_FILEFLAGSMASK", 0x3F},
        {"VS_FF_DEBUG", 0x1},
        {"VS_FF_PRERELEASE", 0x2},
        {"VOS_UNKNOWN", 0x0},
        {"VOS__WINDOWS32", 0x4},
        {"VOS_NT", 0x40000},
        {"VOS_NT_WINDOWS32", 0x40004},
        {"VFT_UNKNOWN", 0x0},
        {"VFT_APP", 0x1},
        {"VFT_DLL", 0x2},
        {"VFT2_UNKNOWN", 0x0},
    };
    return table;
}

std::u16string Widen(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (unsigned char c : s) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// ---- Preprocessor -------------------------------------------------------------------

struct Macros {
    std::map<std::string, std::string> defined;
};

// Evaluates the condition of #if / #elif: integers, defined(X), defined X, macros,
// ! && || == != < > <= >= and parentheses. Unknown identifiers count as 0, as in C.
class ConditionParser {
public:
    ConditionParser(std::string_view text, const Macros& macros, int depth = 0)
        : m_s(text), m_macros(macros), m_depth(depth) {}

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
        if (it == m_macros.defined.end() || it->second.empty() || m_depth > 16) return 0;
        long long v = 0;
        ConditionParser inner(it->second, m_macros, m_depth + 1);
        if (!inner.Evaluate(&v)) m_ok = false;
        return v;
    }

    std::string_view m_s;
    const Macros& m_macros;
    int m_depth;
    size_t m_i = 0;
    bool m_ok = true;
};

// Keeps the lines that the conditionals select (others become blank, so line numbers
// stay) and collects #define'd macros.
bool Preprocess(std::string_view text, Macros* macros, std::string* out, std::string* error) {
    struct Frame {
        bool parentActive, active, taken;
    };
    std::vector<Frame> stack;
    auto active = [&] { return stack.empty() || stack.back().active; };
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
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
            stack.push_back({parent, parent && cond, cond});
        } else if (directive == "elif") {
            if (stack.empty()) return fail("#elif without #if");
            Frame& f = stack.back();
            bool cond = false;
            if (!f.taken) {
                if (!evaluate(rest, &cond)) return fail("cannot evaluate #elif " + rest);
            }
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

// ---- Tokens ---------------------------------------------------------------------------

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier, string contents or punctuation
    long long value = 0;
    int line = 0;
};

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
            tokens->push_back({Tok::Punct, std::string(1, c), 0, line});
            ++i;
        }
    }
    tokens->push_back({Tok::End, {}, 0, line});
    return true;
}

// ---- Statements ---------------------------------------------------------------------

class Parser {
public:
    Parser(std::vector<Token> tokens, const Macros& macros, ResourceSet* out)
        : m_t(std::move(tokens)), m_macros(macros), m_out(out) {}

    bool Run(std::string* error) {
        while (Peek().kind != Tok::End && m_error.empty()) TopLevel();
        if (!m_error.empty()) {
            *error = m_error;
            return false;
        }
        return true;
    }

private:
    const Token& Peek(size_t ahead = 0) const {
        size_t k = std::min(m_i + ahead, m_t.size() - 1);
        return m_t[k];
    }
    Token Next() {
        Token t = Peek();
        if (m_i < m_t.size() - 1) ++m_i;
        return t;
    }
    // Names the line of `line`, or of the token not yet read.
    void Fail(const std::string& what, int line = 0) {
        if (m_error.empty())
            m_error = "line " + std::to_string(line ? line : Peek().line) + ": " + what;
    }
    bool IsPunct(const char* p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
    bool IsWord(const char* w) const { return Peek().kind == Tok::Ident && Peek().text == w; }
    bool TakePunct(const char* p) {
        if (!IsPunct(p)) return false;
        Next();
        return true;
    }
    void Comma() {
        if (!TakePunct(",")) Fail("',' expected");
    }
    bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
    bool IsEndWord() const { return IsWord("END") || IsPunct("}"); }
    void Begin() {
        if (IsBegin())
            Next();
        else
            Fail("BEGIN expected");
    }

    std::optional<long long> Symbol(const std::string& name, int depth = 0) {
        auto m = m_macros.defined.find(name);
        if (m != m_macros.defined.end() && depth < 16) {
            std::vector<Token> toks;
            std::string err;
            if (!Tokenize(m->second, &toks, &err)) return std::nullopt;
            Parser inner(std::move(toks), m_macros, m_out);
            long long v = inner.Expression(depth + 1);
            if (!inner.m_error.empty() || inner.Peek().kind != Tok::End) return std::nullopt;
            return v;
        }
        auto s = SystemSymbols().find(name);
        if (s != SystemSymbols().end()) return s->second;
        return std::nullopt;
    }

    long long Primary(int depth) {
        if (TakePunct("-")) return -Primary(depth);
        if (TakePunct("~")) return ~Primary(depth);
        if (TakePunct("(")) {
            long long v = Expression(depth);
            if (!TakePunct(")")) Fail("')' expected");
            return v;
        }
        Token t = Next();
        if (t.kind == Tok::Number) return t.value;
        if (t.kind == Tok::Ident) {
            if (auto v = Symbol(t.text, depth)) return *v;
            Fail("unknown symbol " + t.text, t.line);
            return 0;
        }
        Fail("number expected");
        return 0;
    }
    // Integer expression: | & + - between terms.
    long long Expression(int depth = 0) {
        long long v = Primary(depth);
        for (;;) {
            if (TakePunct("|"))
                v |= Primary(depth);
            else if (TakePunct("&"))
                v &= Primary(depth);
            else if (TakePunct("+"))
                v += Primary(depth);
            else if (IsPunct("-") && Peek(1).kind != Tok::Punct) {
                Next();
                v -= Primary(depth);
            } else
                return v;
        }
    }
    // Style expression: terms joined by |, where "NOT x" clears the bits of x from what
    // the statement sets by default.
    DWORD Style(DWORD defaults) {
        DWORD v = defaults;
        do {
            if (IsWord("NOT")) {
                Next();
                v &= ~static_cast<DWORD>(Primary(0));
            } else {
                v |= static_cast<DWORD>(Primary(0));
            }
        } while (TakePunct("|"));
        return v;
    }
    std::string String() {
        if (Peek().kind != Tok::String) {
            Fail("string expected");
            return {};
        }
        return Next().text;
    }
    void Language() {
        long long lang = Expression();
        Comma();
        long long sub = Expression();
        m_language = static_cast<int>((sub << 10) | lang);
    }

    void TopLevel() {
        if (IsWord("LANGUAGE")) {
            Next();
            Language();
            return;
        }
        if (IsWord("STRINGTABLE")) {
            Next();
            StringTable();
            return;
        }
        int id = 0;
        if (Peek().kind == Tok::Number || Peek().kind == Tok::Ident) {
            if (Peek().kind == Tok::Ident && !Symbol(Peek().text)) {
                Fail("resources are numbered here; unknown name " + Peek().text);
                return;
            }
            id = static_cast<int>(Primary(0));
        } else {
            Fail("resource expected");
            return;
        }
        if (Peek().kind != Tok::Ident) {
            Fail("resource type expected");
            return;
        }
        const Token typeToken = Next();
        const std::string& type = typeToken.text;
        if (type == "DIALOG" || type == "DIALOGEX")
            Dialog(id, type == "DIALOGEX");
        else if (type == "BITMAP")
            m_out->bitmapFiles[id] = String();
        else if (type == "VERSIONINFO")
            Version(id);
        else
            Fail("unsupported resource type " + type, typeToken.line);
    }

    void StringTable() {
        while (!IsBegin() && Peek().kind != Tok::End && m_error.empty()) {
            if (IsWord("LANGUAGE")) {
                Next();
                Language();
            } else {
                Next();  // CHARACTERISTICS, VERSION and their values
            }
        }
        Begin();
        while (!IsEndWord() && Peek().kind != Tok::End && m_error.empty()) {
            int id = static_cast<int>(Expression());
            TakePunct(",");
            std::string text = String();
            m_out->strings[id] = Widen(text);
        }
        if (IsEndWord())
            Next();
        else
            Fail("END expected");
    }

    void Dialog(int id, bool extended) {
        DialogTemplate d;
        d.extended = extended;
        d.language = m_language;
        d.x = static_cast<int>(Expression());
        Comma();
        d.y = static_cast<int>(Expression());
        Comma();
        d.cx = static_cast<int>(Expression());
        Comma();
        d.cy = static_cast<int>(Expression());
        if (TakePunct(",")) Expression();  // help identifier
        while (!IsBegin() && Peek().kind != Tok::End && m_error.empty()) {
            if (Peek().kind != Tok::Ident) {
                Fail("dialog option expected");
                return;
            }
            std::string opt = Next().text;
            if (opt == "STYLE")
                d.style = Style(0);
            else if (opt == "EXSTYLE")
                d.exStyle = Style(0);
            else if (opt == "CAPTION")
                d.caption = Widen(String());
            else if (opt == "FONT") {
                d.fontSize = static_cast<int>(Expression());
                Comma();
                d.fontName = Widen(String());
                while (TakePunct(",")) Expression();  // weight, italic, character set
            } else if (opt == "LANGUAGE") {
                Language();
                d.language = m_language;
            } else if (opt == "CHARACTERISTICS" || opt == "VERSION") {
                Expression();
            } else {
                Fail("unsupported dialog option " + opt);
                return;
            }
        }
        Begin();
        while (!IsEndWord() && Peek().kind != Tok::End && m_error.empty()) Control(&d);
        if (IsEndWord())
            Next();
        else
            Fail("END expected");
        m_out->dialogs[id] = std::move(d);
    }

    void Text(DialogItem* item) {
        if (Peek().kind == Tok::String) {
            item->text = Widen(Next().text);
        } else {
            item->imageId = static_cast<int>(Expression());
        }
    }
    void Place(DialogItem* item) {
        item->x = static_cast<int>(Expression());
        Comma();
        item->y = static_cast<int>(Expression());
        Comma();
        item->cx = static_cast<int>(Expression());
        Comma();
        item->cy = static_cast<int>(Expression());
    }
    // The optional trailing ", style, exstyle, help id" of the short statements.
    void Tail(DialogItem* item, DWORD defaults) {
        item->style = defaults;
        if (TakePunct(",")) {
            item->style = Style(defaults);
            if (TakePunct(",")) {
                item->exStyle = static_cast<DWORD>(Expression());
                if (TakePunct(",")) Expression();
            }
        }
    }

    void Control(DialogTemplate* d) {
        if (Peek().kind != Tok::Ident) {
            Fail("control statement expected");
            return;
        }
        const int kindLine = Peek().line;
        std::string kind = Next().text;
        DialogItem item;
        const DWORD base = WS_CHILD | WS_VISIBLE;
        struct Short {
            const char* name;
            const char16_t* cls;
            DWORD style;
            bool hasText;
        };
        static const Short shorts[] = {
            {"LTEXT", u"Static", SS_LEFT | WS_GROUP, true},
            {"CTEXT", u"Static", SS_CENTER | WS_GROUP, true},
            {"RTEXT", u"Static", SS_RIGHT | WS_GROUP, true},
            {"PUSHBUTTON", u"Button", BS_PUSHBUTTON | WS_TABSTOP, true},
            {"DEFPUSHBUTTON", u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
            {"GROUPBOX", u"Button", BS_GROUPBOX, true},
            {"CHECKBOX", u"Button", BS_CHECKBOX | WS_TABSTOP, true},
            {"AUTOCHECKBOX", u"Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
            {"COMBOBOX", u"ComboBox", CBS_SIMPLE | WS_TABSTOP, false},
        };
        if (kind == "CONTROL") {
            Text(&item);
            Comma();
            item.id = static_cast<int>(Expression());
            Comma();
            if (Peek().kind == Tok::String)
                item.className = Widen(Next().text);
            else if (Peek().kind == Tok::Ident)
                item.className = Widen(Next().text);
            else
                Fail("control class expected");
            Comma();
            item.style = Style(base);
            Comma();
            Place(&item);
            if (TakePunct(",")) {
                item.exStyle = static_cast<DWORD>(Expression());
                if (TakePunct(",")) Expression();
            }
        } else {
            const Short* s = nullptr;
            for (const Short& candidate : shorts)
                if (kind == candidate.name) s = &candidate;
            if (!s) {
                Fail("unsupported control statement " + kind, kindLine);
                return;
            }
            item.className = s->cls;
            if (s->hasText) {
                Text(&item);
                Comma();
            }
            item.id = static_cast<int>(Expression());
            Comma();
            Place(&item);
            Tail(&item, base | s->style);
        }
        d->items.push_back(std::move(item));
    }

    void Version(int id) {
        VersionInfo v;
        while (!IsBegin() && Peek().kind != Tok::End && m_error.empty()) {
            if (Peek().kind != Tok::Ident) {
                Fail("version statement expected");
                return;
            }
            std::string name = Next().text;
            std::vector<DWORD> values;
            do values.push_back(static_cast<DWORD>(Expression()));
            while (TakePunct(","));
            v.fixed[name] = std::move(values);
        }
        Begin();
        VersionBlock("", &v);
        m_out->versions[id] = std::move(v);
    }
    void VersionBlock(const std::string& path, VersionInfo* v) {
        while (!IsEndWord() && Peek().kind != Tok::End && m_error.empty()) {
            if (IsWord("BLOCK")) {
                Next();
                std::string name = String();
                Begin();
                VersionBlock(path.empty() ? name : path + "\\" + name, v);
            } else if (IsWord("VALUE")) {
                Next();
                std::string key = String();
                std::u16string value;
                while (TakePunct(",")) {
                    if (Peek().kind == Tok::String) {
                        std::string s = Next().text;
                        while (!s.empty() && s.back() == '\0') s.pop_back();
                        value = Widen(s);
                    } else {
                        Expression();  // numeric values (Translation)
                    }
                }
                v->strings[path.empty() ? key : path + "\\" + key] = value;
            } else {
                Fail("BLOCK or VALUE expected");
                return;
            }
        }
        if (IsEndWord())
            Next();
        else
            Fail("END expected");
    }

    std::vector<Token> m_t;
    const Macros& m_macros;
    ResourceSet* m_out;
    size_t m_i = 0;
    int m_language = 0;
    std::string m_error;
};

}  // namespace

bool ParseResourceScript(std::string_view text, const std::vector<std::string>& defines,
                         ResourceSet* out, std::string* error) {
    Macros macros;
    macros.defined["RC_INVOKED"] = "1";
    for (const std::string& d : defines) macros.defined[d] = "1";
    std::string body;
    if (!Preprocess(text, &macros, &body, error)) return false;
    std::vector<Token> tokens;
    if (!Tokenize(body, &tokens, error)) return false;
    Parser parser(std::move(tokens), macros, out);
    return parser.Run(error);
}

}  // namespace zwin
