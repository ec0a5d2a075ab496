// The difference runs of IPS creation against a plain byte-by-byte walk,
// on generated file pairs: scattered changes of every length, changes
// close to each other and to word boundaries, and modified files shorter
// or longer than the original.
#include "ips/ips_patch.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using ips::Bytes;
using ips::DifferenceRun;

// The reference: every position compared on its own; a record ends at an
// equal byte unless another difference follows within 8 positions.
std::vector<DifferenceRun> PlainRuns(const Bytes& base, const Bytes& modified) {
    auto differs = [&](std::size_t p) { return p >= base.size() || base[p] != modified[p]; };
    std::vector<DifferenceRun> runs;
    std::size_t i = 0;
    while (i < modified.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        for (;;) {
            while (j < modified.size() && differs(j)) {
                ++j;
            }
            std::size_t next = j;
            while (next < modified.size() && next < j + 1 + 8 && !differs(next)) {
                ++next;
            }
            if (next >= modified.size() || next >= j + 1 + 8) {
                break;
            }
            j = next;
        }
        runs.push_back({i == ips::kEofOffset ? i - 1 : i, j});
        i = j;
    }
    return runs;
}

// Runs as (start, end) pairs, which gtest compares and prints.
std::vector<std::pair<std::size_t, std::size_t>> Pairs(const std::vector<DifferenceRun>& runs) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const DifferenceRun& r : runs) {
        out.emplace_back(r.start, r.end);
    }
    return out;
}

TEST(DifferenceRunsDifferential, MatchesAPlainWalk) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::size_t size = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
        Bytes base(size);
        for (auto& b : base) {
            b = std::uint8_t(rng() % 4);
        }
        Bytes modified = base;
        int changes = int(rng() % 40);
        for (int c = 0; c < changes && !modified.empty(); ++c) {
            std::size_t at = rng() % modified.size();
            std::size_t length = 1 + rng() % 12;
            for (std::size_t k = 0; k < length && at + k < modified.size(); ++k) {
                modified[at + k] ^= std::uint8_t(1 + rng() % 3);
            }
        }
        // Shorter or longer than the original now and then.
        if (round % 5 == 1 && !modified.empty()) {
            modified.resize(rng() % modified.size());
        } else if (round % 5 == 2) {
            modified.resize(modified.size() + rng() % 20, 7);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(Pairs(ips::FindDifferenceRuns(base, modified)), Pairs(PlainRuns(base, modified)));
    }
}

TEST(DifferenceRunsDifferential, ARecordAtTheEofOffset) {
    Bytes base(ips::kEofOffset + 64, 0);
    for (std::size_t shift : {0u, 1u, 7u, 8u}) {
        Bytes modified = base;
        modified[ips::kEofOffset + shift] = 1;
        SCOPED_TRACE(shift);
        EXPECT_EQ(Pairs(ips::FindDifferenceRuns(base, modified)), Pairs(PlainRuns(base, modified)));
    }
}

} // namespace
