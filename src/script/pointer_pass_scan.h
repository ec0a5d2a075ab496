// The scan of one pass of the pointer-table search. A candidate position
// is rejected with one look-up: the difference of its first two entries is
// looked up in a table, built once per pass, that gives the j whose first
// two strings lie that far apart; only the positions where some j has
// that difference get the full comparison of 16 entries. Before the
// look-up, a block of positions at a time is tested for differences
// between the smallest and the largest in the table, in a loop the
// compiler turns into vector instructions; nearly all positions end there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct PassMatch;

// The j in 0..freq-1 indexed by the difference offsets[j + freq] -
// offsets[j], each difference's j in ascending order.
class FirstDifferenceTable {
  public:
    FirstDifferenceTable(std::span<const std::int32_t> offsets, int freq);

    // The smallest j with difference `d`, or -1.
    [[nodiscard]] int first(std::int64_t d) const {
        std::uint64_t at = std::uint64_t(d - lowest_);
        if (at >= std::uint64_t(firstJ_.size())) {
            return spread_.empty() ? -1 : firstSpread(d);
        }
        return firstJ_[std::size_t(at)];
    }
    // The smallest and largest difference: every difference that has a j
    // lies between them.
    [[nodiscard]] std::int64_t lowest() const { return lowest_; }
    [[nodiscard]] std::int64_t highest() const { return highest_; }
    // The next larger j with the same difference as `j`, or -1.
    [[nodiscard]] int next(int j) const { return nextJ_[std::size_t(j)]; }

  private:
    // Differences too far apart for a direct table (never for the strings
    // of a text window) are looked up in a sorted list.
    static constexpr std::int64_t kDirectSpan = 1 << 16;
    [[nodiscard]] int firstSpread(std::int64_t d) const;

    std::vector<std::pair<std::int64_t, int>> spread_; // (difference, j), sorted
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = 0;
    std::vector<std::int32_t> firstJ_; // by difference - lowest_
    std::vector<std::int32_t> nextJ_;
};

// The same result as SearchPointerPass: the first position from `from`
// on, and for it the first j, at which 16 entries match. The caller checks
// the arguments.
[[nodiscard]] std::optional<PassMatch> ScanPointerPass(std::span<const std::uint8_t> image,
                                                       int size, int freq,
                                                       std::span<const std::int32_t> offsets,
                                                       std::int64_t from = 0);
