// Plain implementations of the script tools' optimised searches: the
// differential tests compare the optimised ones against these on generated
// inputs, and the benchmarks time both side by side.
#pragma once

#include "script/pointer_search.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace plain {

// The reuse search as a rescan: the smallest i at which every byte of
// `run` equals the placed byte at i + k, trying i = 0, 1, 2, ... in turn.
inline std::optional<std::size_t> FindPlacedRun(std::span<const std::uint8_t> placed,
                                                std::span<const std::uint8_t> run) {
    if (run.empty() || run.size() > placed.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i + run.size() <= placed.size(); ++i) {
        if (std::memcmp(placed.data() + i, run.data(), run.size()) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// One pass of the pointer-table search, position by position and j by j:
// the difference of the first two entries is compared with each j's, and
// a j that agrees has its 16 entries compared from the last one down.
inline std::optional<PassMatch> PointerPass(std::span<const std::uint8_t> image, int size, int freq,
                                            std::span<const std::int32_t> offsets) {
    if (size < 1 || size > 4 || freq < 1 || offsets.size() < std::size_t(16 * freq)) {
        return std::nullopt;
    }
    const std::int64_t n = std::int64_t(image.size());
    for (std::int64_t p = 0; p < n; ++p) {
        std::int64_t e0 = EntryValueAt(image, p, size);
        std::int64_t e1 = EntryValueAt(image, p + size, size);
        for (int j = 0; j < freq; ++j) {
            if (e1 - e0 != std::int64_t(offsets[std::size_t(j + freq)]) - offsets[std::size_t(j)]) {
                continue;
            }
            std::int64_t base = e0 - offsets[std::size_t(j)];
            bool all = true;
            for (int t = 15; t >= 1 && all; --t) {
                std::int64_t value = std::int64_t(EntryValueAt(image, p + t * size, size)) - base;
                std::int64_t expected = offsets[std::size_t(j + t * freq)];
                all = size == 1 ? ((value & 0xFF) == (expected & 0xFF)) : value == expected;
            }
            if (all) {
                return PassMatch{std::int32_t(p), j};
            }
        }
    }
    return std::nullopt;
}

} // namespace plain
