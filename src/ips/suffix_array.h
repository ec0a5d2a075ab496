// Suffix arrays of byte strings: the start of every suffix, in the
// suffixes' sorted order (a suffix that is a prefix of another sorts
// first). BPS creation and insertion's reuse search are built on them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Throws std::bad_alloc when the working memory cannot be had.
[[nodiscard]] std::vector<std::int32_t> SuffixArray(std::span<const std::uint8_t> text);

// The same array by induced sorting, the sorter of builds without Debian's
// libdivsufsort (the Windows build); about nine bytes of working memory
// per byte at most besides the array.
[[nodiscard]] std::vector<std::int32_t>
SuffixArrayByInducedSorting(std::span<const std::uint8_t> text);
