// The small helpers every subsystem shares: each against a table of the
// cases where a re-spelled copy would most likely differ.
#include "common/ascii.h"
#include "common/decimal.h"
#include "common/file_names.h"
#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(Ascii, CaseBlindComparisonFoldsLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of CompareIgnoringCase
    };
    // Several pairs lie just 20h apart, as a letter's two cases do, without being ASCII letters: [
    // is 5Bh and { is 7Bh, C9h pairs with E9h. A fold that masks that bit blindly would call them
    // equal. The row with FFh against 01h needs bytes compared as unsigned, since a signed FFh is
    // -1 and would sort first.
    const Case cases[] = {
        {"SNES", "snes", 0},  {"Snes2", "SNES2", 0}, {"gb", "GB1", -1},
        {"nes1", "NES", 1},   {"", "", 0},           {"[", "{", -1},
        {"\xC9", "\xE9", -1}, {"a\xFF", "A\x01", 1}, {"@", "`", -1},
    };
    for (const Case& c : cases) {
        const int order = CompareIgnoringCase(c.a, c.b);
        // Only the sign counts: 5 gives 1 - 0 = 1 and -5 gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(StartsWithIgnoringCase(".Patch 10h", ".PATCH"));
    EXPECT_FALSE(StartsWithIgnoringCase(".PAT", ".PATCH"));
    EXPECT_TRUE(IsBlank(' ') && IsBlank('\t'));
    EXPECT_FALSE(IsBlank('\r') || IsBlank('\n') || IsBlank('\0'));
}

TEST(FileNames, TheExtensionIsInTheLastComponentOnly) {
    struct Case {
        const char* path;
        std::size_t nameStart;
        std::optional<std::size_t> dot;
    };
    // Offsets count from the start of the whole path, and either slash separates. In the fourth
    // row the name starts at 6, after the backslash, and its last dot is at 9.
    const Case cases[] = {
        {"game.smc", 0, 4},
        {"dir.v2/game", 7, std::nullopt},
        {"dir.v2\\game", 7, std::nullopt},
        {"a/b.c\\d.e.f", 6, 9},
        {"game.", 0, 4},
        {".hidden", 0, 0},
        {"dir/", 4, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameStart(c.path), c.nameStart) << c.path;
        EXPECT_EQ(LastExtensionDot(c.path), c.dot) << c.path;
    }
    EXPECT_EQ(LastExtension("a/b.tar.IPS"), "IPS");
    EXPECT_EQ(LastExtension("a.b/c"), "");
}

TEST(LittleEndian, BytesReadLowFirstAndUnsigned) {
    const std::array<std::uint8_t, 4> bytes = {0x78, 0x56, 0x34, 0xFE};
    EXPECT_EQ(ReadLittle16(bytes.data()), 0x5678u);
    EXPECT_EQ(ReadLittle32(bytes.data()), 0xFE345678u);
    // With FEh cut off, 78h + 56h * 100h + 34h * 10000h = 345678h.
    EXPECT_EQ(ReadLittleEndian(std::span(bytes).first(3)), 0x345678u);
    EXPECT_EQ(ReadLittleEndian(std::span(bytes).first(1)), 0x78u);
    EXPECT_EQ(ReadLittleEndian({}), 0u);
}

TEST(Decimal, ReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
    // Values one past either limit must stick at the limit, not wrap.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSaturatingDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}

} // namespace
