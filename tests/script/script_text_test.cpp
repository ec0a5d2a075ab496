// The dump file's text form and the inserter's line rules, which must
// agree so that a dump reads back as it was written.
#include "script/script_dump.h"
#include "script/script_lines.h"

#include <gtest/gtest.h>

namespace {

// Each line of the text gets its own "; " prefix, and CRLF stands between lines but not after the
// last. Spaces at a line's end are written as underscores, since CleanTextLine strips trailing
// blanks on the way back in. After a semicolon the first space stays as it is: "x;" with two
// spaces gives "x; _".
TEST(DumpCommentLines, TrailingSpacesBecomeVisible) {
    struct Case {
        const char* text;
        const char* lines;
    } cases[] = {
        {"", "; "},           {"Hi \nthere", "; Hi_\r\n; there"},
        {"two  ", "; two__"}, {"a\n   ", "; a\r\n; ___"},
        {"x;", "; x;"},       {"x;  ", "; x; _"},
        {"\n", "; \r\n; "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DumpCommentLines(c.text), c.lines) << c.text;
    }
}

TEST(FormatScriptDump, TableDumpWithFirstPointer) {
    // The 2-byte entry for the text at 18000h holds 8000h, which is 18000h less the table's base
    // of 10000h.
    DumpHeader header{"jp.txt", {0x9000, 0, 0, 2, 1, 0x10000}, 0x18000, 0x8000};
    std::vector<DumpEntry> entries = {{0x18000, "Hi \nthere", 9}, {0x18009, "", 1}};
    // The extent in brackets is decimal and covers both strings: 9 bytes from 18000h and 1 from
    // 18009h make 10. The empty line before each marker is part of the format.
    EXPECT_EQ(FormatScriptDump(header, entries), "load \"jp.txt\"\r\n"
                                                 "firstpointer 8000h\r\n"
                                                 "textaddress 018000h (10)\r\n"
                                                 "pointertable 009000h\r\n"
                                                 "pointersize 2\r\n"
                                                 "pointerfrequency 1\r\n"
                                                 "\r\n[0000] ; 018000h\r\n"
                                                 "; Hi_\r\n; there\r\nM00\r\n"
                                                 "\r\n[0001] ; 018009h\r\n"
                                                 "; \r\nM01\r\n");
}

TEST(FormatScriptDump, HeaderVariants) {
    DumpEntry one{0x1A400, "A", 2};
    // No bits of entry 0 inside the width: no firstpointer line.
    DumpHeader bankRelative{"t.txt", {0x9000, 0, 0, 2, 1, 0x10000}, 0x1A400, 0x10000};
    // A 2-byte entry keeps the low 16 bits, and 10000h has none of them set.
    EXPECT_EQ(FormatScriptDump(bankRelative, {&one, 1}).find("firstpointer"), std::string::npos);
    // A split table with a bank table, and 3-digit firstpointer widths.
    DumpHeader split{"t.txt", {0x9000, 0x9100, 0x9200, 3, 2, 0}, 0x1A400, 0x01A400};
    // The split form names its tables one by one and has no pointersize line.
    EXPECT_EQ(FormatScriptDump(split, {&one, 1}), "load \"t.txt\"\r\n"
                                                  "firstpointer 01A400h\r\n"
                                                  "textaddress 01A400h (2)\r\n"
                                                  "pointertablelow 009000h\r\n"
                                                  "pointertablehigh 009100h\r\n"
                                                  "pointertablebank 009200h\r\n"
                                                  "pointerfrequency 2\r\n"
                                                  "\r\n[0000] ; 01A400h\r\n; A\r\nM00\r\n");
    // The base may be negative: 1A400h + 10h = 1A410h. The firstpointer value has two hex digits
    // per entry byte, so 4 bytes give eight digits, where 2 give four and 3 give six.
    DumpHeader wide{"t.txt", {0x9000, 0, 0, 4, 1, -0x10}, 0x1A400, 0x1A410};
    EXPECT_NE(FormatScriptDump(wide, {&one, 1}).find("firstpointer 0001A410h\r\n"),
              std::string::npos);
    // Without a table: the text address with its extent, nothing else.
    DumpHeader none{"t.txt", {0x1A400, 0, 0, 0, 0, 0}, 0x1A400, 0};
    // The extent is 2 + 3 = 5 bytes. With entry size and frequency zero no pointer lines appear,
    // although the first table field holds an address.
    std::vector<DumpEntry> two = {{0x1A400, "A", 2}, {0x1A402, "BC", 3}};
    EXPECT_EQ(FormatScriptDump(none, two), "load \"t.txt\"\r\n"
                                           "textaddress 01A400h (5)\r\n"
                                           "\r\n[0000] ; 01A400h\r\n; A\r\nM00\r\n"
                                           "\r\n[0001] ; 01A402h\r\n; BC\r\nM01\r\n");
    // A found table with no entries: the text address without an extent.
    EXPECT_EQ(FormatScriptDump(bankRelative, {}), "load \"t.txt\"\r\n"
                                                  "textaddress 01A400h\r\n"
                                                  "pointertable 009000h\r\n"
                                                  "pointersize 2\r\n"
                                                  "pointerfrequency 1\r\n");
}

TEST(FormatScriptDump, MarkerDigitsGrowWithTheCount) {
    // Numbers are hex and count from 0, so 256 strings end at FF and 257 at 100. M numbers have at
    // least two digits, bracketed ones at least four.
    struct Case {
        std::size_t count;
        const char* lastMarker;
    } cases[] = {{256, "\r\nMFF\r\n"}, {257, "\r\nM100\r\n"}, {4097, "\r\nM1000\r\n"}};
    for (const auto& c : cases) {
        std::vector<DumpEntry> entries(c.count, DumpEntry{0x100, "x", 2});
        DumpHeader header{"t.txt", {0x100, 0, 0, 0, 0, 0}, 0x100, 0};
        std::string dump = FormatScriptDump(header, entries);
        std::string tail(c.lastMarker);
        // Guards the subtraction below: a dump shorter than the tail would wrap the unsigned
        // position, and substr would throw.
        ASSERT_GE(dump.size(), tail.size());
        EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << c.count;
        EXPECT_NE(dump.find(c.count > 256 ? "[0100] ; 000100" : "[00FF] ; 000100"),
                  std::string::npos);
    }
}

// The first column decides: a leading space turns a comment or marker into text. A bracket there
// usually means a marker, even an incomplete one, but "[0A]Hello" is text that begins with a byte
// code.
TEST(ScriptLines, Classification) {
    struct Case {
        const char* line;
        ScriptLineKind kind;
    } cases[] = {
        {"; comment", ScriptLineKind::Comment},
        {"[0001] ; 01A4C0", ScriptLineKind::Marker},
        {"[0A0B]", ScriptLineKind::Marker},
        {"[X", ScriptLineKind::Marker},
        {"[", ScriptLineKind::Marker},
        {"[0A]Hello", ScriptLineKind::Text},
        {" [0001]", ScriptLineKind::Text},
        {" ; indented", ScriptLineKind::Text},
        {"", ScriptLineKind::Text},
        {"M00", ScriptLineKind::Text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyScriptLine(c.line), c.kind) << c.line;
    }
}

TEST(ScriptLines, TextLineCleaning) {
    EXPECT_EQ(CleanTextLine("Hello_world ;comment"), "Hello world");
    // An underscore becomes a space only after trailing blanks are stripped; in the other order
    // this space would be lost, and so would the ones DumpCommentLines makes visible.
    EXPECT_EQ(CleanTextLine("ends in_"), "ends in ");
    EXPECT_EQ(CleanTextLine("tabs\t \t"), "tabs");
    // ClassifyScriptLine calls such a line text, so cleaning has to empty it: the part from the
    // semicolon on is cut, then the blank before it.
    EXPECT_EQ(CleanTextLine(" ; indented comment"), "");
    EXPECT_EQ(CleanTextLine("  lead"), "  lead");

    ScriptString s;
    s.addLine(""); // an empty first line adds nothing
    s.addLine("A");
    s.addLine("");
    s.addLine("B");
    // Empty lines count only once more text follows. The one between A and B gives the double line
    // break, while this last one leaves no trace, so the empty line a dump puts before the next
    // marker does not lengthen the string.
    s.addLine("");
    EXPECT_EQ(s.take(), "A\n\nB");
    // take also clears the string, leaving the object ready to collect another.
    EXPECT_TRUE(s.empty());
}

} // namespace
