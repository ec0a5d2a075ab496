// Creating BPS patches. For every target position the encoder looks up
// the longest matches in the whole source and in the target before it,
// each through a suffix array searched with the position's suffix (the
// sorted neighbours of that place hold the longest matches, and shorter
// ones that may lie nearer the last copy). It then parses the target
// greedily, with a one-position look-ahead, by what each action saves over
// literal bytes. The two suffix arrays are all the index it keeps: four
// bytes per byte of each file.
//
// When the target is the source's size and differs from it only in few
// short, scattered stretches (translated strings, changed pointers), a
// first pass finds those stretches by comparing the images in place, and
// only each stretch's target bytes and the source bytes around it are
// indexed, one stretch at a time; between stretches the source is read in
// place, so the whole images are never sorted.
#include "ips/bps_patch.h"
#include "ips/suffix_array.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace bps {

namespace {

using patchcodec::AppendNumber;
using patchcodec::NumberSize;

// A match this long is taken without looking a byte further.
constexpr std::size_t kLongMatch = 4096;
// Sorted neighbours looked at on each side for a nearer target copy, and
// the shortest copy worth looking for (shorter ones cost what they save).
constexpr std::size_t kTargetNeighbours = 32;
constexpr std::size_t kSourceNeighbours = 16;
constexpr std::size_t kShortestCopy = 3;
// Texts shorter than this are searched without a table of pair starts
// (its 65,536 entries would cost more than they save).
constexpr std::size_t kPairTableFrom = 65536;

// Equal leading bytes of `a` and `b`, looking at most at `limit` bytes;
// eight bytes compared at a time.
std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            return n + std::size_t(std::countr_zero(x ^ y) / 8); // little-endian hosts
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// The index of a pair of bytes in PairStarts.
constexpr std::size_t PairKey(std::uint8_t a, std::uint8_t b) {
    return std::size_t(a) << 8 | b;
}

// Where the suffixes that begin with each pair of bytes lie in sorted
// order: a binary search for a pattern of two bytes or more starts within
// its pair's ranks, already sure of their first two bytes.
class PairStarts {
  public:
    // An empty text keeps no table (and is never asked for a range).
    explicit PairStarts(std::span<const std::uint8_t> text) {
        if (text.empty()) {
            return;
        }
        starts_.assign(65537, 0);
        std::vector<std::uint32_t> counts(65536, 0);
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            ++counts[PairKey(text[i], text[i + 1])];
        }
        // The last byte alone sorts before every longer suffix that
        // begins with it, after all that begin with a smaller byte.
        single_ = PairKey(text.back(), 0);
        std::uint32_t total = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            total += k == single_ ? 1 : 0;
            starts_[k] = total;
            total += counts[k];
        }
        starts_[counts.size()] = total;
    }

    // The ranks [lo, hi) of the suffixes of two bytes or more that begin
    // with `pattern`'s first two bytes.
    [[nodiscard]] std::pair<std::size_t, std::size_t> range(const std::uint8_t* pattern) const {
        const std::size_t key = PairKey(pattern[0], pattern[1]);
        return {starts_[key], starts_[key + 1] - (key + 1 == single_ ? 1 : 0)};
    }

  private:
    std::vector<std::uint32_t> starts_;
    std::size_t single_ = 0;
};

// The suffix array of `text`. Small texts (the windows around scattered
// changes) are sorted by induced sorting, which makes the same array
// without the large tables the other sorter sets up for every call.
std::vector<std::int32_t> Sorted(std::span<const std::uint8_t> text) {
    return text.size() < kPairTableFrom ? SuffixArrayByInducedSorting(text) : SuffixArray(text);
}

// Longest matches in the source, or in a window of it [begin, end): the
// suffix array sorts the window's suffixes, and a match found there is
// measured against the whole source. Small windows keep no pair table
// (the binary search then starts from all ranks and finds the same place).
class SourceIndex {
  public:
    SourceIndex(std::span<const std::uint8_t> source, std::size_t begin, std::size_t end)
        : source_(source), begin_(begin), end_(end),
          sa_(Sorted(source.subspan(begin, end - begin))),
          pairs_(end - begin >= kPairTableFrom ? source.subspan(begin, end - begin)
                                               : std::span<const std::uint8_t>()),
          paired_(end - begin >= kPairTableFrom) {}

    // Offers `offer(length, position)` the matches of `pattern` in the
    // source next to where it would sort: the longest among them.
    template <class Offer>
    void matches(std::span<const std::uint8_t> pattern, const Offer& offer) const {
        if (sa_.empty() || pattern.empty()) {
            return;
        }
        // Binary search for the first suffix not below the pattern; the
        // prefix both bounds share with the pattern is skipped.
        std::size_t lo = 0;
        std::size_t hi = sa_.size();
        std::size_t lowMatch = 0;
        std::size_t highMatch = 0;
        if (paired_ && pattern.size() >= 2) {
            std::tie(lo, hi) = pairs_.range(pattern.data());
            lowMatch = highMatch = 2;
        }
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::size_t skip = std::min(lowMatch, highMatch);
            const std::size_t at = begin_ + std::size_t(sa_[mid]);
            const std::size_t limit = std::min(end_ - at, pattern.size());
            const std::size_t n =
                skip + MatchLength(source_.data() + at + skip, pattern.data() + skip, limit - skip);
            const bool below =
                n < pattern.size() && (n == end_ - at || source_[at + n] < pattern[n]);
            if (below) {
                lo = mid + 1;
                lowMatch = n;
            } else {
                hi = mid;
                highMatch = n;
            }
        }
        // Matches grow shorter away from the pattern's place in sorted
        // order; a few on each side are offered, since a shorter match
        // nearer the copy offset may cost less.
        auto consider = [&](std::size_t rank) {
            const std::size_t at = begin_ + std::size_t(sa_[rank]);
            const std::size_t n = MatchLength(source_.data() + at, pattern.data(),
                                              std::min(source_.size() - at, pattern.size()));
            if (n >= kShortestCopy) {
                offer(n, at);
            }
            return n >= kShortestCopy;
        };
        for (std::size_t r = lo, steps = 0; r < sa_.size() && steps < kSourceNeighbours;
             ++r, ++steps) {
            if (!consider(r)) {
                break;
            }
        }
        for (std::size_t r = lo, steps = 0; r > 0 && steps < kSourceNeighbours; --r, ++steps) {
            if (!consider(r - 1)) {
                break;
            }
        }
    }

  private:
    std::span<const std::uint8_t> source_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::vector<std::int32_t> sa_;
    PairStarts pairs_;
    bool paired_ = false;
};

// The target's sorted suffixes, with the smallest start of every block of
// 64 ranks and of every 64 such blocks. A target position's own rank is
// found by a binary search with its suffix; the earlier-starting suffixes
// nearest to it on either side in sorted order hold its longest earlier
// match (a match may overlap the position itself), and they are found
// through the block minima. Apart from the suffix array (four bytes per
// target byte) the index keeps a sixteenth of that.
class TargetIndex {
  public:
    explicit TargetIndex(std::span<const std::uint8_t> target) : target_(target) {
        if (target.size() < 2) {
            return;
        }
        sa_ = Sorted(target);
        if (target.size() >= kPairTableFrom) {
            pairs_ = PairStarts(target);
            paired_ = true;
        }
        blockMin_.assign((sa_.size() + kBlock - 1) / kBlock, 0xFFFFFFFFu);
        for (std::size_t r = 0; r < sa_.size(); ++r) {
            blockMin_[r / kBlock] = std::min(blockMin_[r / kBlock], std::uint32_t(sa_[r]));
        }
        superMin_.assign((blockMin_.size() + kBlock - 1) / kBlock, 0xFFFFFFFFu);
        for (std::size_t b = 0; b < blockMin_.size(); ++b) {
            superMin_[b / kBlock] = std::min(superMin_[b / kBlock], blockMin_[b]);
        }
    }

    [[nodiscard]] bool empty() const { return sa_.empty(); }

    // The rank of the suffix at `i`. The search compares at most
    // kRankPrefix bytes; among the suffixes that share that much with it
    // (a long repeat) its own entry is looked for one by one.
    [[nodiscard]] std::size_t rankOf(std::size_t i) const {
        const std::size_t m = target_.size();
        const std::uint8_t* pattern = target_.data() + i;
        const std::size_t length = std::min(m - i, kRankPrefix);
        std::size_t lo = 0;
        std::size_t hi = sa_.size();
        std::size_t lowMatch = 0;
        std::size_t highMatch = 0;
        if (paired_ && length >= 2) {
            std::tie(lo, hi) = pairs_.range(pattern);
            lowMatch = highMatch = 2;
        }
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::size_t skip = std::min(lowMatch, highMatch);
            const std::size_t at = std::size_t(sa_[mid]);
            const std::size_t limit = std::min(m - at, length);
            const std::size_t n =
                skip + MatchLength(target_.data() + at + skip, pattern + skip, limit - skip);
            const bool below = n < length && (n == m - at || target_[at + n] < pattern[n]);
            if (below) {
                lo = mid + 1;
                lowMatch = n;
            } else {
                hi = mid;
                highMatch = n;
            }
        }
        while (std::size_t(sa_[lo]) != i) {
            ++lo;
        }
        return lo;
    }

    // The longest earlier match of the suffix at `i` (rank `home`): the
    // nearest earlier suffix below it in sorted order, or the one above
    // when that shares more. Length 0 when there is none.
    [[nodiscard]] std::pair<std::size_t, std::size_t> longestEarlier(std::size_t i,
                                                                     std::size_t home) const {
        std::size_t length = 0;
        std::size_t position = 0;
        const std::size_t below = nearestEarlierBelow(home, i);
        if (below != kNone) {
            position = std::size_t(sa_[below]);
            length = Shared(position, i, target_.size() - i);
        }
        const std::size_t above = nearestEarlierAbove(home, i);
        if (above != kNone) {
            const std::size_t at = std::size_t(sa_[above]);
            const std::size_t n = Shared(at, i, target_.size() - i);
            if (n > length) {
                length = n;
                position = at;
            }
        }
        return {length, position};
    }

    // Offers `offer(length, position)` the earlier matches among the
    // kTargetNeighbours sorted neighbours on each side of rank `home`:
    // shorter matches than the longest, which may lie nearer the last
    // copy. A side ends at the first neighbour that shares fewer than
    // kShortestCopy bytes, since the prefix shared only shrinks away from
    // the position's place.
    template <class Offer>
    void neighbours(std::size_t i, std::size_t home, const Offer& offer) const {
        const std::size_t m = target_.size();
        auto consider = [&](std::size_t rank, std::size_t& bound) {
            const std::size_t at = std::size_t(sa_[rank]);
            if (at < i) {
                bound = Shared(at, i, bound);
                if (bound < kShortestCopy) {
                    return false;
                }
                offer(bound, at);
                return true;
            }
            // A later suffix is only passed over: it is enough to know
            // that it still shares the shortest copy's bytes.
            return Shared(at, i, std::min({kShortestCopy, m - at, m - i})) >= kShortestCopy;
        };
        std::size_t bound = m - i;
        for (std::size_t r = home, steps = 0; r > 0 && steps < kTargetNeighbours; --r, ++steps) {
            if (r > kPrefetch) {
                __builtin_prefetch(target_.data() + sa_[r - kPrefetch]);
            }
            if (!consider(r - 1, bound)) {
                break;
            }
        }
        bound = m - i;
        for (std::size_t r = home + 1, steps = 0; r < sa_.size() && steps < kTargetNeighbours;
             ++r, ++steps) {
            if (r + kPrefetch < sa_.size()) {
                __builtin_prefetch(target_.data() + sa_[r + kPrefetch]);
            }
            if (!consider(r, bound)) {
                break;
            }
        }
    }

  private:
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kNone = ~std::size_t(0);
    // Bytes the rank search compares at most.
    static constexpr std::size_t kRankPrefix = 256;
    // Ranks ahead whose bytes the neighbour walk asks the cache for.
    static constexpr std::size_t kPrefetch = 4;

    // Equal leading bytes of the suffixes at `at` and `i`, at most `limit`.
    [[nodiscard]] std::size_t Shared(std::size_t at, std::size_t i, std::size_t limit) const {
        return MatchLength(target_.data() + at, target_.data() + i, limit);
    }

    // The nearest rank below `home` whose suffix starts before `i`.
    [[nodiscard]] std::size_t nearestEarlierBelow(std::size_t home, std::size_t i) const {
        const auto earlier = [&](std::size_t r) { return std::size_t(sa_[r]) < i; };
        std::size_t r = home;
        while (r > 0 && r % kBlock != 0) {
            if (earlier(--r)) {
                return r;
            }
        }
        std::size_t b = r / kBlock; // blocks below b are left
        while (b > 0 && b % kBlock != 0) {
            if (blockMin_[--b] < i) {
                return LastEarlierIn(b, i);
            }
        }
        for (std::size_t s = b / kBlock; s > 0;) {
            if (superMin_[--s] < i) {
                for (std::size_t c = (s + 1) * kBlock; c > s * kBlock;) {
                    if (blockMin_[--c] < i) {
                        return LastEarlierIn(c, i);
                    }
                }
            }
        }
        return kNone;
    }

    // The nearest rank above `home` whose suffix starts before `i`.
    [[nodiscard]] std::size_t nearestEarlierAbove(std::size_t home, std::size_t i) const {
        const std::size_t n = sa_.size();
        std::size_t r = home + 1;
        for (; r < n && r % kBlock != 0; ++r) {
            if (std::size_t(sa_[r]) < i) {
                return r;
            }
        }
        if (r >= n) {
            return kNone; // the last block was the one just looked through
        }
        std::size_t b = r / kBlock; // the first block wholly above home
        for (; b < blockMin_.size() && b % kBlock != 0; ++b) {
            if (blockMin_[b] < i) {
                return FirstEarlierIn(b, i);
            }
        }
        if (b >= blockMin_.size()) {
            return kNone;
        }
        for (std::size_t s = b / kBlock; s < superMin_.size(); ++s) {
            if (superMin_[s] < i) {
                for (std::size_t c = s * kBlock; c < std::min((s + 1) * kBlock, blockMin_.size());
                     ++c) {
                    if (blockMin_[c] < i) {
                        return FirstEarlierIn(c, i);
                    }
                }
            }
        }
        return kNone;
    }

    [[nodiscard]] std::size_t LastEarlierIn(std::size_t block, std::size_t i) const {
        for (std::size_t r = std::min((block + 1) * kBlock, sa_.size()); r > block * kBlock;) {
            if (std::size_t(sa_[--r]) < i) {
                return r;
            }
        }
        return kNone; // not reached: the block's minimum is below i
    }

    [[nodiscard]] std::size_t FirstEarlierIn(std::size_t block, std::size_t i) const {
        for (std::size_t r = block * kBlock; r < std::min((block + 1) * kBlock, sa_.size()); ++r) {
            if (std::size_t(sa_[r]) < i) {
                return r;
            }
        }
        return kNone;
    }

    std::span<const std::uint8_t> target_;
    std::vector<std::int32_t> sa_;
    PairStarts pairs_{std::span<const std::uint8_t>()};
    bool paired_ = false;
    std::vector<std::uint32_t> blockMin_;
    std::vector<std::uint32_t> superMin_;
};

std::uint64_t SignedDistance(std::int64_t from, std::int64_t to) {
    const std::int64_t d = to - from;
    return d < 0 ? (std::uint64_t(-d) << 1) | 1 : std::uint64_t(d) << 1;
}

// A stretch of the target whose matches are looked up, [targetBegin,
// targetEnd), with the part of the source indexed for it. Outside every
// stretch only reading the source in place and going on where the last
// copies ended are weighed.
struct Window {
    std::size_t targetBegin = 0;
    std::size_t targetEnd = 0;
    std::size_t sourceBegin = 0;
    std::size_t sourceEnd = 0;
};

// Images of this size or more whose changes are few and scattered are
// encoded stretch by stretch.
constexpr std::size_t kStretchesFrom = 64 * 1024;
// Equal bytes that end a changed stretch, and that the stretch's window
// reaches past its last changed byte.
constexpr std::size_t kStretchGap = 64;
// The longest changed stretch (a longer one may be text moved from
// anywhere in the source: then the whole images are indexed).
constexpr std::size_t kLongestStretch = 256;
// Source bytes indexed on each side of a stretch.
constexpr std::size_t kSourceMargin = 64;

// The windows for a target of the source's size that differs from it in
// few short stretches, each stretch's target bytes and the source around
// it; none when the changes are long, many or the sizes differ, and the
// whole images are indexed as one window.
std::optional<std::vector<Window>> ScatteredStretches(std::span<const std::uint8_t> source,
                                                      std::span<const std::uint8_t> target) {
    const std::size_t m = target.size();
    if (source.size() != m || m < kStretchesFrom) {
        return std::nullopt;
    }
    const std::size_t mostWindows = m / 256;
    const std::size_t mostChanged = m / 16;
    std::vector<Window> windows;
    std::size_t changed = 0;
    std::size_t i = 0;
    while (i < m) {
        i += MatchLength(source.data() + i, target.data() + i, m - i);
        if (i == m) {
            break;
        }
        // A stretch: changed bytes with fewer than kStretchGap equal ones
        // between them.
        const std::size_t begin = i;
        std::size_t end = i + 1;
        while (end < m) {
            const std::size_t same = MatchLength(source.data() + end, target.data() + end,
                                                 std::min(kStretchGap, m - end));
            if (same == kStretchGap || end + same == m) {
                break;
            }
            end += same + 1;
            if (end - begin > kLongestStretch) {
                return std::nullopt;
            }
        }
        if (end - begin > kLongestStretch || windows.size() == mostWindows) {
            return std::nullopt;
        }
        changed += end - begin;
        if (changed > mostChanged) {
            return std::nullopt;
        }
        windows.push_back({begin, std::min(m, end + kStretchGap),
                           begin - std::min(begin, kSourceMargin),
                           std::min(m, end + kSourceMargin)});
        i = end;
    }
    return windows;
}

class Encoder {
  public:
    // Indexes the whole of both images.
    Encoder(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target)
        : source_(source), target_(target), windows_{{0, target.size(), 0, source.size()}} {
        build(0);
    }

    // Indexes each window when the encoder reaches it.
    Encoder(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
            std::vector<Window> windows)
        : source_(source), target_(target), windows_(std::move(windows)), stretches_(true) {}

    // Makes the index of the window at or after `j` ready once `j` has
    // reached it. The encoder asks for positions that never go back.
    void prepare(std::size_t j) {
        if (!stretches_) {
            return;
        }
        while (next_ < windows_.size() && windows_[next_].targetEnd <= j) {
            ++next_;
        }
        if (next_ < windows_.size() && j >= windows_[next_].targetBegin && active_ != next_) {
            build(next_);
        }
    }

    struct Choice {
        ActionKind kind = TargetRead;
        std::size_t length = 0;
        std::size_t position = 0;
        long long gain = 0; // bytes saved over writing the bytes literally
    };

    // The action at `i` that saves the most over literal bytes.
    [[nodiscard]] Choice best(std::size_t i) const {
        Choice choice;
        const std::size_t left = target_.size() - i;
        auto offer = [&](ActionKind kind, std::size_t length, std::size_t position,
                         std::size_t cost) {
            const long long gain = (long long)length - (long long)cost;
            if (length > 0 && gain > choice.gain) {
                choice = {kind, length, position, gain};
            }
        };
        if (i < source_.size()) {
            const std::size_t n = MatchLength(source_.data() + i, target_.data() + i,
                                              std::min(left, source_.size() - i));
            offer(SourceRead, n, i, n > 0 ? NumberSize((n - 1) << 2) : 0);
        }
        const Window* window = active_ < windows_.size() ? &windows_[active_] : nullptr;
        const bool indexed = window && i >= window->targetBegin && i < window->targetEnd;
        // The target index holds the window's bytes: its positions are
        // counted from the window's start.
        const std::size_t base = window ? window->targetBegin : 0;
        const bool targetIndexed = indexed && !targetIndex_->empty();
        if (indexed) {
            sourceIndex_->matches(target_.subspan(i), [&](std::size_t length, std::size_t at) {
                offer(SourceCopy, length, at,
                      NumberSize((length - 1) << 2 | SourceCopy) +
                          NumberSize(SignedDistance(sourceOffset_, std::int64_t(at))));
            });
        }
        const std::size_t home = targetIndexed ? targetIndex_->rankOf(i - base) : 0;
        if (targetIndexed) {
            auto [n, at] = targetIndex_->longestEarlier(i - base, home);
            at += base;
            if (n > 0) {
                offer(TargetCopy, n, at,
                      NumberSize((n - 1) << 2 | TargetCopy) +
                          NumberSize(SignedDistance(targetOffset_, std::int64_t(at))));
            }
        }
        // Going on where the last copies ended costs the shortest distance
        // (moved text with a changed byte inside, say), so those places
        // compete too.
        if (std::uint64_t(sourceOffset_) < source_.size()) {
            const std::size_t at = std::size_t(sourceOffset_);
            const std::size_t length = MatchLength(source_.data() + at, target_.data() + i,
                                                   std::min(left, source_.size() - at));
            if (length > 0) {
                offer(SourceCopy, length, at, NumberSize((length - 1) << 2 | SourceCopy) + 1);
            }
        }
        if (std::uint64_t(targetOffset_) < i) {
            const std::size_t at = std::size_t(targetOffset_);
            const std::size_t length = OverlappingMatch(at, i);
            if (length > 0) {
                offer(TargetCopy, length, at, NumberSize((length - 1) << 2 | TargetCopy) + 1);
            }
        }
        // Shorter earlier matches may lie nearer the target copy offset and
        // cost a shorter distance.
        if (targetIndexed) {
            targetIndex_->neighbours(i - base, home, [&](std::size_t length, std::size_t from) {
                const std::size_t at = from + base;
                offer(TargetCopy, length, at,
                      NumberSize((length - 1) << 2 | TargetCopy) +
                          NumberSize(SignedDistance(targetOffset_, std::int64_t(at))));
            });
        }
        return choice;
    }

    Bytes run(ActionCounts& counts) {
        Bytes out = {'B', 'P', 'S', '1'};
        AppendNumber(out, source_.size());
        AppendNumber(out, target_.size());
        AppendNumber(out, 0); // no metadata
        const std::size_t m = target_.size();
        std::size_t literalStart = 0;
        std::size_t i = 0;
        auto flushLiterals = [&] {
            if (literalStart < i) {
                const std::size_t n = i - literalStart;
                AppendNumber(out, (n - 1) << 2 | TargetRead);
                out.insert(out.end(), target_.begin() + std::ptrdiff_t(literalStart),
                           target_.begin() + std::ptrdiff_t(i));
                counts.actions[TargetRead] += 1;
                counts.bytes[TargetRead] += n;
            }
        };
        // The look-ahead's choice is the next position's own when the
        // byte goes out literally (the copy offsets are unchanged).
        std::optional<Choice> ahead;
        while (i < m) {
            prepare(i);
            const Choice choice = ahead ? *ahead : best(i);
            ahead.reset();
            // Breaking a run of literal bytes costs the next run's action.
            const long long needed = literalStart < i ? 1 : 0;
            if (choice.gain <= needed) {
                ++i;
                continue;
            }
            // A better action may start a byte later (a copy that runs into
            // where the source is read again, say): then this byte goes out
            // literally. Very long matches are taken as they are.
            if (choice.length < kLongMatch && i + 1 < m) {
                prepare(i + 1);
                const Choice next = best(i + 1);
                if (next.gain - (needed ? 1 : 2) > choice.gain) {
                    ahead = next;
                    ++i;
                    continue;
                }
            }
            flushLiterals();
            emit(out, choice);
            counts.actions[choice.kind] += 1;
            counts.bytes[choice.kind] += choice.length;
            i += choice.length;
            literalStart = i;
        }
        flushLiterals();
        patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(source_));
        patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(target_));
        patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(out));
        return out;
    }

  private:
    void build(std::size_t w) {
        const Window& window = windows_[w];
        // The old window's arrays go before the new ones are sorted.
        sourceIndex_.reset();
        targetIndex_.reset();
        sourceIndex_.emplace(source_, window.sourceBegin, window.sourceEnd);
        targetIndex_.emplace(
            target_.subspan(window.targetBegin, window.targetEnd - window.targetBegin));
        active_ = w;
    }

    // Bytes from `i` on equal to those from the earlier `from`, the copy
    // running into what it writes as a TargetCopy does.
    [[nodiscard]] std::size_t OverlappingMatch(std::size_t from, std::size_t i) const {
        const std::size_t m = target_.size();
        return MatchLength(target_.data() + from, target_.data() + i, m - i);
    }

    void emit(Bytes& out, const Choice& choice) {
        AppendNumber(out, (choice.length - 1) << 2 | choice.kind);
        if (choice.kind == SourceCopy) {
            AppendNumber(out, SignedDistance(sourceOffset_, std::int64_t(choice.position)));
            sourceOffset_ = std::int64_t(choice.position + choice.length);
        } else if (choice.kind == TargetCopy) {
            AppendNumber(out, SignedDistance(targetOffset_, std::int64_t(choice.position)));
            targetOffset_ = std::int64_t(choice.position + choice.length);
        }
    }

    std::span<const std::uint8_t> source_;
    std::span<const std::uint8_t> target_;
    std::vector<Window> windows_;
    bool stretches_ = false;
    std::size_t next_ = 0;                 // the first window not yet passed
    std::size_t active_ = ~std::size_t(0); // the window indexed now
    std::optional<SourceIndex> sourceIndex_;
    std::optional<TargetIndex> targetIndex_;
    std::int64_t sourceOffset_ = 0;
    std::int64_t targetOffset_ = 0;
};

} // namespace

Bytes Create(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
             ActionCounts* counts) {
    ActionCounts local;
    if (auto windows = ScatteredStretches(source, target)) {
        Encoder encoder(source, target, std::move(*windows));
        return encoder.run(counts ? *counts : local);
    }
    Encoder encoder(source, target);
    return encoder.run(counts ? *counts : local);
}

} // namespace bps
