#include "fake_image.h"

#include "script/pointer_search.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// `n` strings of varying lengths from `address`, followed by 1 KiB of
// zero bytes (each an empty string, as in an image's unused space);
// returns the strings' starts.
std::vector<std::int32_t> PutText(FakeImage& image, std::int32_t address, int n, int extra = 0) {
    std::vector<std::int32_t> starts;
    for (int i = 0; i < n; ++i) {
        starts.push_back(address);
        address = image.putString(address, std::string(std::size_t(3 + (i * 7) % 11 + extra), 'a'));
    }
    std::fill_n(image.bytes.begin() + address, 1024, 0x00);
    return starts;
}

struct SearchRun {
    std::optional<FoundTable> found;
    int passes = 0;
};

SearchRun Search(FakeImage& image, std::int32_t textAddress) {
    SearchRun run;
    run.found = SearchPointerTable(image, textAddress, [&run] { ++run.passes; });
    return run;
}

TEST(FindPointerTable, TwoByteTableIsFoundInTheSixthPass) {
    FakeImage image(0x20000);
    auto starts = PutText(image, 0x4000, 20);
    // Entries hold the addresses + 8000h (first = -8000h); the first entry
    // points at the given string itself.
    for (int k = 0; k < 20; ++k) {
        image.putValue(0x9000 + 2 * k, std::uint32_t(starts[std::size_t(k)] + 0x8000), 2);
    }
    SearchRun run = Search(image, starts[0]);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.passes, 6);
    EXPECT_EQ(run.found->size, 2);
    EXPECT_EQ(run.found->freq, 1);
    EXPECT_EQ(run.found->low, 0x9002); // matched from the second entry on
    EXPECT_EQ(run.found->first, -0x8000);

    PointerTable table{run.found->low, 0, 0, 2, 1, run.found->first};
    EXPECT_EQ(AdjustTable(image, table), 20);
    EXPECT_EQ(table.low, 0x9000);
}

TEST(FindPointerTable, ThreeByteTableWithFrequencyTwo) {
    FakeImage image(0x20000);
    auto starts = PutText(image, 0x12000, 40);
    // One pointer per pair of strings, to the odd strings 1, 3, 5, ...: the
    // given address is string 0, so the pairs start at string j = 0 of the
    // text after it.
    for (int k = 0; k < 19; ++k) {
        image.putValue(0x500 + 3 * k, std::uint32_t(starts[std::size_t(2 * k + 1)]), 3);
    }
    SearchRun run = Search(image, starts[0]);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.passes, 2);
    EXPECT_EQ(run.found->size, 3);
    EXPECT_EQ(run.found->freq, 2);
    EXPECT_EQ(run.found->low, 0x500);
    EXPECT_EQ(run.found->first, 0);
}

TEST(FindPointerTable, SearchPassPicksTheFirstPositionAndJ) {
    // Offsets of 32 strings, each 5 bytes long; frequency 2 looks at every
    // second one, from j = 0 or j = 1.
    std::vector<std::int32_t> off;
    for (int k = 0; k < 32; ++k) {
        off.push_back(k * 5 + (k * k) % 7);
    }
    std::vector<std::uint8_t> image(0x400, 0xEE);
    auto put = [&image](std::size_t at, std::uint32_t v) {
        image[at] = std::uint8_t(v);
        image[at + 1] = std::uint8_t(v >> 8);
    };
    for (int t = 0; t < 16; ++t) {
        put(0x300 + 2 * std::size_t(t), std::uint32_t(0x1000 + off[std::size_t(1 + 2 * t)]));
        put(0x100 + 2 * std::size_t(t), std::uint32_t(0x2000 + off[std::size_t(2 * t)]));
    }
    EXPECT_EQ(SearchPointerPass(image, 2, 2, off), (PassMatch{0x100, 0}));
    std::fill(image.begin() + 0x100, image.begin() + 0x120, 0xEE);
    EXPECT_EQ(SearchPointerPass(image, 2, 2, off), (PassMatch{0x300, 1}));
    EXPECT_EQ(SearchPointerPass(image, 3, 2, off), std::nullopt);
    // Too few offsets for the frequency: nothing is compared.
    EXPECT_EQ(SearchPointerPass(image, 2, 4, off), std::nullopt);
}

TEST(FindPointerTable, AFrequencyWhoseStringsLeaveTheWindowIsSkipped) {
    // Strings of 600 bytes: frequency 1 needs 16 of them (string 15 begins
    // 9015 bytes after the text start), frequency 2 needs 32, of which
    // string 31 would begin 18631 bytes on. The frequencies from 2 up find
    // nothing, and the 2-byte table is found in the sixth pass. All the
    // strings have one length, so the first entry is taken to point at the
    // given string rather than at the one after it.
    FakeImage image(0x20000);
    std::vector<std::int32_t> starts;
    for (int i = 0; i < 40; ++i) {
        starts.push_back(0x1000 + 601 * i);
        image.putString(starts.back(), std::string(600, 'b'));
    }
    for (int k = 0; k < 40; ++k) {
        image.putValue(0x200 + 2 * k, std::uint32_t(starts[std::size_t(k)]), 2);
    }
    SearchRun run = Search(image, starts[0]);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.passes, 6);
    EXPECT_EQ(run.found->size, 2);
    EXPECT_EQ(run.found->low, 0x200);
    EXPECT_EQ(run.found->first, 0);

    // Without the table: all 15 passes, still one call before each.
    std::fill_n(image.bytes.begin() + 0x200, 80, 0xEE);
    run = Search(image, starts[0]);
    EXPECT_FALSE(run.found);
    EXPECT_EQ(run.passes, 15);
}

TEST(FindPointerTable, NothingFoundAfterFifteenPasses) {
    FakeImage image(0x4000);
    PutText(image, 0x100, 300);
    SearchRun run = Search(image, 0x100);
    EXPECT_FALSE(run.found);
    EXPECT_EQ(run.passes, 15);
}

TEST(FindPointerTable, ByteTableIsCompletedWithItsHighBytes) {
    FakeImage image(0x20000);
    // Strings of 23 to 33 bytes, so that their high bytes change.
    auto starts = PutText(image, 0x1A010, 20, 20);
    // Low bytes at 0x8000, high bytes at 0x8040 and a decoy copy of the
    // high bytes far away at 0x100: the one nearest the low bytes wins.
    for (int k = 0; k < 20; ++k) {
        std::uint32_t v = std::uint32_t(starts[std::size_t(k)]) & 0xFFFF;
        image.bytes[std::size_t(0x8000 + k)] = std::uint8_t(v);
        image.bytes[std::size_t(0x8040 + k)] = std::uint8_t(v >> 8);
        image.bytes[std::size_t(0x100 + k)] = std::uint8_t(v >> 8);
    }
    SearchRun run = Search(image, starts[0]);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.passes, 11);
    EXPECT_EQ(run.found->low, 0x8001);
    EXPECT_EQ(run.found->high, 0x8041);
    EXPECT_EQ(run.found->size, 2);
    EXPECT_EQ(run.found->first, 0x10000);
}

TEST(FindPointerTable, ByteTableIsCompletedFromThePointerValues) {
    // Pointer values 8000h below the low 16 bits of the strings' offsets
    // (first = 18000h): their high bytes are not those of the offsets.
    struct Case {
        const char* label;
        bool highTable;    // the table of high bytes is there
        bool found;        // a table is found
        std::int32_t high; // where the high bytes are found
    } cases[] = {
        {"split table", true, true, 0x8041},
        {"low bytes without their high bytes", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeImage image(0x20000);
        auto starts = PutText(image, 0x1A010, 20, 20);
        for (int k = 0; k < 20; ++k) {
            std::uint32_t v = std::uint32_t(starts[std::size_t(k)] - 0x8000) & 0xFFFF;
            image.bytes[std::size_t(0x8000 + k)] = std::uint8_t(v);
            if (c.highTable) {
                image.bytes[std::size_t(0x8040 + k)] = std::uint8_t(v >> 8);
            }
        }
        SearchRun run = Search(image, starts[0]);
        ASSERT_EQ(run.found.has_value(), c.found);
        EXPECT_EQ(run.passes, c.found ? 11 : 15);
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(run.found->low, 0x8001);
        EXPECT_EQ(run.found->high, c.high);
        EXPECT_EQ(run.found->size, 2);
        EXPECT_EQ(run.found->first, 0x18000);
    }
}

TEST(FindPointerTable, ByteTableOfStringsInOnePage) {
    // Twenty short strings inside one page: the low bytes alone read them,
    // and a run of equal bytes is not taken for a table of high bytes.
    FakeImage image(0x20000);
    std::fill_n(image.bytes.begin() + 0x7000, 0x100, 0x00);
    std::vector<std::int32_t> starts;
    std::int32_t at = 0x12000;
    for (int i = 0; i < 20; ++i) {
        starts.push_back(at);
        at = image.putString(at, std::string(std::size_t(2 + i % 5), 'c'));
    }
    for (int k = 0; k < 20; ++k) {
        image.bytes[std::size_t(0x8000 + k)] = std::uint8_t(starts[std::size_t(k)]);
    }
    SearchRun run = Search(image, starts[0]);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.found->size, 1);
    EXPECT_EQ(run.found->high, 0);
    EXPECT_EQ(run.found->low, 0x8001);
    EXPECT_EQ(run.found->first, 0x12000);
}

TEST(FindPointerTable, HighByteTableNearestTheReference) {
    struct Case {
        std::vector<std::int32_t> matches;
        std::int32_t expected;
    } cases[] = {
        {{}, 0},
        {{0xA000}, 0xA000},                        // only above
        {{0x100, 0x8000, 0x9100, 0xF000}, 0x9100}, // first above is nearer
        {{0x100, 0x8F00, 0xA000}, 0x8F00},         // last below is nearer
        {{0x100, 0x8F00, 0x9100}, 0x8F00},         // a tie keeps the one below
        {{0x100, 0x200, 0x9000}, 0x9000},          // at the reference itself
    };
    for (const auto& c : cases) {
        std::size_t next = 0;
        CandidateSource candidates = [&]() {
            return next < c.matches.size() ? std::optional<std::int32_t>(c.matches[next++])
                                           : std::nullopt;
        };
        EXPECT_EQ(FindHighByteTable(candidates, 0x9000), c.expected);
    }
}

TEST(FindPointerTable, StringOffsetsFollowTheStrings) {
    FakeImage image(0x1000);
    image.putString(image.putString(image.putString(0x10, "ab"), ""), "cdef");
    StringOffsets offsets(image, 0x10);
    ASSERT_TRUE(offsets.extendTo(4));
    EXPECT_EQ(std::vector<std::int32_t>(offsets.values().begin(), offsets.values().end()),
              (std::vector<std::int32_t>{0, 3, 4, 9}));
}

} // namespace
