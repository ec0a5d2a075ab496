// The decompiler's paged per-offset bytes against a plain byte vector, on
// generated writes: clustered and scattered offsets, page boundaries, zero
// values, and a fresh assign after use.
#include "patch/paged_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(PagedBytesDifferential, ReadsWhatAPlainVectorHolds) {
    std::mt19937 rng(21);
    patch::PagedBytes paged;
    for (std::size_t size : {std::size_t(1), std::size_t(65535), std::size_t(65536),
                             std::size_t(65537), std::size_t(300000)}) {
        SCOPED_TRACE(size);
        paged.assign(size);
        std::vector<std::uint8_t> plain(size, 0);
        std::uniform_int_distribution<std::size_t> anywhere(0, size - 1);
        for (int k = 0; k < 5000; ++k) {
            std::size_t at = anywhere(rng);
            if (k % 3 == 0 && size > 65536) {
                // Around a page boundary.
                std::size_t boundary = 65536 * (1 + rng() % (size / 65536));
                at = std::min(size - 1, boundary - 1 + rng() % 3);
            }
            std::uint8_t value = k % 5 == 0 ? 0 : std::uint8_t(rng());
            paged.set(at, value);
            plain[at] = value;
        }
        ASSERT_EQ(paged.size(), size);
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(paged[i], plain[i]) << "offset " << i;
        }
    }
    // Assigning again clears what the last use set.
    paged.assign(70000);
    for (std::size_t i = 0; i < 70000; i += 997) {
        ASSERT_EQ(paged[i], 0);
    }
    EXPECT_THROW((void)paged[70000], std::out_of_range);
}

} // namespace
