// Resource scripts as the platform reads them: preprocessor lines, statements with their
// default styles, and scripts it refuses, naming the line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commctrl.h"
#include "zwin.h"

namespace {

// A module's resource record for a script held by the test.
struct Module {
    // The record stores raw pointers into the two members, so a Module must stay where it was
    // built: a copy's record would still point at the original's text and symbol list.
    Module(std::string text, std::vector<const char*> symbols)
        : script(std::move(text)), defines(std::move(symbols)) {
        // The null entry ends the symbol list. It goes in before data() is taken below, because
        // push_back may move the vector's storage.
        defines.push_back(nullptr);
        record = {ZWIN_RESOURCES_MAGIC, script.c_str(), script.size(), defines.data(), nullptr, 0};
    }
    HINSTANCE instance() { return reinterpret_cast<HINSTANCE>(&record); }
    // Reads a string through LoadStringW and narrows each character to char, which suits the ASCII
    // texts used here. An id the script does not define gives length 0 and so an empty string.
    std::string String(UINT id) {
        WCHAR text[128];
        int n = LoadStringW(instance(), id, text, 128);
        return std::string(text, text + n);
    }
    // Returns the record's error text, empty when the script was accepted. The buffer starts with
    // other text, so a call that wrote nothing could not pass for success.
    std::string Error() {
        char text[256] = "not a record";
        ZwinResourceError(instance(), text, sizeof text);
        return text;
    }

    std::string script;
    std::vector<const char*> defines;
    ZWIN_RESOURCES record;
};

// With _P4 the first branch gives FLAVOUR_ID 1, and since 40 > 30 the nested block redefines
// FLAVOUR. With _P3 the #elif gives 2 and string 5 drops out. With neither, the #else gives 3.
// String 42 comes from BASE + 2, and entry 5 leaves out the comma between id and text.
const char* const kConditional = R"(#include <windows.h>
#define BASE 40
#define FLAVOUR "plain"
#if defined(_P4) && !defined(_P3)
#define FLAVOUR_ID 1
#elif defined _P3
#define FLAVOUR_ID 2
#else
#define FLAVOUR_ID 3
#endif
#ifdef _P4
#  if BASE > 30 // nested, and a comment after the condition
#    undef FLAVOUR
#    define FLAVOUR "four"
#  endif
#endif
STRINGTABLE
BEGIN
    FLAVOUR_ID, "chosen"
    BASE + 2, "forty-two"
#ifndef _P3
    5 "not three"
#endif
END
)";

// Parses the same script once for each set of symbols and reads the string table back, so the
// branch taken shows in which ids exist.
TEST(ResourceScript, PreprocessorLinesSelectWhatEachBuildSees) {
    struct Row {
        std::vector<const char*> defines;
        int chosen;
        bool notThree;
    };
    for (const Row& r : {Row{{"_P4"}, 1, true}, Row{{"_P3"}, 2, false}, Row{{}, 3, true}}) {
        Module m(kConditional, r.defines);
        // Stops here on a parse error, since the lookups below would then fail without telling
        // why.
        ASSERT_EQ(m.Error(), "");
        EXPECT_EQ(m.String(static_cast<UINT>(r.chosen)), "chosen");
        // The ids of the two branches not taken must be missing, which shows that exactly one
        // branch was read.
        for (int other = 1; other <= 3; ++other)
            if (other != r.chosen) {
                EXPECT_EQ(m.String(static_cast<UINT>(other)), "");
            }
        EXPECT_EQ(m.String(42), "forty-two");
        EXPECT_EQ(m.String(5), r.notThree ? "not three" : "");
    }
}

// Creates the dialog from the script and reads the styles back from the live controls, so the
// parser and the window creation are checked together.
TEST(ResourceScript, ControlsGetTheirStatementsDefaultStylesAndTheirOwn) {
    Module m(R"(
LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL
7 DIALOGEX 0, 0, 100, 50
STYLE DS_SETFONT | WS_CHILD
CAPTION "Probe"
FONT 8, "MS Sans Serif", 0, 0, 0x1
{
    LTEXT "Say ""hi""", 1, 1, 2, 30, 8          /* quotes doubled */
    CONTROL "", 2, "msctls_trackbar32", TBS_VERT | NOT WS_VISIBLE, 4, 5, 6, 7
    PUSHBUTTON "Go", 3, 10, 10, 20, 10, NOT WS_TABSTOP | BS_DEFPUSHBUTTON, WS_EX_STATICEDGE
    COMBOBOX 1000 + 4, 0, 0, 10, 10, CBS_DROPDOWNLIST | 0x0100L
}
)",
             {});
    ASSERT_EQ(m.Error(), "");
    HWND dialog = CreateDialogParamW(m.instance(), MAKEINTRESOURCEW(7), nullptr, nullptr, 0);
    ASSERT_TRUE(dialog);
    WCHAR text[64];
    GetWindowTextW(dialog, text, 64);
    EXPECT_EQ(std::u16string(text), u"Probe");
    GetDlgItemTextW(dialog, 1, text, 64);
    EXPECT_EQ(std::u16string(text), u"Say \"hi\"");

    auto style = [&](int id) {
        return static_cast<DWORD>(GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE));
    };
    // LTEXT names no style of its own, so this is the statement's default set alone.
    EXPECT_EQ(style(1), static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT));
    // CONTROL starts from WS_CHILD and WS_VISIBLE. NOT clears a bit from that default, which
    // leaves WS_CHILD plus the TBS_VERT it names.
    EXPECT_EQ(style(2), static_cast<DWORD>(WS_CHILD | TBS_VERT));
    // NOT WS_TABSTOP takes away the tab stop that PUSHBUTTON has by default, and BS_DEFPUSHBUTTON
    // is added.
    EXPECT_EQ(style(3), static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON));
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, 3), GWL_EXSTYLE), WS_EX_STATICEDGE);
    // The id is the sum 1000 + 4, and the literal 0x0100L is the value of CBS_SORT, with its L
    // suffix accepted.
    EXPECT_EQ(style(1004),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT));
    RECT r;
    GetWindowRect(GetDlgItem(dialog, 2), &r);
    // Control 2 has x 4, y 5, width 6 and height 7, so its right edge is 10 and its bottom 12 in
    // dialog units. MapDialogRect turns these into pixels. The dialog itself is placed at 0, 0, so
    // the result is compared directly with the window rectangle.
    RECT want{4, 5, 10, 12};
    MapDialogRect(dialog, &want);
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.bottom, want.bottom);
    DestroyWindow(dialog);
}

// Each script must give exactly its message, and a lookup afterwards must find nothing, even where
// the script declares an item 1 before or around the bad line.
TEST(ResourceScript, RefusedScriptsNameTheLineAndYieldNoResources) {
    struct Row {
        std::string script;
        std::string error;
    };
    // Nesting beyond any real script is refused before it can exhaust the stack.
    const std::string deepParentheses = "1 DIALOGEX 0,0,1," + std::string(100000, '(') + "1\n";
    // The signs stand on the third line of the script, which is the line the message has to name.
    const std::string deepSigns =
        "STRINGTABLE\nBEGIN\n " + std::string(100000, '-') + "1, \"x\"\nEND\n";
    // ... and so is a condition, also when its depth adds up over macros within macros
    // (each of A and B alone is shallow enough).
    const std::string deepCondition =
        "#define D " + std::string(100000, '!') + "1\n#if D\n#endif\n";
    // B expands to 150 signs followed by A, which adds another 150, so the depth reaches 300
    // although neither macro has more than 150.
    const std::string deepMacros = "#define A " + std::string(150, '!') + "1\n#define B " +
                                   std::string(150, '!') + "A\n#if B\n#endif\n";
    // A missing #endif shows only at the end of the script, so its message carries no line number,
    // unlike the others.
    const Row rows[] = {
        {deepParentheses, "line 1: expression nested too deeply"},
        {deepCondition, "line 2: cannot evaluate #if D"},
        {deepMacros, "line 3: cannot evaluate #if B"},
        {deepSigns, "line 3: expression nested too deeply"},
        {"#if defined(A)\n1 BITMAP \"x.bmp\"\n", "#if without #endif"},
        {"\n#frobnicate\n", "line 2: unknown directive #frobnicate"},
        {"#else\n", "line 1: #else without #if"},
        {"STRINGTABLE\nBEGIN\n 1, \"open\nEND\n", "line 3: unterminated string"},
        {"1 DIALOGEX 0,0,1,1\nSTYLE WS_CHILD | WS_WOBBLY\nBEGIN\nEND\n",
         "line 2: unknown symbol WS_WOBBLY"},
        {"1 DIALOGEX 0,0,1,1\nBEGIN\n  SLIDER 1,2,3,4,5\nEND\n",
         "line 3: unsupported control statement SLIDER"},
        {"1 MENU\nBEGIN\nEND\n", "line 1: unsupported resource type MENU"},
        {"#if defined(_P4) == defined(_P3)\n#error pick one\n#endif\n", "line 2: #error pick one"},
    };
    for (const Row& r : rows) {
        Module m(r.script, {});
        // The failure message shows at most 80 characters, because some of these scripts are
        // 100000 characters long.
        EXPECT_EQ(m.Error(), r.error) << r.script.substr(0, 80);
        EXPECT_EQ(CreateDialogParamW(m.instance(), MAKEINTRESOURCEW(1), nullptr, nullptr, 0),
                  nullptr);
        EXPECT_EQ(m.String(1), "");
    }
}

// The counterpart of the refused nesting above: 150 levels must stay within the limit.
TEST(ResourceScript, ModeratelyNestedExpressionsStillParse) {
    // ~0 is -1 and its negation is 1, so the string gets id 1.
    const std::string id = std::string(150, '(') + "-~0" + std::string(150, ')');  // 1
    Module m("STRINGTABLE\nBEGIN\n " + id + ", \"nested\"\nEND\n", {});
    EXPECT_EQ(m.String(1), "nested") << m.Error();
}

// A macro that names itself several times would expand exponentially: the expansions
// are bounded, and such a script is refused at once instead of hanging.
TEST(ResourceScript, SelfMultiplyingMacrosAreRefusedNotExpandedForever) {
    // Each P turns into three, so unbounded rounds would give 3, 9, 27 and so on.
    Module condition("#define P P != P != P\n#if P\n#endif\n", {});
    EXPECT_NE(condition.Error(), "") << "the condition must not be taken";
    // The same growth in a statement's expression instead of a condition.
    Module expression("#define P (P | P | P)\nSTRINGTABLE\nBEGIN\n P, \"x\"\nEND\n", {});
    EXPECT_NE(expression.Error(), "");
    EXPECT_EQ(expression.String(0), "");
}

// Sums and negations past the integers' range wrap around instead of overflowing (the
// sanitizer build stops on an overflow).
TEST(ResourceScript, ArithmeticWrapsAround) {
    // This is 2^63 - 1. For the second entry, 0 - max - max is -2^64 + 2, which wraps to 2.
    const std::string max = "0x7fffffffffffffff";
    // -(max + 1) is the smallest integer again, plus max plus 2 is 1; 0 - max - max is 2.
    Module m("STRINGTABLE\nBEGIN\n -(" + max + " + 1) + " + max + " + 2, \"wrapped\"\n " + "0 - " +
                 max + " - " + max + " , \"also\"\nEND\n",
             {});
    EXPECT_EQ(m.String(1), "wrapped") << m.Error();
    EXPECT_EQ(m.String(2), "also") << m.Error();
}

TEST(ResourceScript, HandlesThatAreNoResourceRecordsAndUnknownClassesFindNothing) {
    // A zeroed record does not carry ZWIN_RESOURCES_MAGIC, so it must be turned away like a null
    // handle.
    ZWIN_RESOURCES fake{};
    // Starts non-empty, so the check of text[0] shows that a failed load still empties the buffer.
    WCHAR text[8] = {u'x'};
    EXPECT_EQ(LoadStringW(nullptr, 1, text, 8), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(&fake), 1, text, 8), 0);
    EXPECT_FALSE(ZwinResourceError(reinterpret_cast<HINSTANCE>(&fake), nullptr, 0));

    // An unknown window class is no parse error: the script is accepted, and the refusal comes
    // when the dialog is created.
    Module m("1 DIALOG 0,0,10,10\nBEGIN\n CONTROL \"\",5,\"NoSuchClass\",0,0,0,1,1\nEND\n", {});
    ASSERT_EQ(m.Error(), "");
    EXPECT_EQ(CreateDialogParamW(m.instance(), MAKEINTRESOURCEW(1), nullptr, nullptr, 0), nullptr);
    // The script holds no dialog 2.
    EXPECT_EQ(CreateDialogParamW(m.instance(), MAKEINTRESOURCEW(2), nullptr, nullptr, 0), nullptr);
}

}  // namespace
