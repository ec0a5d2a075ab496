// The reuse index against a plain rescan of the placed bytes, on generated
// blocks: strings drawn from a small vocabulary, so that whole strings,
// their tails, and runs across string boundaries recur.
#include "script/plain_references.h"
#include "script/reuse_index.h"
#include "script/script_packer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<std::size_t> PlainRescan(const Bytes& placed, const Bytes& run) {
    return plain::FindPlacedRun(placed, run);
}

// A string of 1..maxLength bytes from an alphabet of `letters` values,
// ended with 00.
Bytes RandomString(std::mt19937& rng, int letters, int maxLength) {
    std::uniform_int_distribution<int> length(1, maxLength);
    std::uniform_int_distribution<int> letter(1, letters);
    Bytes s(std::size_t(length(rng)));
    for (auto& b : s) {
        b = std::uint8_t(letter(rng));
    }
    s.push_back(0);
    return s;
}

// A query: a recent string, the tail of one, a run cut anywhere out of the
// placed bytes, or a fresh string.
Bytes RandomQuery(std::mt19937& rng, const Bytes& placed, const std::vector<Bytes>& strings,
                  int letters) {
    std::uniform_int_distribution<int> kind(0, 3);
    switch (strings.empty() ? 3 : kind(rng)) {
    case 0:
        return strings[std::uniform_int_distribution<std::size_t>(0, strings.size() - 1)(rng)];
    case 1: {
        const Bytes& s =
            strings[std::uniform_int_distribution<std::size_t>(0, strings.size() - 1)(rng)];
        std::size_t cut = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
        return Bytes(s.begin() + std::ptrdiff_t(cut), s.end());
    }
    case 2: {
        std::size_t from = std::uniform_int_distribution<std::size_t>(0, placed.size() - 1)(rng);
        std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
        n = std::min(n, placed.size() - from);
        Bytes run(placed.begin() + std::ptrdiff_t(from), placed.begin() + std::ptrdiff_t(from + n));
        if (std::bernoulli_distribution(0.3)(rng)) {
            run.back() ^= 1; // usually a run that is not there
        }
        return run;
    }
    default:
        return RandomString(rng, letters, 12);
    }
}

TEST(ReuseIndexDifferential, FindsTheSmallestOffsetAsAPlainRescanDoes) {
    struct Case {
        unsigned seed;
        int letters;   // alphabet size: 1 and 2 give long repetitive runs
        int maxLength; // longest string before its terminal
        int strings;
        std::size_t indexLimit = PlacedRunIndex::kMaxIndexed;
        std::size_t sortFloor = PlacedRunIndex::kSortFloor; // 0: sorted as soon as walks grow
    };
    const Case cases[] = {
        {1, 1, 6, 300},
        {2, 2, 10, 400},
        {3, 4, 8, 600},
        {4, 26, 20, 800},
        {5, 255, 30, 300},
        {6, 3, 8, 300, 500}, // past 500 bytes the index searches its copy
                             // plainly
        // The placed bytes sorted into suffix arrays again and again:
        // runs found in an array, across the end of one, and after them.
        {7, 1, 6, 3000, PlacedRunIndex::kMaxIndexed, 0},
        {8, 2, 10, 500, PlacedRunIndex::kMaxIndexed, 0},
        {9, 4, 8, 700, PlacedRunIndex::kMaxIndexed, 0},
        {10, 26, 20, 800, PlacedRunIndex::kMaxIndexed, 0},
        {11, 3, 40, 400, PlacedRunIndex::kMaxIndexed, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        PlacedRunIndex index(c.indexLimit, c.sortFloor);
        Bytes placed;
        std::vector<Bytes> strings;
        // Queries before anything is placed find nothing, as the rescan.
        EXPECT_EQ(index.find(Bytes{1, 0}), PlainRescan(placed, Bytes{1, 0}));
        for (int n = 0; n < c.strings; ++n) {
            for (int q = 0; q < 4; ++q) {
                Bytes run = RandomQuery(rng, placed, strings, c.letters);
                ASSERT_EQ(index.find(run), PlainRescan(placed, run))
                    << "string " << n << ", query of " << run.size() << " bytes";
            }
            // Mostly new strings, some repeated ones (as a script has).
            Bytes s = strings.empty() || std::bernoulli_distribution(0.7)(rng)
                          ? RandomString(rng, c.letters, c.maxLength)
                          : strings[std::uniform_int_distribution<std::size_t>(0, strings.size() -
                                                                                      1)(rng)];
            index.append(s);
            placed.insert(placed.end(), s.begin(), s.end());
            strings.push_back(s);
        }
        EXPECT_EQ(index.size(), placed.size());
        EXPECT_EQ(index.find(Bytes{}), std::nullopt);
        EXPECT_EQ(index.find(placed), std::optional<std::size_t>(0));
        Bytes longer = placed;
        longer.push_back(0);
        EXPECT_EQ(index.find(longer), std::nullopt);
    }
}

// The whole packer on the index gives the tables and the block that the
// packer gets with a plain rescan of what it placed.
TEST(ReuseIndexDifferential, PackerMatchesAPlainPacking) {
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (std::int32_t freq : {1, 2, 3}) {
            PackerSettings settings;
            settings.hasTable = true;
            settings.entrySize = 3;
            settings.frequency = freq;
            settings.base = 0x8000;
            settings.maxBlock = 3000; // overflows part way in some runs
            ScriptPacker packer(settings);

            Bytes block;
            Bytes table;
            Bytes group;
            std::int64_t used = 0;
            bool overflowed = false;
            auto pointer = [&table](std::uint32_t v) {
                for (int i = 0; i < 3; ++i) {
                    table.push_back(std::uint8_t(v >> (8 * i)));
                }
            };
            auto store = [&] {
                // Bytes are placed past the room too.
                block.insert(block.end(), group.begin(), group.end());
                used = std::int64_t(block.size());
                overflowed = overflowed || used > settings.maxBlock;
                group.clear();
            };
            std::vector<Bytes> strings;
            for (int n = 1; n <= 500; ++n) {
                Bytes s = strings.empty() || std::bernoulli_distribution(0.6)(rng)
                              ? RandomString(rng, 3, 9)
                              : strings[std::uniform_int_distribution<std::size_t>(
                                    0, strings.size() - 1)(rng)];
                strings.push_back(s);
                packer.endString(s);
                group.insert(group.end(), s.begin(), s.end());
                if (n % freq == 0) {
                    if (auto i = PlainRescan(block, group)) {
                        pointer(settings.base + std::uint32_t(*i));
                        group.clear();
                    } else {
                        pointer(settings.base + std::uint32_t(used));
                        store();
                    }
                }
            }
            packer.finish(std::nullopt);
            if (!group.empty()) {
                pointer(settings.base + std::uint32_t(used));
                store();
            }
            EXPECT_EQ(packer.block(), block);
            EXPECT_EQ(packer.lowTable(), table);
            EXPECT_EQ(packer.used(), used);
            EXPECT_EQ(packer.overflowed(), overflowed);
        }
    }
}

} // namespace
