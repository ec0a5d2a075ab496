#include "table_test_support.h"

#include "messages/run_log.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

namespace {

using text_testing::TableTest;

TEST_F(TableTest, ThingyEntriesAndMarks) {
    ASSERT_EQ(mustLoad("/00=\r\n*01=\r\n$F0=1\r\n$F1=2\r\n$8150=2\r\n41=A=B\r\n42=a@b\r\n"
                       "8140=\r\n8140=x\r\n=zero?\r\n",
                       "t.tbl"),
              1);
    struct Entry {
        int entry;
        std::string text;
        std::uint8_t flags;
    };
    const std::vector<Entry> entries = {
        {0x00, "zero?", ENTRY_TERMINAL}, // "=zero?" has no digits: code 00, the last text

        {0x01, "", ENTRY_NEWLINE},
        {0xF0, "<F0 @>", ENTRY_PARAM},
        {0xF1, "<F1 @>", ENTRY_PARAM | ENTRY_PARAM2},
        {257, "<8150 @>", ENTRY_PARAM | ENTRY_PARAM2},
        {0x41, "A=B", 0},
        {0x42, "a@b", 0}, // '@' marks nothing in a Thingy table
        {0x81, "<none>", ENTRY_PARAM},
        {258, "", 0}, // no withdrawal: the code given twice takes two entries
        {259, "x", 0},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(text(0, e.entry), e.text) << e.entry;
        EXPECT_EQ(flags(0, e.entry), e.flags) << e.entry;
    }
    EXPECT_EQ(table.slot(0).twoByteIndex[0x8140], 3);
    EXPECT_EQ(table.slot(0).twoByteCount, 4);
}

TEST_F(TableTest, ThingyKeepsTheRuleAndFillsTheNextSlot) {
    ASSERT_EQ(mustLoad("fontrule = 2, multiline [00] terminal"), 1);
    ASSERT_EQ(table.slot(1).rule, RULE_MULTILINE);
    ASSERT_EQ(mustLoad("/00\r\n41=a\r\n", "second.TBL"), 2);
    EXPECT_EQ(table.slot(1).rule, RULE_MULTILINE);
    EXPECT_EQ(text(1, 0x41), "a");
}

// Thingy tables as hex editors write them: end and line-break codes with
// texts, no line break after the last line, blank lines and spaces before
// an entry, lone-CR line ends.
TEST_F(TableTest, ThingyFormsEditorsWrite) {
    struct Case {
        std::string contents;
        std::vector<std::pair<int, std::string>> texts; // entry, text ("<none>": none)
    };
    const std::vector<Case> cases = {
        {"/FF=<END>\r\n*FE=<br>\r\n41=A", {{0xFF, "<END>"}, {0xFE, "<br>"}, {0x41, "A"}}},
        {"41=A\n/00", {{0x00, ""}, {0x41, "A"}}},
        {"\r\n\r\n  /00=\r\n\t41=A\r\n", {{0x00, ""}, {0x41, "A"}}},
        {"\n41=A\n/00=\n", {{0x00, ""}, {0x41, "A"}}},
        // A code without '=' has the empty text, whatever the line end.
        {"/00\n41\n42=B\n", {{0x41, ""}, {0x42, "B"}}},
        {"/00=\r41=A\r42=B", {{0x41, "A"}, {0x42, "B"}}},
        {"/00\r\n20= \r\n", {{0x20, " "}}},
    };
    for (const Case& c : cases) {
        CharTable fresh;
        ws.write("t.tbl", c.contents);
        TableLoadResult r = fresh.load(ws.path("t.tbl"));
        ASSERT_EQ(r.font, 1) << c.contents;
        EXPECT_TRUE(r.messages.empty()) << c.contents;
        for (const auto& [entry, expected] : c.texts) {
            auto t = fresh.text(0, entry);
            EXPECT_EQ(t ? std::string(*t) : "<none>", expected) << c.contents << " " << entry;
        }
    }
    ASSERT_EQ(mustLoad("/FF=<END>\n*FE=<br>\n", "marks.tbl"), 1);
    EXPECT_EQ(flags(0, 0xFF), ENTRY_TERMINAL);
    EXPECT_EQ(flags(0, 0xFE), ENTRY_NEWLINE);
}

TEST_F(TableTest, ThingyErrorsCountLoneCrLines) {
    TableLoadResult r = load("/00\r41=A\r4G=x\r", "t.tbl");
    EXPECT_EQ(r.font, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].code, KVERR_EXPECTED);
    EXPECT_EQ(r.messages[0].line, 3);
    EXPECT_EQ(r.messages[0].column, 2);
}

// A Japanese game's table: thousands of two-byte codes.
TEST_F(TableTest, ThingyKanjiSizedTable) {
    std::string contents = "/00\n";
    for (int i = 0; i < 3000; ++i) {
        contents += FormatText("%04X=k%d\n", 0x8140 + i, i);
    }
    ASSERT_EQ(mustLoad(contents, "kanji.tbl"), 1);
    EXPECT_EQ(table.slot(0).twoByteCount, 3001);
    EXPECT_EQ(text(0, 256 + 3000), "k2999");
    const std::vector<std::uint8_t> bytes = {0x8C, 0xF7, 0x81, 0x40, 0x00};
    EXPECT_EQ(table.decode(1, bytes), "k2999k0");
    EXPECT_EQ(table.encode(1, "k2999k0"), bytes);
}

} // namespace

namespace {

// Control codes as shared Thingy tables write them, and the own table
// format's equivalents: the text each gives, how a string with the code
// decodes, and that the text encodes back to the same bytes.
TEST(ThingyControlCodes, FormsTheirTextsAndTheirRoundTrip) {
    struct Case {
        std::string line;                 // the table line(s) after /00 and 41=A
        std::string name;                 // t.tbl or t.txt
        std::string text;                 // the text of code F0
        std::vector<std::uint8_t> string; // a string with the code, its terminal at the end
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"$F0=1", "t.tbl", "<F0 @>", {0xF0, 0x1E, 0x41, 0x00}, "<F0 1E>A"},
        {"$F0=2", "t.tbl", "<F0 @>", {0xF0, 0x1E, 0x2F, 0x00}, "<F0 1E 2F>"},
        {"$F0=3", "t.tbl", "<F0 @>", {0xF0, 1, 2, 3, 0x41, 0x00}, "<F0 01 02 03>A"},
        {"$F0=<Color>,1", "t.tbl", "<Color>", {0xF0, 0x41, 0x41, 0x00}, "<Color>[41]A"},
        {"$F0=<Color>,2", "t.tbl", "<Color>", {0xF0, 0x00, 0x05, 0x00}, "<Color>[00][05]"},
        {"$F0=<Clear>,0", "t.tbl", "<Clear>", {0xF0, 0x41, 0x00}, "<Clear>A"},
        {"$F0=<Wait>,%D", "t.tbl", "<Wait @>", {0xF0, 0xFF, 0x00}, "<Wait 255>"},
        {"$F0=<Pos>,%X,%d,%B",
         "t.tbl",
         "<Pos @>",
         {0xF0, 0x0A, 0x0A, 0x0A, 0x00},
         "<Pos 0A 10 00001010>"},
        {"$F0=Go,%D", "t.tbl", "Go @", {0xF0, 0x07, 0x41, 0x00}, "Go 7A"},
        // A label may hold a comma: the list is what follows the first
        // comma that a list follows.
        {"$F0=<a,b>,1", "t.tbl", "<a,b>", {0xF0, 0x01, 0x00}, "<a,b>[01]"},
        // The own format: byte as often as there are parameter bytes,
        // decimal and binary for the form of the last one.
        {"[F0] \"<F0 @>\" byte byte", "t.txt", "<F0 @>", {0xF0, 1, 2, 3, 0x00}, "<F0 01 02 03>"},
        {"[F0] \"<Pos @>\" byte decimal byte binary",
         "t.txt",
         "<Pos @>",
         {0xF0, 0x0A, 0x0A, 0x0A, 0x00},
         "<Pos 0A 10 00001010>"},
        {"[F0] \"<W>\" decimal", "t.txt", "<W>", {0xF0, 0x0A, 0x00}, "<W>[0A]"},
    };
    for (const Case& c : cases) {
        testing_support::Workspace ws;
        const bool thingy = c.name == "t.tbl";
        ws.write(c.name, thingy ? "/00\n41=A\n" + c.line + "\n"
                                : "[00] terminal [41] \"A\"\n" + c.line + "\n");
        CharTable table;
        TableLoadResult r = table.load(ws.path(c.name));
        ASSERT_EQ(r.font, 1) << c.line;
        auto t = table.text(0, 0xF0);
        EXPECT_EQ(t ? std::string(*t) : "<none>", c.text) << c.line;
        EXPECT_EQ(table.decode(1, c.string), c.decoded) << c.line;
        EXPECT_EQ(table.lastLength(), static_cast<int>(c.string.size())) << c.line;
        EXPECT_EQ(table.encode(1, c.decoded), c.string) << c.line;
        EXPECT_EQ(table.decodeLossless(1, c.string), c.decoded) << c.line;
        // The table written in the own format reads back to the same codes.
        ws.write("back.txt", FormatTableFile(table, 1).value_or(""));
        CharTable back;
        ASSERT_EQ(back.load(ws.path("back.txt")).font, 1) << c.line;
        EXPECT_EQ(back.decode(1, c.string), c.decoded) << c.line;
        EXPECT_EQ(back.encode(1, c.decoded), c.string) << c.line;
    }
}

TEST(ThingyControlCodes, ParameterTextsThatDoNotFitAreNotEncoded) {
    testing_support::Workspace ws;
    ws.write("t.tbl", "/00\n$F0=<W>,%D,%B\n");
    CharTable table;
    ASSERT_EQ(table.load(ws.path("t.tbl")).font, 1);
    // 256 is past a byte; 2 is no binary digit; the second parameter is
    // missing.
    for (const char* text : {"<W 256 1>", "<W 1 2>", "<W 1>", "<W 1 101"}) {
        EXPECT_FALSE(table.encode(1, text)) << text;
    }
    EXPECT_EQ(table.encode(1, "<W 25  101>"), (std::vector<std::uint8_t>{0xF0, 25, 5, 0}));
}

} // namespace

namespace {

// A game that switches to a kanji table until a code the kanji table
// lacks, and to a kana table for two codes.
const char* const kSwitchingTable = "@MAIN\n/00\n41=A\n42=B\n!F8=KANJI,0\n!F9=KANA,2\n"
                                    "@KANJI\n8140=\xE6\xBC\xA2\n8141=\xE5\xAD\x97\n!FA=MAIN,1\n"
                                    "@KANA\n41=a\n42=b\n";

TEST(ThingyTableSwitching, CodesAreReadInTheTableSwitchedTo) {
    testing_support::Workspace ws;
    ws.write("t.tbl", kSwitchingTable);
    CharTable table;
    TableLoadResult r = table.load(ws.path("t.tbl"));
    ASSERT_EQ(r.font, 1);
    ASSERT_TRUE(r.messages.empty());
    EXPECT_EQ(table.slot(0).id, "MAIN");
    ASSERT_EQ(table.slot(0).tables.size(), 2u);
    struct Case {
        std::vector<std::uint8_t> string;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0xF8, 0x81, 0x40, 0x81, 0x41, 0x41, 0x00},
         "[F8]\xE6\xBC\xA2\xE5\xAD\x97"
         "A"},
        {{0xF9, 0x41, 0x42, 0x41, 0x00}, "[F9]abA"},
        // A switch inside the switched-to table: one code of the first
        // table, then the kanji table again.
        {{0xF8, 0x81, 0x40, 0xFA, 0x42, 0x81, 0x41, 0x00}, "[F8]\xE6\xBC\xA2[FA]B\xE5\xAD\x97"},
        // The kana table for two codes: the byte after is the first table's.
        {{0x41, 0xF9, 0x42, 0x41, 0x42, 0x00}, "A[F9]baB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.decode(1, c.string), c.text);
        EXPECT_EQ(table.lastLength(), static_cast<int>(c.string.size()));
        EXPECT_EQ(table.encode(1, c.text), c.string) << c.text;
        EXPECT_EQ(table.decodeLossless(1, c.string), c.text);
    }
    // Text the first table has no code for is not encoded there.
    EXPECT_FALSE(table.encode(1, "a"));

    // Written in the table file format, the tables and switches come back.
    const std::string written = FormatTableFile(table, 1).value_or("");
    EXPECT_NE(written.find("table \"MAIN\"\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[F8]   switch \"KANJI\" 0\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\ntable \"KANA\"\r\n"), std::string::npos) << written;
    ws.write("back.txt", written);
    CharTable back;
    ASSERT_EQ(back.load(ws.path("back.txt")).font, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(back.decode(1, c.string), c.text);
        EXPECT_EQ(back.encode(1, c.text), c.string) << c.text;
    }
}

TEST(TableFileSwitching, TablesAndSwitchesInTheTableFileFormat) {
    testing_support::Workspace ws;
    ws.write("t.txt", "[00] terminal [41] \"A\" [F8] switch K 1 [F9] switch \"K\" 0\n"
                      "table K [41] \"a\" [8140] \"k\"\n");
    CharTable table;
    ASSERT_EQ(table.load(ws.path("t.txt")).font, 1);
    const std::vector<std::uint8_t> string = {0xF8, 0x41, 0x41, 0xF9, 0x81, 0x40, 0x41, 0x00};
    EXPECT_EQ(table.decode(1, string), "[F8]aA[F9]ka");
    EXPECT_EQ(table.encode(1, "[F8]aA[F9]ka"), string);
    struct Case {
        std::string contents;
        std::string message; // code and data0
    };
    const std::vector<Case> cases = {
        {"[00] terminal [F8] switch K 0", "-1300 K"},
        {"table A [00] terminal table A", "-1301 A"},
        {"[00] terminal [F8] switch K x table K", "-250 number"},
        {"[00] terminal [8140] switch K 0 table K", "-302 switch"},
        {"[00] terminal table K [41] {a}", "-102 fonts"},
    };
    for (const Case& c : cases) {
        ws.write("bad.txt", c.contents);
        CharTable bad;
        TableLoadResult r = bad.load(ws.path("bad.txt"));
        EXPECT_EQ(r.font, 0) << c.contents;
        ASSERT_FALSE(r.messages.empty()) << c.contents;
        EXPECT_EQ(FormatText("%d ", r.messages.back().code) + r.messages.back().data0, c.message)
            << c.contents;
    }
}

TEST(ThingyTableSwitching, TablesNamedWrongly) {
    struct Case {
        std::string contents;
        std::string message; // code, line, column, data0
    };
    const std::vector<Case> cases = {
        {"/00\n!F8=KANJI,0\n", "-1300 2,5 KANJI"},
        {"@A\n/00\n@A\n41=x\n", "-1301 3,1 A"},
        {"/00\n!F8=KANJI\n", "-250 2,10 comma"},
        {"/00\n!F8=KANJI,x\n@KANJI\n", "-250 2,11 number"},
        {"/00\n!8140=KANJI,0\n@KANJI\n", "-302 2,1 !8140"},
        {"/00\n@\n41=x\n", "-250 2,2 name"},
    };
    for (const Case& c : cases) {
        testing_support::Workspace ws;
        ws.write("t.tbl", c.contents);
        CharTable table;
        TableLoadResult r = table.load(ws.path("t.tbl"));
        EXPECT_EQ(r.font, 0) << c.contents;
        ASSERT_EQ(r.messages.size(), 1u) << c.contents;
        const TableMessage& m = r.messages[0];
        EXPECT_EQ(FormatText("%d %d,%d ", m.code, m.line, m.column) + m.data0, c.message)
            << c.contents;
    }
}

} // namespace

namespace {

// A load that fails leaves the slot free; the next load into it starts
// with no tables of its own.
TEST(ThingyTableSwitching, AFailedLoadLeavesNoTablesBehind) {
    testing_support::Workspace ws;
    ws.write("bad.tbl", "/00\n@K\n41=a\n!F8=NONE,0\n");
    ws.write("good.tbl", "/00\n!F8=K,1\n@K\n41=a\n");
    CharTable table;
    EXPECT_EQ(table.load(ws.path("bad.tbl")).font, 0);
    TableLoadResult r = table.load(ws.path("good.tbl"));
    ASSERT_EQ(r.font, 1);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(table.slot(0).tables.size(), 1u);
    EXPECT_EQ(table.decode(1, std::vector<std::uint8_t>{0xF8, 0x41, 0x00}), "[F8]a");
}

} // namespace
