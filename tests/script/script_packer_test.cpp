/*
 * Checks how ScriptPacker turns a run of strings into one block of text bytes and the pointer
 * tables for it. Strings go in through endString and the last one through finish, gathered into
 * groups of `frequency` strings; with a table, each group gets one pointer, its offset in the
 * block plus the base. A group whose bytes already stand in the block is pointed there instead of
 * being added, the kind of search PlacedRunIndex is tested for. Results are read after finish,
 * which closes the last group.
 */
#include "script/script_packer.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

PackerSettings Unsplit(std::int32_t size, std::int32_t freq = 1, std::uint32_t base = 0,
                       std::int32_t maxBlock = 0x1000) {
    PackerSettings s;
    s.hasTable = true;
    s.entrySize = size;
    s.frequency = freq;
    s.base = base;
    s.maxBlock = maxBlock;
    return s;
}

// Packs the strings, the last one at the end of the script.
void Pack(ScriptPacker& packer, const std::vector<Bytes>& strings) {
    // The last string is kept out of the loop because finish takes it. The list needs at least one
    // string: back() of an empty vector is undefined.
    for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
        packer.endString(strings[i]);
    }
    packer.finish(std::span<const std::uint8_t>(strings.back()));
}

TEST(PlacedRunIndex, SmallestOffsetAnywhereInThePlacedBytes) {
    PlacedRunIndex index;
    EXPECT_EQ(index.find(Bytes{1}), std::nullopt);
    index.append(Bytes{1, 2, 0});
    // These bytes take offsets 3 to 7, so the run 2, 0 now stands at 1, 4 and 6, and find must
    // give the first.
    index.append(Bytes{3, 2, 0, 2, 0});
    EXPECT_EQ(index.find(Bytes{2, 0}), 1u);
    EXPECT_EQ(index.find(Bytes{0, 3}), 2u); // across two strings
    EXPECT_EQ(index.find(Bytes{2, 0, 2, 0}), 4u);
    EXPECT_EQ(index.find(Bytes{3, 3}), std::nullopt);
}

TEST(ScriptPacker, EqualStringsAndTailsShareBytes) {
    ScriptPacker packer(Unsplit(2, 1, 0x8000));
    // "Hello", "Bye", "Hello", "llo", "End" with terminal 00.
    Pack(packer, {{'H', 'e', 'l', 'l', 'o', 0},
                  {'B', 'y', 'e', 0},
                  {'H', 'e', 'l', 'l', 'o', 0},
                  {'l', 'l', 'o', 0},
                  {'E', 'n', 'd', 0}});
    EXPECT_EQ(packer.block(),
              (Bytes{'H', 'e', 'l', 'l', 'o', 0, 'B', 'y', 'e', 0, 'E', 'n', 'd', 0}));
    EXPECT_EQ(packer.used(), 14);
    // "llo" points at 8002h, inside "Hello". The terminal belongs to the bytes compared, so a
    // beginning such as "Hel" with its 00 would not match there.
    EXPECT_EQ(packer.lowTable(),
              (Bytes{0x00, 0x80, 0x06, 0x80, 0x00, 0x80, 0x02, 0x80, 0x0A, 0x80}));
    EXPECT_EQ(packer.strings(), 5);
}

TEST(ScriptPacker, FrequencyTwoPlacesPairs) {
    ScriptPacker packer(Unsplit(2, 2));
    // Pairs (A, B), (C, A), (A, B) and a last Z: the third pair is the first
    // one again; the bytes of the second pair never stood together before.
    Pack(packer, {{'A', 0}, {'B', 0}, {'C', 0}, {'A', 0}, {'A', 0}, {'B', 0}, {'Z', 0}});
    EXPECT_EQ(packer.block(), (Bytes{'A', 0, 'B', 0, 'C', 0, 'A', 0, 'Z', 0}));
    // One entry per pair, not per string: 0, 4, 0 again, then 8 for the Z, which finish places as
    // a group of one.
    EXPECT_EQ(packer.lowTable(), (Bytes{0, 0, 4, 0, 0, 0, 8, 0}));
    EXPECT_EQ(packer.strings(), 7);
}

TEST(ScriptPacker, TheLastGroupReusesBytesLikeEveryOther) {
    ScriptPacker packer(Unsplit(1));
    Pack(packer, {{'A', 'B', 0}, {'B', 0}});
    EXPECT_EQ(packer.block(), (Bytes{'A', 'B', 0}));
    EXPECT_EQ(packer.lowTable(), (Bytes{0, 1}));
}

TEST(ScriptPacker, EntryWidthsAndSplitTables) {
    struct Case {
        PackerSettings settings;
        Bytes low, high, bank;
    };
    PackerSettings split;
    split.hasTable = true;
    split.hasHigh = true;
    split.base = 0x123456;
    split.maxBlock = 100;
    PackerSettings splitBank = split;
    splitBank.hasBank = true;
    PackerSettings lowOnly = split;
    lowOnly.hasHigh = false;
    // "B" lands at offset 2, so the second pointer is 123456h + 2 = 123458h. Entries store the low
    // byte first, and widths too small for the pointer drop its upper bytes.
    const Case cases[] = {
        {Unsplit(1, 1, 0x123456), {0x56, 0x58}, {}, {}},
        {Unsplit(2, 1, 0x123456), {0x56, 0x34, 0x58, 0x34}, {}, {}},
        {Unsplit(3, 1, 0x123456), {0x56, 0x34, 0x12, 0x58, 0x34, 0x12}, {}, {}},
        {Unsplit(4, 1, 0xFF123456), {0x56, 0x34, 0x12, 0xFF, 0x58, 0x34, 0x12, 0xFF}, {}, {}},
        {split, {0x56, 0x58}, {0x34, 0x34}, {}},
        {splitBank, {0x56, 0x58}, {0x34, 0x34}, {0x12, 0x12}},
        {lowOnly, {0x56, 0x58}, {}, {}},
    };
    for (const auto& c : cases) {
        ScriptPacker packer(c.settings);
        Pack(packer, {{'A', 0}, {'B', 0}});
        EXPECT_EQ(packer.lowTable(), c.low);
        EXPECT_EQ(packer.highTable(), c.high);
        EXPECT_EQ(packer.bankTable(), c.bank);
    }
}

TEST(ScriptPacker, ExactFitAndOneByteMore) {
    ScriptPacker fits(Unsplit(2, 1, 0, 6));
    Pack(fits, {{'A', 'B', 0}, {'C', 'D', 0}});
    EXPECT_FALSE(fits.overflowed());
    EXPECT_EQ(fits.used(), 6);

    ScriptPacker over(Unsplit(2, 1, 0, 5));
    Pack(over, {{'A', 'B', 0}, {'C', 'D', 0}});
    EXPECT_TRUE(over.overflowed());
    EXPECT_EQ(over.used(), 6); // the whole space needed

    // Past the room, groups still reuse the bytes placed before them, so
    // the space reported is what a larger room would take.
    ScriptPacker reusing(Unsplit(2, 1, 0, 3));
    // "AB" fills the room of 3; "CD" still gets offset 3, its repeat finds it there, and "E" at 6
    // ends the space at 8.
    Pack(reusing, {{'A', 'B', 0}, {'C', 'D', 0}, {'C', 'D', 0}, {'E', 0}});
    EXPECT_TRUE(reusing.overflowed());
    EXPECT_EQ(reusing.used(), 8);
    EXPECT_EQ(reusing.lowTable(), (Bytes{0, 0, 3, 0, 3, 0, 6, 0}));
}

TEST(ScriptPacker, WithoutTableAllStringsFormOneGroup) {
    PackerSettings s;
    s.maxBlock = 100;
    ScriptPacker packer(s);
    packer.endString(Bytes{'A', 0});
    packer.endString(Bytes{'A', 0});
    packer.finish(std::nullopt); // a last string without text
    // Without pointers there is nothing to share bytes through, so the repeated string stays in
    // the block twice.
    EXPECT_EQ(packer.block(), (Bytes{'A', 0, 'A', 0}));
    EXPECT_TRUE(packer.lowTable().empty());
    // The string without text adds no bytes but is counted.
    EXPECT_EQ(packer.strings(), 3);
}

} // namespace
