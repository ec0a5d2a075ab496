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

TEST_F(TableTest, ThingyTextAfterAnEndCodeIsTheNextEntry) {
    // After "/00=" the next entry starts at once: "41=A".
    ASSERT_EQ(mustLoad("/00=41=A\n", "t.tbl"), 1);
    EXPECT_EQ(text(0, 0x41), "A");
    // A code line ending in a lone LF takes the next line as its text.
    CharTable fresh;
    ws.write("lf.tbl", "/00\n41\n42=B\n");
    ASSERT_EQ(fresh.load(ws.path("lf.tbl")).font, 1);
    EXPECT_EQ(fresh.text(0, 0x41), "42=B");
    EXPECT_FALSE(fresh.text(0, 0x42));
}

TEST_F(TableTest, ThingyTwoByteLimit) {
    std::string contents = "/00\n";
    for (int i = 0; i <= Font::kMaxTwoByteCodes; ++i) {
        contents += FormatText("%04X=x\n", 0x8000 + i);
    }
    TableLoadResult r = load(contents, "many.tbl");
    EXPECT_EQ(r.font, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].code, KVERR_UNSUPPORTED);
    EXPECT_EQ(r.messages[0].line, Font::kMaxTwoByteCodes + 2);
    EXPECT_EQ(table.loaded(), 0);
}

} // namespace
