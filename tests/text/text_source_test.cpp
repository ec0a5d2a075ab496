/*
 * Checks how a text file is turned into tokens and lines, using a small automaton built here. Each
 * test writes a file to a workspace, opens it in a TextSource and compares token codes, texts and
 * positions, or reads by character and by line. A source needs both an open file and an automaton
 * before it yields tokens; lacking either, it reports the end. Further tests cover default
 * extensions, the stack of files behind includes, and the substring and hex helpers.
 */
#include "text/text_source.h"

#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small language: "a" (1), "abc" (3), digits (4), a quoted text that may
// span lines (5), any other lower-case letter (6) and a bracketed code (7). The "a" transition
// is listed before the letter class, so "a" takes it.
const TokenAutomaton& SmallAutomaton() {
    // Built once and kept for the life of the process, because each source is handed a pointer to
    // it.
    static const TokenAutomaton automaton = [] {
        // State 0 is the start and exists without an addState call. A state added without a code
        // accepts nothing: stopping there falls back to the last accepting state passed, if there
        // was one.
        AutomatonBuilder b;
        int a = b.addState(1);
        // No code here, so "ab" without a following "c" gives just the "a".
        int ab = b.addState();
        int abc = b.addState(3);
        int digits = b.addState(4);
        int quoteOpen = b.addState();
        int quoteClosed = b.addState(5);
        int letter = b.addState(6);
        b.addTransition(0, a, CharSet::Of("a"));
        b.addTransition(a, ab, CharSet::Of("b"));
        b.addTransition(ab, abc, CharSet::Of("c"));
        b.addTransition(0, digits, CharSet::Range('0', '9'));
        b.addTransition(digits, digits, CharSet::Range('0', '9'));
        b.addTransition(0, quoteOpen, CharSet::Of("\""));
        // Everything but the quote includes CR and LF, which is what lets a quoted text run over
        // several lines.
        b.addTransition(quoteOpen, quoteOpen, CharSet::AllBut("\""));
        b.addTransition(quoteOpen, quoteClosed, CharSet::Of("\""));
        b.addTransition(0, letter, CharSet::Range('a', 'z'));
        int open = b.addState();
        int hex = b.addState();
        int code = b.addState(7);
        b.addTransition(0, open, CharSet::Of("["));
        b.addTransition(open, hex, CharSet::Of("0123456789ABCDEFabcdef"));
        // At least one hex digit is needed before the "]", and more may follow. Neither state on
        // the way accepts, so an unfinished code is no token of its own.
        b.addTransition(hex, hex, CharSet::Of("0123456789ABCDEFabcdef"));
        b.addTransition(hex, code, CharSet::Of("]"));
        return b.build();
    }();
    return automaton;
}

// The defaulted comparison lets whole token lists be compared at once, position included.
struct Token {
    std::int32_t code;
    std::string text;
    int line;
    int column;
    bool operator==(const Token&) const = default;
};

// Lets GoogleTest print a readable token when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << "{" << t.code << ",'" << t.text << "'," << t.line << "," << t.column << "}";
}

class TextSourceTest : public ::testing::Test {
  protected:
    // Opens `text` as a file in the workspace with the small automaton.
    void openText(const std::string& text) {
        // The empty extension leaves the name as it is. A failed ASSERT here leaves just this
        // helper, not the calling test.
        ws.write("in.txt", text);
        ASSERT_TRUE(source.open(ws.path("in.txt"), ""));
        source.setAutomaton(&SmallAutomaton());
    }
    // Text, line and column describe the token taken last, so they are read straight after each
    // nextToken. The count has to include the end token where a test expects one.
    std::vector<Token> tokens(int count) {
        std::vector<Token> out;
        for (int i = 0; i < count; ++i) {
            std::int32_t code = source.nextToken();
            out.push_back({code, source.tokenText(), source.tokenLine(), source.tokenColumn()});
        }
        return out;
    }
    testing_support::Workspace ws;
    TextSource source;
};

TEST_F(TextSourceTest, LongestAcceptedTokenAndFirstMatchingTransition) {
    openText("abc a z 123");
    // "abc" beats the shorter "a", and the lone "a" gets code 1 rather than the letter code 6.
    // Spaces are skipped though the automaton has no transition for them. The end is reported at
    // column 12, just past "123".
    EXPECT_EQ(tokens(5), (std::vector<Token>{{3, "abc", 1, 1},
                                             {1, "a", 1, 5},
                                             {6, "z", 1, 7},
                                             {4, "123", 1, 9},
                                             {TOKEN_END, "", 1, 12}}));
}

TEST_F(TextSourceTest, WalkingPastTheAcceptedTokenShiftsTheColumn) {
    // "ab" then 'x': the scan walks two characters, accepts "a" only.
    // The reported column is one more than the token's first column.
    openText("abx");
    // The scan resumes right after the accepted "a", so "b" is read again as a letter at its true
    // column 2, the same column the "a" reports.
    EXPECT_EQ(tokens(3), (std::vector<Token>{{1, "a", 1, 2}, {6, "b", 1, 2}, {6, "x", 1, 3}}));
}

TEST_F(TextSourceTest, UnrecognisedCharacterIsTakenAlone) {
    // Nothing walked: the column is one less than the character's. A
    // failed code walks "[4" and reports the '[' one further on.
    openText("  !a [4x");
    // The expected columns equal the column where the walk stopped minus the token's length. For
    // "!" the walk stops at 3, giving 2; for "[" it stops at the "x" in column 8, giving 7.
    EXPECT_EQ(tokens(5), (std::vector<Token>{{TOKEN_NONE, "!", 1, 2},
                                             {1, "a", 1, 4},
                                             {TOKEN_NONE, "[", 1, 7},
                                             {4, "4", 1, 7},
                                             {6, "x", 1, 8}}));
}

TEST_F(TextSourceTest, LeadingSpacesGiveTheTokensColumn) {
    openText("  [41]");
    EXPECT_EQ(source.nextToken(), 7);
    EXPECT_EQ(source.tokenText(), "[41]");
    // The walk ends exactly where the token does, so the column is the true one after two spaces.
    EXPECT_EQ(source.tokenColumn(), 3);
}

// CR LF, LF and a lone CR each end a line.
TEST_F(TextSourceTest, CrLfLfAndLoneCrCountLinesAlike) {
    openText("a\r\nz\nabc\r7\r\n\r\n9");
    EXPECT_EQ(tokens(6), (std::vector<Token>{{1, "a", 1, 1},
                                             {6, "z", 2, 1},
                                             {3, "abc", 3, 1},
                                             {4, "7", 4, 1},
                                             {4, "9", 6, 1},
                                             {TOKEN_END, "", 6, 2}}));
}

TEST_F(TextSourceTest, TokenSpanningACrLfKeepsBothBytes) {
    openText("\"x\r\ny\" a");
    EXPECT_EQ(tokens(2), (std::vector<Token>{{5, "\"x\r\ny\"", 1, 0}, {1, "a", 2, 4}}));
}

TEST_F(TextSourceTest, PeekDoesNotTakeTheToken) {
    openText("  123 a");
    // Peeking twice gives the same token, and nextToken still returns it afterwards.
    EXPECT_EQ(source.peekToken(), 4);
    EXPECT_EQ(source.peekToken(), 4);
    EXPECT_EQ(source.nextToken(), 4);
    EXPECT_EQ(source.tokenText(), "123");
    EXPECT_EQ(source.nextToken(), 1);
}

TEST_F(TextSourceTest, EndOfTextKeepsReturningEnd) {
    openText("a ");
    EXPECT_EQ(source.nextToken(), 1);
    for (int i = 0; i < 3; ++i) {
        // Asking again at the end is harmless: the code, the empty text and atEnd stay the same.
        EXPECT_EQ(source.nextToken(), TOKEN_END);
        EXPECT_EQ(source.tokenText(), "");
        EXPECT_TRUE(source.atEnd());
    }
}

TEST_F(TextSourceTest, LinesWithoutFinalLineBreak) {
    openText("first line\r\nsecond\nlast");
    EXPECT_EQ(source.currentLine(), "first line");
    source.readChar();
    source.readChar();
    // currentLine always copies from the start of the line.
    EXPECT_EQ(source.currentLine(), "first line");
    // Skipping from the middle of a line goes to the start of the next one.
    source.skipLine();
    EXPECT_EQ(source.line(), 2);
    EXPECT_EQ(source.currentLine(), "second");
    source.skipLine();
    EXPECT_EQ(source.currentLine(), "last");
    // No token has been taken in this test, yet tokenLine already gives the line reached.
    EXPECT_EQ(source.tokenLine(), 3);
    EXPECT_FALSE(source.atEnd());
    // The last line has no line break, so skipping it reaches the end without counting a new line:
    // line stays 3.
    source.skipLine();
    EXPECT_TRUE(source.atEnd());
    EXPECT_EQ(source.readChar(), 0);
    EXPECT_EQ(source.line(), 3);
}

TEST_F(TextSourceTest, ReadCharTurnsCrLfAndLoneCrIntoOneLineBreak) {
    openText("a\r\rb\r\nc");
    std::string seen;
    // readChar gives 0 at the end of the text, which stops the loop.
    for (int c = source.readChar(); c != 0; c = source.readChar()) {
        seen.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(seen, "a\n\nb\nc");
    // Three line breaks were read, one for each lone CR and one for the CR LF, so the line is 4.
    // The column is the one after "c".
    EXPECT_EQ(source.line(), 4);
    EXPECT_EQ(source.column(), 2);
}

TEST(TextSourceWithoutSetup, NoAutomatonOrNoFileGivesEnd) {
    TextSource source;
    // Neither an automaton nor a file is set yet; below, the automaton alone still gives the end.
    EXPECT_EQ(source.peekToken(), TOKEN_END);
    EXPECT_TRUE(source.atEnd());
    source.setAutomaton(&SmallAutomaton());
    EXPECT_EQ(source.nextToken(), TOKEN_END);
    // With nothing pushed, popFile returns false and the source can still be asked for tokens.
    EXPECT_FALSE(source.popFile());
    EXPECT_EQ(source.nextToken(), TOKEN_END);
    EXPECT_EQ(source.fileName(), "");
    EXPECT_EQ(source.tokenColumn(), 0);
    EXPECT_EQ(source.readChar(), 0);
}

TEST(TextSourceOpen, DefaultExtensionAndMessageName) {
    testing_support::Workspace ws;
    ws.write("script.txt", "s");
    ws.makeDirectory("a.b");
    ws.write("a.b/c.txt", "c");
    ws.write("x.tbl", "x");
    struct Case {
        std::string name;
        std::string extension;
        bool opens;
        std::string messageName;
    };
    // The extension is added when the last part of the path has no dot. An opened file is named in
    // messages without its folder, a failed one by the full path that was tried, added extension
    // included.
    const std::vector<Case> cases = {
        {ws.path("script"), "txt", true, "script.txt"},
        {ws.path("script.txt"), "txt", true, "script.txt"},
        {ws.path("a.b/c"), "txt", true, "c.txt"}, // the dot belongs to a directory
        {ws.path("x.tbl"), "txt", true, "x.tbl"},
        {ws.path("script"), "", false, ws.path("script")},
        {ws.path("missing"), "txt", false, ws.path("missing.txt")},
    };
    for (const Case& c : cases) {
        // A new source for each case, so that no name is left over from the case before.
        TextSource source;
        EXPECT_EQ(source.open(c.name, c.extension), c.opens) << c.name;
        EXPECT_EQ(source.fileName(), c.messageName) << c.name;
    }
}

TEST(TextSourceOpen, IncludedFileKeepsTheIncludersPosition) {
    testing_support::Workspace ws;
    ws.write("outer.txt", "outer one\nouter two\n");
    ws.write("inner.txt", "inner\n");
    TextSource source;
    ASSERT_TRUE(source.open(ws.path("outer"), "txt"));
    // Moves off the first line, so that the position restored later differs from the start of the
    // file.
    source.skipLine();
    // The push has to come before the open, since open replaces the current file.
    source.pushFile();
    ASSERT_TRUE(source.open(ws.path("inner"), "txt"));
    EXPECT_EQ(source.fileName(), "inner.txt");
    EXPECT_EQ(source.currentLine(), "inner");
    source.skipLine();
    // The end of the included file does not return to the outer one by itself; the caller has to
    // pop.
    EXPECT_TRUE(source.atEnd());
    EXPECT_TRUE(source.popFile());
    EXPECT_EQ(source.fileName(), "outer.txt");
    EXPECT_EQ(source.currentLine(), "outer two");
    // One push allows one pop, so the outermost file cannot be popped.
    EXPECT_FALSE(source.popFile());
}

TEST(TextHelpers, Substring) {
    struct Case {
        std::string text;
        int start;
        int length;
        std::string expected;
    };
    // A negative start counts from the end: -3 in "hello" is the first "l". From start 1, length
    // -1 leaves off the last character, which strips a pair of quotes; from start -2 it reaches
    // the end. Lengths past the end are cut, and a start past it gives an empty text.
    const std::vector<Case> cases = {
        {"\"abc\"", 1, -1, "abc"}, {"\"\"", 1, -1, ""},    {"hello", 1, 3, "ell"},
        {"hello", -3, 2, "ll"},    {"hello", 3, 10, "lo"}, {"hello", 9, 2, ""},
        {"hello", -2, -1, "lo"},   {"x", 1, -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Substring(c.text, c.start, c.length), c.expected)
            << c.text << " " << c.start << " " << c.length;
    }
}

TEST(TextHelpers, HexToInt) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    // An "h" in either case ends the number, so "12H34" is 0x12, while "G" counts as a digit of
    // value 0, making "1G" 0x10. Longer numbers keep their low 32 bits, and the result is signed,
    // so "FFFFFFFF" is -1.
    const std::vector<Case> cases = {
        {"0x1F", 31},     {"1Fh", 31}, {"1G", 16},      {"ff", 255},
        {"", 0},          {"0X1", 1},  {"12H34", 0x12}, {"123456789", 0x23456789},
        {"FFFFFFFF", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
    }
}

} // namespace
