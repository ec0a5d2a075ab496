#include "fake_image.h"

#include "script/pointer_table.h"

#include <gtest/gtest.h>

namespace {

// Text at 0x1000: "One", "Two", "Three", "Four", "Five", "Six" one after another.
struct SixStrings {
    FakeImage image{0x20000};
    std::vector<std::int32_t> starts;
    SixStrings() {
        std::int32_t at = 0x1000;
        for (const char* s : {"One", "Two", "Three", "Four", "Five", "Six"}) {
            starts.push_back(at);
            at = image.putString(at, s);
        }
    }
};

TEST(GetPointer, WithoutTableCountsStringsFromLow) {
    SixStrings text;
    PointerTable table{0x1000, 0, 0, 0, 0, 0};
    EXPECT_EQ(StringAddress(text.image, table, 0), 0x1000);
    EXPECT_EQ(StringAddress(text.image, table, 3), text.starts[3]);
    EXPECT_EQ(StringAddress(text.image, table, 5), text.starts[5]);
}

TEST(GetPointer, FrequencyOneAndTwo) {
    SixStrings text;
    // Frequency 1: one 2-byte pointer per string, stored as offsets from 0x1000.
    for (int i = 0; i < 6; ++i) {
        text.image.putValue(0x200 + 2 * i, std::uint32_t(text.starts[std::size_t(i)] - 0x1000), 2);
    }
    PointerTable one{0x200, 0, 0, 2, 1, 0x1000};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(StringAddress(text.image, one, i), text.starts[std::size_t(i)]) << i;
    }
    // Frequency 2: one pointer per pair; string 5 is entry 2's group plus one string.
    for (int g = 0; g < 3; ++g) {
        text.image.putValue(0x300 + 2 * g, std::uint32_t(text.starts[std::size_t(2 * g)]), 2);
    }
    PointerTable two{0x300, 0, 0, 2, 2, 0};
    EXPECT_EQ(StringAddress(text.image, two, 5), text.starts[5]);
    EXPECT_EQ(StringAddress(text.image, two, 4), text.starts[4]);
}

TEST(GetPointer, EntryWidths) {
    FakeImage image(0x100);
    const std::uint8_t bytes[] = {0x78, 0x56, 0x34, 0x92};
    std::copy(std::begin(bytes), std::end(bytes), image.bytes.begin() + 0x10);
    image.bytes[0x40] = 0x34;
    image.bytes[0x50] = 0x12;
    image.bytes[0x60] = 0x07;
    struct Case {
        PointerTable table;
        std::uint32_t expected;
    } cases[] = {
        {{0x10, 0, 0, 1, 1, 0}, 0x78},          {{0x10, 0, 0, 2, 1, 0}, 0x5678},
        {{0x10, 0, 0, 3, 1, 0}, 0x345678},      {{0x10, 0, 0, 4, 1, 0}, 0x92345678},
        {{0x40, 0x50, 0, 2, 1, 0}, 0x1234},     // split, no bank table
        {{0x40, 0x50, 0x60, 3, 1, 0}, 0x71234}, // split with a bank table
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RawEntry(image, c.table, 0), c.expected) << c.table.size;
    }
}

// A table of 2-byte offsets at 0x8000 for the six strings, with one entry
// repeated, and guard bytes that no walk accepts on either side.
struct SixEntryTable {
    SixStrings text;
    PointerTable table{0x8002, 0, 0, 2, 1, 0x1000};
    SixEntryTable() {
        text.image.putValue(0x8000, 0xFFFF, 2);
        const int order[] = {0, 1, 2, 2, 3, 4, 5};
        for (int k = 0; k < 7; ++k) {
            text.image.putValue(0x8002 + 2 * k,
                                std::uint32_t(text.starts[std::size_t(order[k])] - 0x1000), 2);
        }
        text.image.putValue(0x8010, 0x0001, 2);
    }
};

TEST(AdjustPointerTable, FromFirstOrMiddleEntryFindsTheSameTable) {
    for (std::int32_t start : {0x8002, 0x8008, 0x800E}) {
        SixEntryTable fixture;
        PointerTable table = fixture.table;
        table.low = start;
        std::int32_t count = AdjustTable(fixture.text.image, table);
        EXPECT_EQ(table.low, 0x8002) << std::hex << start;
        EXPECT_EQ(count, 7) << std::hex << start; // the repeated entry counts too
    }
}

TEST(AdjustPointerTable, TailsAndGroups) {
    FakeImage image(0x20000);
    std::int32_t a = 0x2000;
    std::int32_t b = image.putString(a, "Hello");
    std::int32_t c = image.putString(b, "World");
    image.putString(c, "End");
    // Entry 1 points into the tail of "Hello" ("llo"), both end at the same byte.
    const std::int32_t entries[] = {a, a + 2, b, c};
    image.putValue(0x100, 0x0000, 3);
    for (int k = 0; k < 4; ++k) {
        image.putValue(0x103 + 3 * k, std::uint32_t(entries[k]), 3);
    }
    image.putValue(0x10F, 0x000100, 3);
    for (std::int32_t start : {0x103, 0x109}) {
        PointerTable table{start, 0, 0, 3, 1, 0};
        EXPECT_EQ(AdjustTable(image, table), 4) << start;
        EXPECT_EQ(table.low, 0x103);
    }
    // Frequency 2 over the same text: entries lead to "Hello" and to "End",
    // counting two strings per entry.
    image.putValue(0x200, 0xFFFFFF, 3);
    image.putValue(0x203, std::uint32_t(a), 3);
    image.putValue(0x206, std::uint32_t(c), 3);
    image.putValue(0x209, 0x000010, 3);
    PointerTable pairs{0x206, 0, 0, 3, 2, 0};
    EXPECT_EQ(AdjustTable(image, pairs), 4);
    EXPECT_EQ(pairs.low, 0x203);
}

TEST(AdjustPointerTable, SplitTablesMoveTogether) {
    SixStrings text;
    // Low bytes at 0x9000, high bytes at 0x9100, bank bytes at 0x9200.
    for (int k = 0; k < 6; ++k) {
        std::uint32_t v = std::uint32_t(text.starts[std::size_t(k)]);
        text.image.bytes[std::size_t(0x9000 + k)] = std::uint8_t(v);
        text.image.bytes[std::size_t(0x9100 + k)] = std::uint8_t(v >> 8);
        text.image.bytes[std::size_t(0x9200 + k)] = std::uint8_t(v >> 16);
    }
    PointerTable table{0x9003, 0x9103, 0x9203, 3, 1, 0};
    EXPECT_EQ(AdjustTable(text.image, table), 6);
    EXPECT_EQ(table.low, 0x9000);
    EXPECT_EQ(table.high, 0x9100);
    EXPECT_EQ(table.bank, 0x9200);
}

TEST(AdjustPointerTable, StaysInsideItsBank) {
    // A bank full of equal entries: the walk ends at the bank's edges
    // instead of running on.
    FakeImage image(0x30000);
    std::fill(image.bytes.begin() + 0x10000, image.bytes.begin() + 0x20000, 0x00);
    image.putString(0x2A000, "Same");
    PointerTable table{0x18000, 0, 0, 2, 1, 0x2A000};
    EXPECT_EQ(AdjustTable(image, table), 0x8000);
    EXPECT_EQ(table.low, 0x10000);

    // A table that starts exactly at a bank's first byte is not extended
    // into the bank below, whatever lies there.
    SixStrings text;
    for (int k = 0; k < 6; ++k) {
        text.image.putValue(0x10000 + 2 * k, std::uint32_t(text.starts[std::size_t(k)]), 2);
    }
    text.image.putValue(0xFFFE, std::uint32_t(text.starts[0]), 2); // equal to entry 0
    text.image.putValue(0x1000C, 0xFFFF, 2);
    PointerTable atStart{0x10004, 0, 0, 2, 1, 0};
    EXPECT_EQ(AdjustTable(text.image, atStart), 6);
    EXPECT_EQ(atStart.low, 0x10000);
}

} // namespace
