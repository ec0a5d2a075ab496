// An index of the bytes placed in the text block, for the inserter's reuse
// search: the smallest offset at which a run of bytes stands within the
// placed bytes, found in time proportional to the run's length while bytes
// go on being appended.
//
// The index is a suffix automaton of the placed bytes. Each state stands
// for a set of substrings that end at the same positions, and keeps the
// first of those end positions; a run that can be walked from the start
// state ends first at its state's first end position, so it begins first
// at that position minus its length plus one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

class PlacedRunIndex {
  public:
    // Bytes the automaton indexes at most (its edge numbers have 24 bits);
    // past them the index keeps the bytes and searches them plainly. The
    // text block holds far fewer.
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
    // A state's edges are a short list until it has kListLimit of them,
    // then a table of 256 targets (only states near the start state have
    // that many: the table keeps their look-ups to one step).
    static constexpr std::uint32_t kDense = 0x80000000u;
    static constexpr int kListLimit = 16;

    struct State {
        std::uint32_t length;   // of its longest substring
        std::uint32_t link;     // suffix link
        std::uint32_t firstEnd; // first end position of its substrings
        std::uint32_t edges;    // kNone, the first list edge, or kDense | table
    };
    // A list edge: its target, and the next edge (24 bits) with its byte.
    struct Edge {
        std::uint32_t target;
        std::uint32_t nextAndByte;
    };

    [[nodiscard]] std::uint32_t target(std::uint32_t state, std::uint8_t byte) const;
    void setTarget(std::uint32_t state, std::uint8_t byte, std::uint32_t to);
    // The target of the state's edge for `byte`; when it has none, adds an
    // edge to `to` and returns kNone.
    std::uint32_t findOrAdd(std::uint32_t state, std::uint8_t byte, std::uint32_t to);
    void copyEdges(std::uint32_t from, std::uint32_t to);
    std::uint32_t newTable();
    std::uint32_t newState(std::uint32_t length, std::uint32_t firstEnd);
    void extend(std::uint8_t byte);

    std::vector<State> states_;
    std::vector<Edge> edges_;
    // Tables of 256 targets; a deque grows without moving the tables it
    // has, so growing never holds two copies.
    std::deque<std::array<std::uint32_t, 256>> tables_;
    std::vector<std::uint8_t> placed_;
    std::uint32_t last_ = 0;
    std::size_t indexLimit_;
};
