// Reads a preprocessed resource script's statements into a module's resource set.
#include "resource_script.h"

#include <algorithm>
#include <optional>

#include "commctrl.h"
#include "resource_preprocessor.h"
#include "resource_symbols.h"
#include "resource_tokens.h"
#include "winuser.h"

namespace zwin {
namespace {

using rc::Macros;
using rc::Preprocess;
using rc::SystemSymbols;
using rc::Tok;
using rc::Token;
using rc::Tokenize;

// Turns the text of a resource script into dialogs, strings, bitmap file names and version data in
// one pass, with no syntax tree in between. ParseResourceScript preprocesses the text, splits it
// into tokens and hands them to a Parser, whose statement methods move one cursor along and write
// straight into the caller's ResourceSet. Numbers go through the expression methods, which expand
// a macro by running a second Parser over its text. Errors are recorded rather than thrown: the
// first one is kept, the statement loops stop on it and Run reports it, so a failed parse can
// leave earlier resources in the output.
std::u16string Widen(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    // Each byte becomes the UTF-16 unit of the same value, so 0xE9 gives U+00E9. The step through
    // unsigned char matters: where char is signed, that byte would widen to 0xFFE9.
    for (unsigned char c : s) out.push_back(static_cast<char16_t>(c));
    return out;
}

// The statements of a preprocessed script, read into a ResourceSet. Integer expressions
// resolve the script's macros first, then the system symbols.
class Parser {
public:
    Parser(std::vector<Token> tokens, const Macros& macros, ResourceSet* out)
        : m_t(std::move(tokens)), m_macros(macros), m_out(out) {}

    // A TopLevel call either consumes a token or records an error, which is what makes the loop
    // below finish; a new statement kind has to keep to that.
    bool Run(std::string* error) {
        while (Peek().kind != Tok::End && m_error.empty()) TopLevel();
        if (!m_error.empty()) {
            *error = m_error;
            return false;
        }
        return true;
    }

private:
    // Looking past the end gives the closing End token, so callers can peek without a bounds
    // check. The list must therefore never be empty, or size() - 1 would wrap.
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

    // Looks a name up among the macros, then the system symbols; nullopt means no number could be
    // had. A macro's text must be one whole expression: "2 + 3" yields 5, while "2 3" is refused
    // because a token is left over. The macro is evaluated on its own first, so with "2 + 3"
    // behind NAME, 10 - NAME is 5, not 11 as plain text substitution would give.
    std::optional<long long> Symbol(const std::string& name, int depth = 0) {
        auto m = m_macros.defined.find(name);
        // At depth 16 macros are passed over and just the system table is asked. A macro defined
        // as its own name is thus expanded 16 times, at depths 0 to 15, and then takes the system
        // symbol's value if there is one.
        if (m != m_macros.defined.end() && depth < 16) {
            // Expansions are bounded for the whole script: a macro that names itself
            // several times grows exponentially with the depth.
            if (--*m_budget < 0) {
                Fail("macros expand too often");
                return std::nullopt;
            }
            std::vector<Token> toks;
            std::string err;
            if (!Tokenize(m->second, &toks, &err)) return std::nullopt;
            // The inner parser's error text is dropped, as its line numbers count from the start
            // of the macro's text; the caller reports the name at the script's own line instead.
            Parser inner(std::move(toks), m_macros, m_out);
            inner.m_nesting = m_nesting;  // a macro's expression nests inside this one
            inner.m_budget = m_budget;
            long long v = inner.Expression(depth + 1);
            if (!inner.m_error.empty() || inner.Peek().kind != Tok::End) return std::nullopt;
            return v;
        }
        auto s = SystemSymbols().find(name);
        if (s != SystemSymbols().end()) return s->second;
        return std::nullopt;
    }

    // Sums and negations wrap around, as the resource compiler's integers do, instead of
    // overflowing.
    static unsigned long long Bits(long long v) { return static_cast<unsigned long long>(v); }
    static long long Wrap(unsigned long long v) { return static_cast<long long>(v); }

    // Operands enter here, also those behind a sign or inside parentheses, so the count covers the
    // recursion. It drops again on the way out: 1 + 2 + 3 stays at one level, while ((1)) reaches
    // three.
    long long Primary(int depth) {
        // Signs and parentheses recurse: a script nested deeper than any real one is
        // refused before it can exhaust the stack.
        if (m_nesting >= MaxNesting) {
            Fail("expression nested too deeply");
            return 0;
        }
        ++m_nesting;
        long long v = Operand(depth);
        --m_nesting;
        return v;
    }
    long long Operand(int depth) {
        if (!m_error.empty()) return 0;
        // The sign binds to the next operand alone, so -2 + 5 is 3. Unsigned arithmetic also
        // covers the smallest long long, whose negation has no signed representation.
        if (TakePunct("-")) return Wrap(0ULL - Bits(Primary(depth)));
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
        // Operators apply strictly from left to right with no precedence: 1 | 2 & 2 is (1 | 2) & 2
        // = 2, where C would give 3.
        long long v = Primary(depth);
        for (;;) {
            if (TakePunct("|"))
                v |= Primary(depth);
            else if (TakePunct("&"))
                v &= Primary(depth);
            else if (TakePunct("+"))
                v = Wrap(Bits(v) + Bits(Primary(depth)));
            else if (IsPunct("-") && Peek(1).kind != Tok::Punct) {
                Next();
                v = Wrap(Bits(v) - Bits(Primary(depth)));
            } else
                return v;
        }
    }
    // Style expression: terms joined by |, where "NOT x" clears the bits of x from what
    // the statement sets by default.
    DWORD Style(DWORD defaults) {
        // Terms are read with Primary, since Expression would take the | itself and then look NOT
        // up as a symbol. They apply in order: with defaults 0x50010000, "NOT 0x10000 | 2" first
        // gives 0x50000000 and then 0x50000002.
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
        // Packs the pair as a Windows language identifier, with the primary language in the low
        // ten bits: LANGUAGE 9, 1 gives (1 << 10) | 9 = 1033. Dialogs that follow take this value
        // until another LANGUAGE is read.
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
            // This lookup is a trial for a clearer message; Primary below resolves the same name
            // again and so spends the expansion budget a second time.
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
        // Options before BEGIN are skipped token by token without checking, apart from LANGUAGE,
        // which is applied.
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
            // The comma between id and text is optional. A repeated id replaces the earlier text,
            // also across string tables, because they share one map.
            TakePunct(",");
            std::string text = String();
            m_out->strings[id] = Widen(text);
        }
        if (IsEndWord())
            Next();
        else
            Fail("END expected");
    }

    // Reads the rectangle, an optional help identifier, the options up to BEGIN and then the
    // controls up to END. The template is built locally and moved into the set last, replacing a
    // dialog with the same id.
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
        // Without a style part the item gets the defaults unchanged. With one, Style starts from
        // the defaults, so a script can remove them only through NOT.
        item->style = defaults;
        if (TakePunct(",")) {
            item->style = Style(defaults);
            if (TakePunct(",")) {
                item->exStyle = static_cast<DWORD>(Expression());
                if (TakePunct(",")) Expression();
            }
        }
    }

    // The long CONTROL form names its class and gives the style before the rectangle; the short
    // forms find class and default style in the table and take an optional style after the
    // rectangle.
    void Control(DialogTemplate* d) {
        if (Peek().kind != Tok::Ident) {
            Fail("control statement expected");
            return;
        }
        const int kindLine = Peek().line;
        std::string kind = Next().text;
        DialogItem item;
        // Controls get these bits unless the script clears them with NOT. The table adds more for
        // the short forms only: a button written with CONTROL must ask for WS_TABSTOP itself,
        // whereas PUSHBUTTON has it.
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
            // The class may be quoted or a bare word; a bare word is taken as spelled and isn't
            // looked up as a macro.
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

    // Statements before BEGIN are stored by name with at least one value each, so FILEVERSION
    // 1,2,3,4 becomes fixed["FILEVERSION"] = {1, 2, 3, 4}. The names aren't checked here.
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
    // Reads entries up to and including the closing END; the caller has already read the BEGIN. A
    // nested BLOCK recurses with its name appended to the path, so each level pairs its own BEGIN
    // and END.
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
                // Of several strings the last one wins, and numbers are parsed but not kept: a
                // VALUE with numbers alone is stored with an empty string, so its key still
                // appears.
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

    static constexpr int MaxNesting = 200;
    static constexpr int MaxExpansions = 100000;

    std::vector<Token> m_t;
    const Macros& m_macros;
    ResourceSet* m_out;
    size_t m_i = 0;
    int m_nesting = 0;  // signs and parentheses open in the expression being read
    // Used by the outermost parser; inner ones are pointed at its counter through m_budget. That
    // pointer refers into the object, so a copied Parser would go on using the original's counter.
    int m_ownBudget = MaxExpansions;
    int* m_budget = &m_ownBudget;  // macro expansions left, shared with inner parsers
    int m_language = 0;
    std::string m_error;
};

}  // namespace

// The names in `defines` get the value 1 before preprocessing, so conditionals can test them.
// `out` isn't touched until both preprocessing and tokenizing have succeeded.
bool ParseResourceScript(std::string_view text, const std::vector<std::string>& defines,
                         ResourceSet* out, std::string* error) {
    Macros macros;
    // Assigned as strings rather than literals: the same values, without GCC 12's false
    // -Wrestrict on copying a literal into a mapped string at -O3.
    const std::string one = "1";
    macros.defined["RC_INVOKED"] = one;
    for (const std::string& d : defines) macros.defined[d] = one;
    std::string body;
    if (!Preprocess(text, &macros, &body, error)) return false;
    std::vector<Token> tokens;
    if (!Tokenize(body, &tokens, error)) return false;
    Parser parser(std::move(tokens), macros, out);
    return parser.Run(error);
}

}  // namespace zwin
