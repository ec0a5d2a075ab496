/*
 * Answers where a run of bytes first stands in a growing buffer. append feeds bytes one at a time
 * to extend, which updates the first-position tables and the gram chains, until the index limit is
 * passed and find falls back to a plain scan. find picks its method by run length; long runs go
 * through findLong, which tries the sorted arrays in order and then walks one chain. Walks add to
 * steps_, and the next append reads that count to decide whether to call sortPlaced. Since find
 * changes steps_ and the table of remembered runs although it is const, concurrent calls need a
 * lock outside.
 */
#include "script/reuse_index.h"

#include "ips/suffix_array.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs the first byte lowest, whatever the machine's byte order: 41 42 43 44 gives 0x44434241.
// Four bytes must be readable at p.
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
    // The last start at which the run still fits: with 10 bytes and a run of 4 it is offset 6.
    const std::uint8_t* last = start + (bytes.size() - m);
    for (const std::uint8_t* p = start; p <= last; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, run[0], std::size_t(last - p) + 1));
        if (!p) {
            break;
        }
        // A run of one byte compares zero bytes here, which counts as equal.
        if (std::memcmp(p + 1, run.data() + 1, m - 1) == 0) {
            return std::size_t(p - start);
        }
    }
    return std::nullopt;
}

} // namespace

// The number of slots must stay a power of two, because slotOf uses size - 1 as its mask.
PlacedRunIndex::GramTable::GramTable() : slots_(64) {}

std::size_t PlacedRunIndex::GramTable::slotOf(std::uint32_t key) const {
    // Fibonacci hashing onto the power-of-two table; the upper bits mix all
    // four bytes.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    // Linear probing ends at the key or at a free slot. It relies on a free slot being there,
    // which the half-full limit ensures, and on entries not being removed singly, which would cut
    // a probe path.
    while (slots_[slot].count != 0 && slots_[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

const PlacedRunIndex::Gram* PlacedRunIndex::GramTable::find(std::uint32_t key) const {
    const Gram& gram = slots_[slotOf(key)];
    return gram.count != 0 ? &gram : nullptr;
}

// The caller must raise count from 0 before the table is used again, or the slot still looks free
// although used_ has counted it. The reference holds only until the next added key, which may move
// the slots.
PlacedRunIndex::Gram& PlacedRunIndex::GramTable::findOrAdd(std::uint32_t key) {
    std::size_t slot = slotOf(key);
    if (slots_[slot].count != 0) {
        return slots_[slot];
    }
    // With 64 slots, 32 keys fit; the 33rd gives 66 > 64 and doubles the table. The slot is then
    // looked up again, as the mask has changed.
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
    // After the swap slots_ is the larger, empty vector, so slotOf already probes the new table
    // while the old entries are copied over.
    old.swap(slots_);
    for (const Gram& gram : old) {
        if (gram.count != 0) {
            slots_[slotOf(gram.key)] = gram;
        }
    }
}

PlacedRunIndex::PlacedRunIndex(std::size_t indexLimit, std::size_t sortFloor)
    : first1_(256, kNone), indexLimit_(std::min(indexLimit, kMaxIndexed)), sortFloor_(sortFloor) {}

void PlacedRunIndex::reserve(std::size_t bytes) {
    placed_.reserve(bytes);
    next_.reserve(std::min(bytes, indexLimit_));
}

void PlacedRunIndex::extend(std::uint8_t byte) {
    const std::uint32_t i = std::uint32_t(placed_.size());
    placed_.push_back(byte);
    // Every byte gets a link, even before its gram is complete, so that next_ stays in step with
    // the positions from nextBase_ on.
    next_.push_back(kNone);
    if (first1_[byte] == kNone) {
        first1_[byte] = i;
    }
    if (i < 1) {
        return;
    }
    // Made only at the second byte. find refuses runs longer than the placed bytes, so a two-byte
    // run is not looked up before this table exists.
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
    // Only the first position matters for three bytes; the count of 1 just marks the slot as
    // taken.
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
    // Once bytes are sorted, only the grams after them are chained (the
    // links of the sorted bytes are dropped); every gram is still counted.
    Gram& four = grams4_.findOrAdd(Gram4(&placed_[at]));
    Gram* chain = &four;
    if (!sorted_.empty()) {
        // findLong needs this count to tell a gram that occurs nowhere from one that stands only
        // in sorted bytes.
        ++four.count;
        // A gram that starts in sorted bytes and ends past them is left to the border scan of
        // findSorted. With sortedEnd_ at 100, the byte at 102 completes the gram at 99, which is
        // only counted; the byte at 103 starts the chains with position 100.
        if (at < sortedEnd_) {
            return;
        }
        chain = &recent_.findOrAdd(four.key);
    }
    if (chain->count == 0) {
        chain->head = at;
    } else {
        // Positions arrive in rising order, so linking at the tail keeps the chain sorted, and
        // walk meets the smallest start first.
        next_[chain->tail - nextBase_] = at;
    }
    chain->tail = at;
    ++chain->count;
}

void PlacedRunIndex::append(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (placed_.size() >= indexLimit_) {
            placed_.push_back(b);
        } else {
            extend(b);
        }
    }
    // Sorting waits for an append because find may not change the arrays. With a floor of 65536
    // and 10000 bytes not yet sorted, it takes more than 75536 steps.
    if (placed_.size() <= indexLimit_ &&
        steps_ > sortFloor_ + kStepsPerByte * (placed_.size() - sortedEnd_)) {
        sortPlaced();
    }
}

void PlacedRunIndex::sortPlaced() {
    const auto end = std::uint32_t(placed_.size());
    std::uint32_t begin = sortedEnd_;
    // An array not longer than the bytes that join it is sorted again
    // with them: each array is longer than all after it together.
    while (!sorted_.empty() && sorted_.back().end - sorted_.back().begin <= end - begin) {
        begin = sorted_.back().begin;
        sorted_.pop_back();
    }
    SortedPart part;
    part.begin = begin;
    part.end = end;
    part.sa = SuffixArray(std::span(placed_).subspan(begin, end - begin));
    // findSorted has its own kBlock, which must have the same value.
    constexpr std::size_t kBlock = 64;
    // Rounded up so that a partly filled last block gets a minimum too: 130 ranks need 3 blocks.
    part.blockMin.assign((part.sa.size() + kBlock - 1) / kBlock, kNone);
    for (std::size_t r = 0; r < part.sa.size(); ++r) {
        part.blockMin[r / kBlock] = std::min(part.blockMin[r / kBlock], std::uint32_t(part.sa[r]));
    }
    part.superMin.assign((part.blockMin.size() + kBlock - 1) / kBlock, kNone);
    for (std::size_t b = 0; b < part.blockMin.size(); ++b) {
        part.superMin[b / kBlock] = std::min(part.superMin[b / kBlock], part.blockMin[b]);
    }
    sorted_.push_back(std::move(part));
    sortedEnd_ = end;
    recent_ = GramTable();
    next_ = {};
    // The next byte placed has position `end`, and its link must land at index 0 of the emptied
    // next_. The chains in recent_ are dropped together with the links they point into.
    nextBase_ = end;
    steps_ = 0;
}

std::optional<std::size_t> PlacedRunIndex::findSorted(const SortedPart& part,
                                                      std::span<const std::uint8_t> run) const {
    const std::uint8_t* text = placed_.data() + part.begin;
    const std::size_t length = part.end - part.begin;
    const std::size_t m = run.size();
    // Sorts before the run and every suffix that begins with it.
    auto below = [&](std::int32_t p) {
        const std::size_t left = length - std::size_t(p);
        const int c = std::memcmp(text + p, run.data(), std::min(left, m));
        // A suffix that is a proper prefix of the run sorts before it: for the run ABCD the suffix
        // ABC compares equal over 3 bytes, and 3 < 4 puts it below.
        return c != 0 ? c < 0 : left < m;
    };
    auto beginsWithRun = [&](std::int32_t p) {
        return length - std::size_t(p) >= m && std::memcmp(text + p, run.data(), m) == 0;
    };
    const std::vector<std::int32_t>& sa = part.sa;
    const std::size_t lo =
        std::size_t(std::partition_point(sa.begin(), sa.end(), below) - sa.begin());
    if (lo < sa.size() && beginsWithRun(sa[lo])) {
        // The suffixes that begin with the run are neighbours in the array, so a second binary
        // search finds their end.
        const std::size_t hi = std::size_t(
            std::partition_point(sa.begin() + std::ptrdiff_t(lo), sa.end(), beginsWithRun) -
            sa.begin());
        // The smallest start among the ranks [lo, hi).
        constexpr std::size_t kBlock = 64;
        // Ranks follow the sorting of the text, not the positions, so the whole range must be
        // covered. For ranks 50 to 299, ranks 50 to 63 are read singly, blocks 1 to 3 cover 64 to
        // 255, and 256 to 299 are read singly again.
        std::uint32_t best = kNone;
        std::size_t r = lo;
        for (; r < hi && r % kBlock != 0; ++r) {
            best = std::min(best, std::uint32_t(sa[r]));
        }
        std::size_t b = r / kBlock;
        for (; (b + 1) * kBlock <= hi && b % kBlock != 0; ++b) {
            best = std::min(best, part.blockMin[b]);
        }
        // One step here covers 64 blocks, that is 4096 ranks.
        for (; (b + kBlock) * kBlock <= hi; b += kBlock) {
            best = std::min(best, part.superMin[b / kBlock]);
        }
        for (; (b + 1) * kBlock <= hi; ++b) {
            best = std::min(best, part.blockMin[b]);
        }
        // The max matters when the range ends inside its first block: for ranks 50 to 59, r is 60
        // and b is 0, and starting at 0 would take in ranks that do not match.
        for (r = std::max(r, b * kBlock); r < hi; ++r) {
            best = std::min(best, std::uint32_t(sa[r]));
        }
        return part.begin + std::size_t(best);
    }
    // A run that begins in these bytes and ends past them.
    const std::size_t n = placed_.size();
    // Starts up to end - m were settled by the search above. With end 100 and a run of 5 bytes, 96
    // to 99 remain. They are larger than any start inside the array, so they come second.
    std::size_t start = part.end - std::min<std::size_t>(length, m - 1);
    while (start < part.end && start + m <= n) {
        // Limited to this part's bytes: later starts belong to the next array or to the chains.
        const void* hit = std::memchr(&placed_[start], run[0], part.end - start);
        if (!hit) {
            break;
        }
        start = std::size_t(static_cast<const std::uint8_t*>(hit) - placed_.data());
        if (start + m <= n && std::memcmp(&placed_[start], run.data(), m) == 0) {
            return start;
        }
        ++start;
    }
    return std::nullopt;
}

std::optional<std::size_t> PlacedRunIndex::walk(const Gram& gram, std::size_t distance,
                                                std::span<const std::uint8_t> run,
                                                std::size_t from) const {
    const std::size_t m = run.size();
    const std::size_t n = placed_.size();
    // The run's first four bytes rule out most candidates without a call.
    const std::uint32_t head = Gram4(run.data());
    // The gram must come from the table whose links next_ holds now: grams4_ before the first
    // sort, recent_ after it.
    for (std::uint32_t p = gram.head; p != kNone; p = next_[p - nextBase_]) {
        ++steps_;
        // Skips starts before `from`, which the arrays have answered, and keeps the subtraction
        // below from wrapping: a gram at 4 with distance 6 would start the run at -2.
        if (p < distance + from) {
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

std::optional<std::size_t> PlacedRunIndex::findLong(std::span<const std::uint8_t> run) const {
    const std::size_t m = run.size();
    // The rarest gram of the run; a gram that never occurs rules it out.
    // Among the bytes placed after the last sorted array, the rarest there.
    const Gram* rarest = nullptr;
    std::size_t distance = 0;
    const GramTable& grams = sorted_.empty() ? grams4_ : recent_;
    bool absent = false;
    for (std::size_t j = 0; j + 4 <= m; ++j) {
        const std::uint32_t key = Gram4(&run[j]);
        const Gram* gram = grams.find(key);
        if (!gram) {
            // A gram missing from recent_ may still stand in sorted bytes; only grams4_ can say
            // that it occurs nowhere.
            if (sorted_.empty() || !grams4_.find(key)) {
                return std::nullopt;
            }
            absent = true; // not after the arrays; the arrays still may hold the run
            continue;
        }
        if (!rarest || gram->count < rarest->count) {
            rarest = gram;
            distance = j;
            // No gram can be rarer than one. With sorted arrays the loop goes on, since a later
            // gram may still prove the run absent.
            if (gram->count == 1 && sorted_.empty()) {
                break;
            }
        }
    }
    // The arrays are in the order of their bytes, so the first hit is the smallest offset.
    for (const SortedPart& part : sorted_) {
        if (std::optional<std::size_t> start = findSorted(part, run)) {
            return start;
        }
    }
    // A run lying wholly after the arrays would have all its grams in recent_, so one missing gram
    // rules out the walk.
    if (absent || !rarest) {
        return std::nullopt;
    }
    return walk(*rarest, distance, run, sortedEnd_);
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
        // The index puts the first byte lowest, as extend does; both must agree.
        first = first2_[std::size_t(run[0]) | std::size_t(run[1]) << 8];
        break;
    case 3:
        if (const Gram* gram = grams3_.find(Gram3(run.data()))) {
            first = gram->head;
        }
        break;
    default:
        if (sorted_.empty()) {
            return findLong(run);
        }
        return findRemembered(run);
    }
    if (first == kNone) {
        return std::nullopt;
    }
    return first;
}

namespace {

std::uint64_t RunHash(std::span<const std::uint8_t> run) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ run.size();
    std::size_t j = 0;
    for (; j + 8 <= run.size(); j += 8) {
        std::uint64_t word = 0;
        // memcpy reads the word without needing an aligned address.
        std::memcpy(&word, run.data() + j, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    for (; j < run.size(); ++j) {
        h = (h ^ run[j]) * 0x94D049BB133111EBull;
    }
    return h ^ (h >> 29);
}

} // namespace

std::optional<std::size_t> PlacedRunIndex::findRemembered(std::span<const std::uint8_t> run) const {
    // A run found once stands at that offset for good: bytes are only
    // appended, and a smaller offset would have held it already.
    const std::uint64_t hash = RunHash(run);
    auto slotOf = [&](std::uint64_t h) {
        const std::size_t mask = found_.size() - 1;
        std::size_t slot = std::size_t(h) & mask;
        while (found_[slot].length != 0 &&
               (found_[slot].hash != h || found_[slot].length != run.size())) {
            slot = (slot + 1) & mask;
        }
        return slot;
    };
    // An empty table has no slot to probe, and its mask would wrap.
    if (!found_.empty()) {
        const FoundRun& known = found_[slotOf(hash)];
        if (known.length != 0 && std::memcmp(&placed_[known.offset], run.data(), run.size()) == 0) {
            return known.offset;
        }
        if (known.length != 0) {
            return findLong(run); // another run of the same hash keeps the slot
        }
    }
    const std::optional<std::size_t> start = findLong(run);
    // Only hits are remembered: a run absent now may appear with a later append.
    if (start && run.size() <= 0xFFFFFFFFu) {
        if (2 * (foundCount_ + 1) > found_.size()) {
            std::vector<FoundRun> old(std::max<std::size_t>(64, 2 * found_.size()));
            old.swap(found_);
            for (const FoundRun& entry : old) {
                if (entry.length != 0) {
                    // slotOf compares with the length of the current run, so it cannot place old
                    // entries. They differ from each other in hash or length, so the next free
                    // slot will do.
                    const std::size_t mask = found_.size() - 1;
                    std::size_t slot = std::size_t(entry.hash) & mask;
                    while (found_[slot].length != 0) {
                        slot = (slot + 1) & mask;
                    }
                    found_[slot] = entry;
                }
            }
        }
        // The slot is looked up after any growth, because the mask may have changed.
        found_[slotOf(hash)] = {hash, std::uint32_t(*start), std::uint32_t(run.size())};
        ++foundCount_;
    }
    return start;
}
