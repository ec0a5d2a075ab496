#include "script/pointer_pass_scan.h"

#include "script/pointer_search.h"

#include <algorithm>
#include <cstring>

FirstDifferenceTable::FirstDifferenceTable(std::span<const std::int32_t> offsets, int freq)
    : nextJ_(std::size_t(freq), -1) {
    std::vector<std::int64_t> diffs(static_cast<std::size_t>(freq));
    for (int j = 0; j < freq; ++j) {
        diffs[std::size_t(j)] =
            std::int64_t(offsets[std::size_t(j + freq)]) - offsets[std::size_t(j)];
    }
    auto [lo, hi] = std::minmax_element(diffs.begin(), diffs.end());
    lowest_ = *lo;
    highest_ = *hi;
    if (*hi - *lo >= kDirectSpan) {
        for (int j = 0; j < freq; ++j) {
            spread_.emplace_back(diffs[std::size_t(j)], j);
        }
        std::sort(spread_.begin(), spread_.end());
        for (std::size_t k = 0; k + 1 < spread_.size(); ++k) {
            if (spread_[k].first == spread_[k + 1].first) {
                nextJ_[std::size_t(spread_[k].second)] = spread_[k + 1].second;
            }
        }
        return;
    }
    // The strings of the text window lie at most a few KiB apart, so the
    // table is small.
    firstJ_.assign(std::size_t(*hi - *lo + 1), -1);
    for (int j = freq - 1; j >= 0; --j) {
        auto& slot = firstJ_[std::size_t(diffs[std::size_t(j)] - lowest_)];
        nextJ_[std::size_t(j)] = slot;
        slot = j;
    }
}

int FirstDifferenceTable::firstSpread(std::int64_t d) const {
    auto it = std::lower_bound(spread_.begin(), spread_.end(), std::pair<std::int64_t, int>(d, -1));
    return it != spread_.end() && it->first == d ? it->second : -1;
}

namespace {

// Bytes an entry read past the candidate's first byte may reach: 16
// entries of up to 4 bytes, each read as 4 bytes.
constexpr std::int64_t kReach = 16 * 4 + 4;

// The `size`-byte little-endian entry at `at`; 4 bytes must be readable.
inline std::int64_t LoadEntry(const std::uint8_t* at, std::uint32_t mask) {
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return std::int64_t(v & mask); // the image is little-endian on every target
}

inline bool FullMatch(const std::uint8_t* at, int size, std::uint32_t mask, int freq, int j,
                      std::span<const std::int32_t> offsets, std::int64_t e0) {
    const std::int64_t base = e0 - offsets[std::size_t(j)];
    for (int t = 15; t >= 1; --t) {
        std::int64_t value = LoadEntry(at + t * size, mask) - base;
        std::int64_t expected = offsets[std::size_t(j + t * freq)];
        if (size == 1 ? ((value & 0xFF) != (expected & 0xFF)) : value != expected) {
            return false;
        }
    }
    return true;
}

// The `Size`-byte little-endian entry at `at`, from single bytes so that
// a loop over positions vectorises.
template <int Size> inline std::uint32_t EntryBytes(const std::uint8_t* at) {
    std::uint32_t v = at[0];
    if constexpr (Size > 1) {
        v |= std::uint32_t(at[1]) << 8;
    }
    if constexpr (Size > 2) {
        v |= std::uint32_t(at[2]) << 16;
    }
    if constexpr (Size > 3) {
        v |= std::uint32_t(at[3]) << 24;
    }
    return v;
}

// Positions 0..count-1 whose 16 entries lie in `bytes`.
template <int Size>
std::optional<PassMatch> ScanDirect(const std::uint8_t* bytes, std::int64_t count, int freq,
                                    std::span<const std::int32_t> offsets,
                                    const FirstDifferenceTable& table) {
    constexpr std::uint32_t mask = Size == 4 ? 0xFFFFFFFFu : (1u << (8 * Size)) - 1;
    // A difference d has a j only when d - lowest lies in 0..spread; in
    // 32-bit arithmetic that holds for every such d too (it may also hold
    // for others, which the look-up then rejects).
    const std::uint32_t lowest = std::uint32_t(table.lowest());
    const std::uint32_t spread =
        std::uint32_t(std::min<std::int64_t>(table.highest() - table.lowest(), 0xFFFFFFFF));
    constexpr std::int64_t kBlock = 256;
    alignas(8) std::uint8_t near[kBlock];
    for (std::int64_t start = 0; start < count; start += kBlock) {
        const std::int64_t m = std::min(kBlock, count - start);
        const std::uint8_t* b = bytes + start;
        for (std::int64_t i = 0; i < m; ++i) {
            const std::uint32_t d = EntryBytes<Size>(b + i + Size) - EntryBytes<Size>(b + i);
            near[i] = std::uint8_t(d - lowest <= spread);
        }
        for (std::int64_t i = m; i < kBlock; ++i) {
            near[i] = 0;
        }
        for (std::int64_t w = 0; w < m; w += 8) {
            std::uint64_t word;
            std::memcpy(&word, near + w, sizeof word);
            if (word == 0) {
                continue;
            }
            for (std::int64_t i = w; i < w + 8 && i < m; ++i) {
                if (!near[i]) {
                    continue;
                }
                const std::uint8_t* at = b + i;
                const std::int64_t e0 = LoadEntry(at, mask);
                for (int j = table.first(LoadEntry(at + Size, mask) - e0); j >= 0;
                     j = table.next(j)) {
                    if (FullMatch(at, Size, mask, freq, j, offsets, e0)) {
                        return PassMatch{std::int32_t(start + i), j};
                    }
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PassMatch> ScanPointerPass(std::span<const std::uint8_t> image, int size, int freq,
                                         std::span<const std::int32_t> offsets, std::int64_t from) {
    const FirstDifferenceTable table(offsets, freq);
    const std::uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    const std::int64_t n = std::int64_t(image.size());
    const std::uint8_t* bytes = image.data();

    // Positions whose 16 entries lie wholly in the image read them
    // directly; the last few go through a zero-padded copy of the tail.
    from = std::clamp<std::int64_t>(from, 0, n);
    const std::int64_t direct = std::max<std::int64_t>(0, n - kReach);
    std::optional<PassMatch> found;
    if (from < direct) {
        const std::uint8_t* start = bytes + from;
        const std::int64_t count = direct - from;
        switch (size) {
        case 1:
            found = ScanDirect<1>(start, count, freq, offsets, table);
            break;
        case 2:
            found = ScanDirect<2>(start, count, freq, offsets, table);
            break;
        case 3:
            found = ScanDirect<3>(start, count, freq, offsets, table);
            break;
        default:
            found = ScanDirect<4>(start, count, freq, offsets, table);
            break;
        }
    }
    if (found) {
        found->position = std::int32_t(found->position + from);
        return found;
    }
    std::vector<std::uint8_t> tail(std::size_t(n - direct + kReach), 0);
    std::copy(image.begin() + direct, image.end(), tail.begin());
    for (std::int64_t p = std::max(direct, from); p < n; ++p) {
        const std::uint8_t* at = tail.data() + (p - direct);
        const std::int64_t e0 = LoadEntry(at, mask);
        for (int j = table.first(LoadEntry(at + size, mask) - e0); j >= 0; j = table.next(j)) {
            if (FullMatch(at, size, mask, freq, j, offsets, e0)) {
                return PassMatch{std::int32_t(p), j};
            }
        }
    }
    return std::nullopt;
}
