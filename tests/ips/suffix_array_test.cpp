// The suffix sorters: the induced sorting of the Windows build against the
// order of the suffixes themselves and against the library sorter, on
// random, repetitive and periodic texts.
#include "ips/suffix_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool SortedSuffixes(const Bytes& text, const std::vector<std::int32_t>& sa) {
    if (sa.size() != text.size()) {
        return false;
    }
    std::vector<bool> seen(text.size(), false);
    for (std::int32_t p : sa) {
        if (p < 0 || std::size_t(p) >= text.size() || seen[std::size_t(p)]) {
            return false;
        }
        seen[std::size_t(p)] = true;
    }
    for (std::size_t r = 1; r < sa.size(); ++r) {
        if (!std::lexicographical_compare(text.begin() + sa[r - 1], text.end(),
                                          text.begin() + sa[r], text.end())) {
            return false;
        }
    }
    return true;
}

TEST(SuffixArray, InducedSortingSortsEverySuffix) {
    std::mt19937 rng(35);
    std::vector<std::pair<std::string, Bytes>> texts = {
        {"empty", {}},
        {"one byte", {7}},
        {"two equal", {5, 5}},
        {"one value", Bytes(3000, 0x41)},
        {"descending", {}},
        {"period 3", {}},
        {"FF and 00", {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}},
    };
    for (int i = 0; i < 600; ++i) {
        texts[4].second.push_back(std::uint8_t(255 - i % 256));
        texts[5].second.push_back(std::uint8_t("abc"[i % 3]));
    }
    for (int alphabet : {2, 3, 4, 16, 256}) {
        for (std::size_t size : {std::size_t(17), std::size_t(1000), std::size_t(20000)}) {
            Bytes text(size);
            for (auto& b : text) {
                b = std::uint8_t(rng() % unsigned(alphabet));
            }
            texts.push_back({"alphabet " + std::to_string(alphabet), text});
        }
    }
    // Repeats of a random block with a changed byte here and there: long
    // equal prefixes, reduced strings that repeat names several levels
    // down.
    Bytes block(500);
    for (auto& b : block) {
        b = std::uint8_t(rng() % 4);
    }
    Bytes repeated;
    for (int k = 0; k < 40; ++k) {
        repeated.insert(repeated.end(), block.begin(), block.end());
        repeated[rng() % repeated.size()] ^= 1;
    }
    texts.push_back({"repeated block", repeated});
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name + ", " + std::to_string(text.size()) + " bytes");
        const std::vector<std::int32_t> induced = SuffixArrayByInducedSorting(text);
        if (text.size() <= 1000) {
            EXPECT_TRUE(SortedSuffixes(text, induced));
        }
        EXPECT_EQ(induced, SuffixArray(text));
    }
}

} // namespace
