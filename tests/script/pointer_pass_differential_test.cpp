// The pointer-table search's pass scan against the plain position-by-
// position pass, on generated images: random bytes, bytes from a tiny
// alphabet (so that first differences agree often and the full comparison
// runs), planted tables, tables with one wrong entry, and tables at the
// very end of the image where entries run past it.
#include "script/plain_references.h"
#include "script/pointer_search.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets of `count` strings whose lengths are drawn from 1..maxLength.
std::vector<std::int32_t> RandomOffsets(std::mt19937& rng, int count, int maxLength) {
    std::uniform_int_distribution<int> length(1, maxLength);
    std::vector<std::int32_t> off{0};
    while (int(off.size()) < count) {
        off.push_back(off.back() + length(rng));
    }
    return off;
}

void PutEntry(Bytes& image, std::int64_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        if (at + i >= 0 && at + i < std::int64_t(image.size())) {
            image[std::size_t(at + i)] = std::uint8_t(value >> (8 * i));
        }
    }
}

// Writes the 16 entries of a table for string j at `at`, with entry
// `wrong` (1..15) off by one when given.
void PlantTable(Bytes& image, std::int64_t at, int size, int freq, int j, std::uint32_t base,
                const std::vector<std::int32_t>& off, int wrong = -1) {
    for (int t = 0; t < 16; ++t) {
        std::uint32_t v = base + std::uint32_t(off[std::size_t(j + t * freq)]);
        PutEntry(image, at + t * size, v + (t == wrong ? 1 : 0), size);
    }
}

struct Scenario {
    unsigned seed;
    std::size_t imageSize;
    int alphabet;  // 256: random bytes; 2: bytes 0 and 1 only
    int maxLength; // longest string of the text; 1 makes every difference equal
};

TEST(PointerPassDifferential, ScanMatchesThePlainPass) {
    const Scenario scenarios[] = {
        {1, 0x4000, 256, 40}, {2, 0x4000, 2, 2},    {3, 0x3000, 2, 1}, {4, 0x2000, 3, 3},
        {5, 100, 256, 20},    {6, 40, 2, 2},        {7, 0, 256, 5},    {8, 0x5000, 256, 300},
        {9, 0x1000, 4, 1},    {10, 0x2000, 256, 2},
    };
    int compared = 0;
    int found = 0;
    for (const Scenario& sc : scenarios) {
        std::mt19937 rng(sc.seed);
        for (int round = 0; round < 6; ++round) {
            Bytes image(sc.imageSize);
            std::uniform_int_distribution<int> byte(0, sc.alphabet - 1);
            for (auto& b : image) {
                b = std::uint8_t(byte(rng));
            }
            for (int size = 1; size <= 4; ++size) {
                for (int freq : {1, 2, 3, 4, 8, 16}) {
                    auto off = RandomOffsets(rng, 16 * freq + int(rng() % 3), sc.maxLength);
                    Bytes planted = image;
                    const std::int64_t n = std::int64_t(planted.size());
                    const int j = int(rng() % unsigned(freq));
                    const std::uint32_t base = std::uint32_t(rng());
                    if (n > 0) {
                        // A table with a wrong entry early, a right one
                        // later, and one at the end that may run past it.
                        std::uniform_int_distribution<std::int64_t> at(0, n - 1);
                        std::int64_t a = at(rng);
                        std::int64_t b = at(rng);
                        PlantTable(planted, std::min(a, b), size, freq, j, base, off,
                                   1 + int(rng() % 15));
                        if (round % 2 == 0) {
                            PlantTable(planted, std::max(a, b), size, freq, j, base, off);
                        }
                        PlantTable(planted, n - 16 * size + int(rng() % 8) - 4, size, freq, j, base,
                                   off);
                    }
                    SCOPED_TRACE(testing::Message() << "seed " << sc.seed << " round " << round
                                                    << " size " << size << " freq " << freq);
                    auto expected = plain::PointerPass(planted, size, freq, off);
                    ASSERT_EQ(SearchPointerPass(planted, size, freq, off), expected);
                    ++compared;
                    found += expected.has_value();
                }
            }
        }
    }
    // The generated cases reach both outcomes, not only one of them.
    EXPECT_GT(found, compared / 4);
    EXPECT_LT(found, compared);
}

// A table whose first entry lies at each position around the end of the
// image, where the scan switches from direct reads to its padded tail.
TEST(PointerPassDifferential, TablesAroundTheEndOfTheImage) {
    std::mt19937 rng(99);
    for (int size = 1; size <= 4; ++size) {
        for (int freq : {1, 4}) {
            auto off = RandomOffsets(rng, 16 * freq, 30);
            for (std::int64_t back = 1; back <= 80; ++back) {
                Bytes image(300, 0xEE);
                PlantTable(image, std::int64_t(image.size()) - back, size, freq, freq - 1, 0x123456,
                           off);
                SCOPED_TRACE(testing::Message() << "size " << size << " back " << back);
                ASSERT_EQ(SearchPointerPass(image, size, freq, off),
                          plain::PointerPass(image, size, freq, off));
            }
        }
    }
}

} // namespace
