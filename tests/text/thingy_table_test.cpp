#include "table_test_support.h"

#include "messages/run_log.h"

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
