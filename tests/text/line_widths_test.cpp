// Lines and pages of encoded strings against a text box, and wrapping at
// spaces that keeps control codes whole.
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/line_widths.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Letters 8 pixels wide, 'i' 4, the space 4, the DTE code "th" 12 (a
// code of two characters counts once), a control code with a parameter
// that takes no room, a page code; 'x' has no width.
const char* const kTable = "[00] terminal [01] newline [02] \"<page>\" page width 0\n"
                           "[20] \" \" width 4 [61] \"a\" width 8 [62] \"b\" width 8\n"
                           "[69] \"i\" width 4 [80] \"th\" width 12 [F0] \"<C @>\" width 0\n"
                           "[78] \"x\"\n";

class LineWidths : public ::testing::Test {
  protected:
    void SetUp() override {
        ws.write("t.txt", kTable);
        ASSERT_EQ(table.load(ws.path("t.txt")).font, 1);
    }
    Bytes encode(const std::string& text) { return table.encode(1, text).value_or(Bytes{}); }
    // The faults as text: L<line>=<width> or P<page>=<lines>.
    std::string faults(const std::string& text, text::BoxSize box) {
        std::string out;
        for (const text::BoxFault& f : text::MeasureBox(table, 1, encode(text), box).faults) {
            out += (f.kind == text::BoxFault::Kind::Line ? "L" : "P") + std::to_string(f.number) +
                   "=" + std::to_string(f.measure) + " ";
        }
        return out;
    }

    testing_support::Workspace ws;
    CharTable table;
};

TEST_F(LineWidths, LinesJustInsideAndJustOutsideAndPagesOfNLines) {
    struct Case {
        std::string text;
        text::BoxSize box;
        std::string faults;
    };
    const std::vector<Case> cases = {
        {"abab", {32, 0}, ""},        // 32 pixels in a box of 32
        {"ababi", {32, 0}, "L1=36 "}, // 4 more
        {"th<C 05>ab", {28, 0}, ""},  // 12 + 0 + 16
        {"th<C 05>abi", {28, 0}, "L1=32 "},
        {"ab\nababa\nb", {32, 0}, "L2=40 "},
        {"a\nb\na", {0, 3}, ""},
        {"a\nb\na\nb", {0, 3}, "P1=4 "},
        {"a\nb\n", {0, 2}, ""}, // a line break before the end opens no line
        {"a\nb\na<page>a\nb\na\nb", {0, 3}, "P2=4 "},
        {"aaaaa<page>a", {32, 1}, "L1=40 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(faults(c.text, c.box), c.faults) << c.text;
    }
    const text::BoxMeasure missing = text::MeasureBox(table, 1, encode("abx"), {32, 0});
    EXPECT_EQ(missing.missing, Bytes{0x78});
}

TEST_F(LineWidths, WrappingBreaksAtSpacesKeepsControlCodesAndComesBack) {
    struct Case {
        std::string text;
        std::int32_t width;
        std::string wrapped;
    };
    const std::vector<Case> cases = {
        {"ab ab ab", 40, "ab ab\nab"},               // 16 + 4 + 16 = 36; a third word passes
        {"ab ab", 36, "ab ab"},                      // exactly 36 fits
        {"ab ab", 35, "ab\nab"},                     //
        {"ab <C 01>ab ab", 40, "ab <C 01>ab\nab"},   // the control code stays whole
        {"abababab ab", 32, "abababab\nab"},         // a word wider than the box stays whole
        {"ab ab\nab ab ab", 40, "ab ab\nab ab\nab"}, // every line on its own
    };
    for (const Case& c : cases) {
        const Bytes wrapped = text::WrapToBox(table, 1, encode(c.text), {c.width, 0});
        EXPECT_EQ(wrapped, encode(c.wrapped)) << c.text;
        // Wrapped once, the string fits and wraps to itself.
        EXPECT_EQ(text::WrapToBox(table, 1, wrapped, {c.width, 0}), wrapped) << c.text;
        // The dump of the wrapped bytes inserts back to them.
        EXPECT_EQ(table.encode(1, table.decodeLossless(1, wrapped).value_or("")), wrapped);
    }
    // A code without a width leaves the string as it is.
    EXPECT_EQ(text::WrapToBox(table, 1, encode("ab x ab"), {10, 0}), encode("ab x ab"));
}

TEST_F(LineWidths, WidthsAndPageMarksAreWrittenWithTheTable) {
    const std::string written = FormatTableFile(table, 1).value_or("");
    EXPECT_NE(written.find("[02]   \"<page>\" page width 0\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[80]   \"th\" width 12\r\n"), std::string::npos) << written;
    ws.write("back.txt", written);
    CharTable back;
    ASSERT_EQ(back.load(ws.path("back.txt")).font, 1);
    EXPECT_EQ(back.slot(0).width(0x80), 12);
    EXPECT_EQ(back.slot(0).width(0x78), Font::kNoWidth);
    EXPECT_EQ(back.slot(0).entryFlags[0x02], ENTRY_PAGE);
}

} // namespace
