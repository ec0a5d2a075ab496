#include "script/reuse_index.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t Gram4(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Gram3(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// The first offset at which `run` stands in `bytes`: the first byte is
// looked for with memchr, the rest compared where it is found.
std::optional<std::size_t> PlainFind(std::span<const std::uint8_t> bytes,
                                     std::span<const std::uint8_t> run) {
    const std::size_t m = run.size();
    if (m == 0 || m > bytes.size()) {
        return std::nullopt;
    }
    const std::uint8_t* start = bytes.data();
    const std::uint8_t* last = start + (bytes.size() - m);
    for (const std::uint8_t* p = start; p <= last; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, run[0], std::size_t(last - p) + 1));
        if (!p) {
            break;
        }
        if (std::memcmp(p + 1, run.data() + 1, m - 1) == 0) {
            return std::size_t(p - start);
        }
    }
    return std::nullopt;
}

} // namespace

PlacedRunIndex::GramTable::GramTable() : slots_(64) {}

std::size_t PlacedRunIndex::GramTable::slotOf(std::uint32_t key) const {
    // Fibonacci hashing onto the power-of-two table; the upper bits mix all
    // four bytes.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[slot].count != 0 && slots_[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

const PlacedRunIndex::Gram* PlacedRunIndex::GramTable::find(std::uint32_t key) const {
    const Gram& gram = slots_[slotOf(key)];
    return gram.count != 0 ? &gram : nullptr;
}

PlacedRunIndex::Gram& PlacedRunIndex::GramTable::findOrAdd(std::uint32_t key) {
    std::size_t slot = slotOf(key);
    if (slots_[slot].count != 0) {
        return slots_[slot];
    }
    if (2 * (used_ + 1) > slots_.size()) {
        grow();
        slot = slotOf(key);
    }
    ++used_;
    slots_[slot].key = key;
    return slots_[slot];
}

void PlacedRunIndex::GramTable::grow() {
    std::vector<Gram> old(2 * slots_.size());
    old.swap(slots_);
    for (const Gram& gram : old) {
        if (gram.count != 0) {
            slots_[slotOf(gram.key)] = gram;
        }
    }
}

PlacedRunIndex::PlacedRunIndex(std::size_t indexLimit)
    : first1_(256, kNone), indexLimit_(std::min(indexLimit, kMaxIndexed)) {}

void PlacedRunIndex::reserve(std::size_t bytes) {
    placed_.reserve(bytes);
    next_.reserve(std::min(bytes, indexLimit_));
}

void PlacedRunIndex::extend(std::uint8_t byte) {
    const std::uint32_t i = std::uint32_t(placed_.size());
    placed_.push_back(byte);
    next_.push_back(kNone);
    if (first1_[byte] == kNone) {
        first1_[byte] = i;
    }
    if (i < 1) {
        return;
    }
    if (first2_.empty()) {
        first2_.assign(65536, kNone);
    }
    std::uint32_t& pair = first2_[std::size_t(placed_[i - 1]) | std::size_t(byte) << 8];
    if (pair == kNone) {
        pair = i - 1;
    }
    if (i < 2) {
        return;
    }
    Gram& three = grams3_.findOrAdd(Gram3(&placed_[i - 2]));
    if (three.count == 0) {
        three.head = i - 2;
        three.count = 1;
    }
    if (i < 3) {
        return;
    }
    // The gram that starts three bytes back is now complete: it joins the
    // end of its chain.
    const std::uint32_t at = i - 3;
    Gram& four = grams4_.findOrAdd(Gram4(&placed_[at]));
    if (four.count == 0) {
        four.head = at;
    } else {
        next_[four.tail] = at;
    }
    four.tail = at;
    ++four.count;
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

std::optional<std::size_t> PlacedRunIndex::findLong(std::span<const std::uint8_t> run) const {
    const std::size_t m = run.size();
    // The rarest gram of the run; a gram that never occurs rules it out.
    const Gram* rarest = nullptr;
    std::size_t distance = 0;
    for (std::size_t j = 0; j + 4 <= m; ++j) {
        const Gram* gram = grams4_.find(Gram4(&run[j]));
        if (!gram) {
            return std::nullopt;
        }
        if (!rarest || gram->count < rarest->count) {
            rarest = gram;
            distance = j;
            if (gram->count == 1) {
                break;
            }
        }
    }
    const std::size_t n = placed_.size();
    // The run's first four bytes rule out most candidates without a call.
    const std::uint32_t head = Gram4(run.data());
    for (std::uint32_t p = rarest->head; p != kNone; p = next_[p]) {
        if (p < distance) {
            continue;
        }
        const std::size_t start = p - distance;
        if (start + m > n) {
            break; // later candidates start later still
        }
        if (Gram4(&placed_[start]) == head &&
            std::memcmp(&placed_[start + 4], run.data() + 4, m - 4) == 0) {
            return start;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> PlacedRunIndex::find(std::span<const std::uint8_t> run) const {
    if (run.empty() || run.size() > placed_.size()) {
        return std::nullopt;
    }
    if (placed_.size() > indexLimit_) {
        return PlainFind(placed_, run);
    }
    std::uint32_t first = kNone;
    switch (run.size()) {
    case 1:
        first = first1_[run[0]];
        break;
    case 2:
        first = first2_[std::size_t(run[0]) | std::size_t(run[1]) << 8];
        break;
    case 3:
        if (const Gram* gram = grams3_.find(Gram3(run.data()))) {
            first = gram->head;
        }
        break;
    default:
        return findLong(run);
    }
    if (first == kNone) {
        return std::nullopt;
    }
    return first;
}
