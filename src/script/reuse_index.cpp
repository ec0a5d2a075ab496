#include "script/reuse_index.h"

PlacedRunIndex::PlacedRunIndex() : startEdges_(256, kNone) {
    newState(0, kNone);
}

void PlacedRunIndex::reserve(std::size_t bytes) {
    // A suffix automaton of n bytes has at most 2n states and 3n edges.
    std::size_t states = 2 * bytes + 1;
    std::size_t edges = 3 * bytes;
    length_.reserve(states);
    link_.reserve(states);
    firstEnd_.reserve(states);
    firstEdge_.reserve(states);
    edgeTarget_.reserve(edges);
    edgeNext_.reserve(edges);
    edgeByte_.reserve(edges);
}

std::uint32_t PlacedRunIndex::newState(std::uint32_t length, std::uint32_t firstEnd) {
    length_.push_back(length);
    link_.push_back(kNone);
    firstEnd_.push_back(firstEnd);
    firstEdge_.push_back(kNone);
    return std::uint32_t(length_.size() - 1);
}

std::uint32_t PlacedRunIndex::target(std::uint32_t state, std::uint8_t byte) const {
    if (state == 0) {
        return startEdges_[byte];
    }
    for (std::uint32_t e = firstEdge_[state]; e != kNone; e = edgeNext_[e]) {
        if (edgeByte_[e] == byte) {
            return edgeTarget_[e];
        }
    }
    return kNone;
}

void PlacedRunIndex::addEdge(std::uint32_t state, std::uint8_t byte, std::uint32_t to) {
    if (state == 0) {
        startEdges_[byte] = to;
        return;
    }
    edgeTarget_.push_back(to);
    edgeNext_.push_back(firstEdge_[state]);
    edgeByte_.push_back(byte);
    firstEdge_[state] = std::uint32_t(edgeTarget_.size() - 1);
}

void PlacedRunIndex::setTarget(std::uint32_t state, std::uint8_t byte, std::uint32_t to) {
    if (state == 0) {
        startEdges_[byte] = to;
        return;
    }
    for (std::uint32_t e = firstEdge_[state]; e != kNone; e = edgeNext_[e]) {
        if (edgeByte_[e] == byte) {
            edgeTarget_[e] = to;
            return;
        }
    }
    addEdge(state, byte, to);
}

void PlacedRunIndex::extend(std::uint8_t byte) {
    const std::uint32_t position = std::uint32_t(placed_);
    const std::uint32_t cur = newState(length_[last_] + 1, position);
    std::uint32_t p = last_;
    while (p != kNone && target(p, byte) == kNone) {
        addEdge(p, byte, cur);
        p = link_[p];
    }
    if (p == kNone) {
        link_[cur] = 0;
    } else {
        const std::uint32_t q = target(p, byte);
        if (length_[p] + 1 == length_[q]) {
            link_[cur] = q;
        } else {
            // q also stands for longer substrings that do not end here:
            // split off the shorter ones. They end first where q's do,
            // since every earlier end position of theirs is one of q's.
            const std::uint32_t clone = newState(length_[p] + 1, firstEnd_[q]);
            for (std::uint32_t e = firstEdge_[q]; e != kNone; e = edgeNext_[e]) {
                addEdge(clone, edgeByte_[e], edgeTarget_[e]);
            }
            link_[clone] = link_[q];
            while (p != kNone && target(p, byte) == q) {
                setTarget(p, byte, clone);
                p = link_[p];
            }
            link_[q] = clone;
            link_[cur] = clone;
        }
    }
    last_ = cur;
    ++placed_;
}

void PlacedRunIndex::append(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        extend(b);
    }
}

std::optional<std::size_t> PlacedRunIndex::find(std::span<const std::uint8_t> run) const {
    if (run.empty() || run.size() > placed_) {
        return std::nullopt;
    }
    std::uint32_t state = 0;
    for (std::uint8_t b : run) {
        state = target(state, b);
        if (state == kNone) {
            return std::nullopt;
        }
    }
    return std::size_t(firstEnd_[state]) + 1 - run.size();
}
