#include "script/reuse_index.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kNoEdge = 0xFFFFFF;

} // namespace

PlacedRunIndex::PlacedRunIndex(std::size_t indexLimit)
    : indexLimit_(std::min(indexLimit, kMaxIndexed)) {
    newState(0, kNone);
    // The start state has an edge for nearly every byte value in use.
    states_[0].edges = kDense;
    newTable();
}

void PlacedRunIndex::reserve(std::size_t bytes) {
    // A suffix automaton of n bytes has at most 2n states and 3n edges.
    bytes = std::min(bytes, indexLimit_);
    states_.reserve(2 * bytes + 1);
    edges_.reserve(3 * bytes);
    placed_.reserve(bytes);
}

std::uint32_t PlacedRunIndex::newTable() {
    tables_.emplace_back();
    tables_.back().fill(kNone);
    return std::uint32_t(tables_.size() - 1);
}

std::uint32_t PlacedRunIndex::newState(std::uint32_t length, std::uint32_t firstEnd) {
    states_.push_back(State{length, kNone, firstEnd, kNone});
    return std::uint32_t(states_.size() - 1);
}

std::uint32_t PlacedRunIndex::target(std::uint32_t state, std::uint8_t byte) const {
    std::uint32_t e = states_[state].edges;
    if (e != kNone && (e & kDense)) {
        return tables_[e & ~kDense][byte];
    }
    for (e = e == kNone ? kNoEdge : e; e != kNoEdge; e = edges_[e].nextAndByte >> 8) {
        if (std::uint8_t(edges_[e].nextAndByte) == byte) {
            return edges_[e].target;
        }
    }
    return kNone;
}

std::uint32_t PlacedRunIndex::findOrAdd(std::uint32_t state, std::uint8_t byte, std::uint32_t to) {
    std::uint32_t head = states_[state].edges;
    if (head != kNone && (head & kDense)) {
        std::uint32_t& slot = tables_[head & ~kDense][byte];
        if (slot != kNone) {
            return slot;
        }
        slot = to;
        return kNone;
    }
    // One walk finds the edge or counts the edges the list has.
    int count = 0;
    for (std::uint32_t e = head == kNone ? kNoEdge : head; e != kNoEdge;
         e = edges_[e].nextAndByte >> 8) {
        if (std::uint8_t(edges_[e].nextAndByte) == byte) {
            return edges_[e].target;
        }
        ++count;
    }
    if (count + 1 < kListLimit) {
        std::uint32_t next = head == kNone ? kNoEdge : head;
        edges_.push_back(Edge{to, (next << 8) | byte});
        states_[state].edges = std::uint32_t(edges_.size() - 1);
        return kNone;
    }
    // Many edges: move them into a table of their own.
    const std::uint32_t table = newTable();
    for (std::uint32_t e = head; e != kNoEdge; e = edges_[e].nextAndByte >> 8) {
        tables_[table][std::uint8_t(edges_[e].nextAndByte)] = edges_[e].target;
    }
    tables_[table][byte] = to;
    states_[state].edges = kDense | table;
    return kNone;
}

void PlacedRunIndex::setTarget(std::uint32_t state, std::uint8_t byte, std::uint32_t to) {
    std::uint32_t e = states_[state].edges;
    if (e != kNone && (e & kDense)) {
        tables_[e & ~kDense][byte] = to;
        return;
    }
    for (e = e == kNone ? kNoEdge : e; e != kNoEdge; e = edges_[e].nextAndByte >> 8) {
        if (std::uint8_t(edges_[e].nextAndByte) == byte) {
            edges_[e].target = to;
            return;
        }
    }
    findOrAdd(state, byte, to); // the state has no edge for the byte yet
}

void PlacedRunIndex::copyEdges(std::uint32_t from, std::uint32_t to) {
    std::uint32_t e = states_[from].edges;
    if (e == kNone) {
        return;
    }
    if (e & kDense) {
        const std::uint32_t table = newTable();
        tables_[table] = tables_[e & ~kDense];
        states_[to].edges = kDense | table;
        return;
    }
    for (; e != kNoEdge; e = edges_[e].nextAndByte >> 8) {
        Edge edge = edges_[e];
        findOrAdd(to, std::uint8_t(edge.nextAndByte), edge.target);
    }
}

void PlacedRunIndex::extend(std::uint8_t byte) {
    const std::uint32_t position = std::uint32_t(placed_.size());
    const std::uint32_t cur = newState(states_[last_].length + 1, position);
    std::uint32_t p = last_;
    std::uint32_t q = kNone;
    while (p != kNone) {
        q = findOrAdd(p, byte, cur);
        if (q != kNone) {
            break;
        }
        p = states_[p].link;
    }
    if (p == kNone) {
        states_[cur].link = 0;
    } else {
        if (states_[p].length + 1 == states_[q].length) {
            states_[cur].link = q;
        } else {
            // q also stands for longer substrings that do not end here:
            // split off the shorter ones. They end first where q's do,
            // since every earlier end position of theirs is one of q's.
            const std::uint32_t clone = newState(states_[p].length + 1, states_[q].firstEnd);
            copyEdges(q, clone);
            states_[clone].link = states_[q].link;
            while (p != kNone && target(p, byte) == q) {
                setTarget(p, byte, clone);
                p = states_[p].link;
            }
            states_[q].link = clone;
            states_[cur].link = clone;
        }
    }
    last_ = cur;
    placed_.push_back(byte);
}

void PlacedRunIndex::append(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (placed_.size() >= indexLimit_) {
            placed_.push_back(b);
        } else {
            extend(b);
        }
    }
}

std::optional<std::size_t> PlacedRunIndex::find(std::span<const std::uint8_t> run) const {
    if (run.empty() || run.size() > placed_.size()) {
        return std::nullopt;
    }
    if (placed_.size() > indexLimit_) {
        auto found = std::search(placed_.begin(), placed_.end(), run.begin(), run.end());
        if (found == placed_.end()) {
            return std::nullopt;
        }
        return std::size_t(found - placed_.begin());
    }
    std::uint32_t state = 0;
    for (std::uint8_t b : run) {
        state = target(state, b);
        if (state == kNone) {
            return std::nullopt;
        }
    }
    return std::size_t(states_[state].firstEnd) + 1 - run.size();
}
