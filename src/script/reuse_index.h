// An index of the bytes placed in the text block, for the inserter's reuse
// search: the smallest offset at which a run of bytes stands within the
// placed bytes, while bytes go on being appended.
//
// The index keeps, for every four-byte sequence (gram) that occurs in the
// placed bytes, the chain of its positions in increasing order, and how
// many there are. A run of four bytes or more is looked for through the
// rarest of its grams: every place where the run stands holds that gram
// at the same distance from the run's start, so walking the gram's chain
// and comparing the run at each candidate finds the smallest offset first.
// A run with a gram that never occurs is absent at once. Runs of one to
// three bytes are answered from tables of first positions.
//
// The index takes about five bytes per placed byte (the chain links and
// the bytes themselves) plus a table entry per distinct gram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class PlacedRunIndex {
  public:
    // Bytes the index covers at most; past them the index keeps the bytes
    // and searches them plainly. The text block holds far fewer.
    static constexpr std::size_t kMaxIndexed = std::size_t(1) << 22;

    // `indexLimit` (at most kMaxIndexed) lets a test reach the plain
    // search with few bytes.
    explicit PlacedRunIndex(std::size_t indexLimit = kMaxIndexed);

    // Reserves room for `bytes` placed bytes, so that the tables do not
    // grow by copying (reserved room that is never used costs no memory
    // on the platforms the tool runs on).
    void reserve(std::size_t bytes);
    // Appends bytes to the placed bytes.
    void append(std::span<const std::uint8_t> bytes);
    // The smallest offset at which all of `run` stands within the placed
    // bytes, or nullopt; an empty run is never found.
    [[nodiscard]] std::optional<std::size_t> find(std::span<const std::uint8_t> run) const;
    // Number of bytes placed.
    [[nodiscard]] std::size_t size() const { return placed_.size(); }

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // One gram's entry: its chain of positions and their number. A count
    // of 0 marks a free slot.
    struct Gram {
        std::uint32_t key = 0;
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
        std::uint32_t count = 0;
    };
    // Open addressing over grams, at most half full.
    class GramTable {
      public:
        GramTable();
        [[nodiscard]] const Gram* find(std::uint32_t key) const;
        // The entry of `key`, a fresh one (count 0) when it has none yet.
        Gram& findOrAdd(std::uint32_t key);

      private:
        [[nodiscard]] std::size_t slotOf(std::uint32_t key) const;
        void grow();

        std::vector<Gram> slots_;
        std::size_t used_ = 0;
    };

    void extend(std::uint8_t byte);
    [[nodiscard]] std::optional<std::size_t> findLong(std::span<const std::uint8_t> run) const;

    std::vector<std::uint8_t> placed_;
    // next_[i]: the next position after i that starts the same four bytes.
    std::vector<std::uint32_t> next_;
    GramTable grams4_;                  // four-byte grams with their chains
    GramTable grams3_;                  // three-byte grams: head is the first position
    std::vector<std::uint32_t> first1_; // first position of each byte value
    std::vector<std::uint32_t> first2_; // of each pair of bytes
    std::size_t indexLimit_;
};
