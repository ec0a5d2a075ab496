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
//
// When the bytes use few grams (a script of a small vocabulary), chains
// grow with the text and their walks with them. Once the walks have taken
// many steps more than the bytes placed since, the bytes placed so far are
// sorted into a suffix array (merged with the arrays before it that are
// not longer than it, so that there are few): a run is then looked for by
// a binary search of each array, in the order of the bytes they cover,
// with the smallest start of its matches taken from block minima, and
// then through the chains of the bytes placed after the last array. A run
// that begins in one array's bytes and ends past them is compared where
// it may start. The arrays take four bytes per byte they cover.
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

    // Chain steps beyond which the walks are measured against the bytes
    // placed (kStepsPerByte steps per byte) to decide on sorting them.
    static constexpr std::size_t kSortFloor = std::size_t(1) << 16;
    static constexpr std::size_t kStepsPerByte = 1;

    // `indexLimit` (at most kMaxIndexed) lets a test reach the plain
    // search with few bytes, `sortFloor` the sorted arrays.
    explicit PlacedRunIndex(std::size_t indexLimit = kMaxIndexed,
                            std::size_t sortFloor = kSortFloor);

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

    // The bytes [begin, end) sorted by their suffixes, which end at `end`;
    // the smallest start of every 64 ranks and of every 64 such blocks.
    struct SortedPart {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        std::vector<std::int32_t> sa; // starts counted from begin
        std::vector<std::uint32_t> blockMin;
        std::vector<std::uint32_t> superMin;
    };

    void extend(std::uint8_t byte);
    [[nodiscard]] std::optional<std::size_t> findLong(std::span<const std::uint8_t> run) const;
    [[nodiscard]] std::optional<std::size_t> findSorted(const SortedPart& part,
                                                        std::span<const std::uint8_t> run) const;
    [[nodiscard]] std::optional<std::size_t> walk(const Gram& gram, std::size_t distance,
                                                  std::span<const std::uint8_t> run,
                                                  std::size_t from) const;
    void sortPlaced();
    // findLong through a table of the runs found before (once bytes are
    // sorted, when walks have grown: repeated strings are then answered
    // without a search).
    [[nodiscard]] std::optional<std::size_t>
    findRemembered(std::span<const std::uint8_t> run) const;

    std::vector<std::uint8_t> placed_;
    // next_[i - nextBase_]: the next position after i that starts the
    // same four bytes.
    std::vector<std::uint32_t> next_;
    std::uint32_t nextBase_ = 0;
    GramTable grams4_;                  // four-byte grams with their chains
    GramTable grams3_;                  // three-byte grams: head is the first position
    std::vector<std::uint32_t> first1_; // first position of each byte value
    std::vector<std::uint32_t> first2_; // of each pair of bytes
    std::size_t indexLimit_;
    std::vector<SortedPart> sorted_; // in the order of the bytes they cover
    std::uint32_t sortedEnd_ = 0;    // bytes before it lie in sorted_
    GramTable recent_;               // grams from sortedEnd_ on: first position, count
    mutable std::size_t steps_ = 0;  // chain steps since the bytes were last sorted
    struct FoundRun {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0; // 0: a free slot
    };
    mutable std::vector<FoundRun> found_; // open addressing, at most half full
    mutable std::size_t foundCount_ = 0;
    std::size_t sortFloor_;
};
