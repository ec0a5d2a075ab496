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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class PlacedRunIndex {
  public:
    PlacedRunIndex();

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
    [[nodiscard]] std::size_t size() const { return placed_; }

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    [[nodiscard]] std::uint32_t target(std::uint32_t state, std::uint8_t byte) const;
    void setTarget(std::uint32_t state, std::uint8_t byte, std::uint32_t to);
    void addEdge(std::uint32_t state, std::uint8_t byte, std::uint32_t to);
    std::uint32_t newState(std::uint32_t length, std::uint32_t firstEnd);
    void extend(std::uint8_t byte);

    // Per state: the length of its longest substring, its suffix link, the
    // first end position of its substrings and the first of its edges.
    std::vector<std::uint32_t> length_;
    std::vector<std::uint32_t> link_;
    std::vector<std::uint32_t> firstEnd_;
    std::vector<std::uint32_t> firstEdge_;
    // Edges of all states but the start state, one singly linked list per
    // state (few states have more than a handful of edges).
    std::vector<std::uint32_t> edgeTarget_;
    std::vector<std::uint32_t> edgeNext_;
    std::vector<std::uint8_t> edgeByte_;
    // The start state has an edge for nearly every byte value in use: a
    // direct table.
    std::vector<std::uint32_t> startEdges_;
    std::uint32_t last_ = 0;
    std::size_t placed_ = 0;
};
