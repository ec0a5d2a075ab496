#include "script/pointer_search.h"

#include "messages/run_log.h"
#include "script/pointer_pass_scan.h"

#include <algorithm>
#include <array>

bool StringOffsets::extendTo(std::size_t n) {
    while (offsets_.size() < n) {
        std::int32_t start = offsets_.back();
        if (start > kTextWindow) {
            return false;
        }
        // A string that runs past the window is measured from the image
        // itself, so its length is never cut short.
        offsets_.push_back(start + MeasureString(access_, AddressPlus(textStart_, start)));
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (offsets_[k] > kTextWindow) {
            return false;
        }
    }
    return true;
}

std::uint32_t EntryValueAt(std::span<const std::uint8_t> image, std::int64_t position, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        std::int64_t at = position + i;
        std::uint8_t b = (at >= 0 && at < std::int64_t(image.size())) ? image[std::size_t(at)] : 0;
        value = (value << 8) | b;
    }
    return value;
}

std::optional<PassMatch> SearchPointerPass(std::span<const std::uint8_t> image, int size, int freq,
                                           std::span<const std::int32_t> offsets,
                                           std::int64_t from) {
    if (size < 1 || size > 4 || freq < 1 || offsets.size() < std::size_t(16 * freq)) {
        return std::nullopt;
    }
    return ScanPointerPass(image, size, freq, offsets, from);
}

std::int32_t FindHighByteTable(const CandidateSource& next, std::int32_t reference) {
    std::optional<std::int32_t> best = next();
    if (!best) {
        return 0;
    }
    if (*best > reference) {
        // Every later candidate lies further above the reference.
        return *best;
    }
    while (std::optional<std::int32_t> match = next()) {
        if (*match <= reference) {
            best = match;
            continue;
        }
        if (*match - reference < reference - *best) {
            best = match;
        }
        break;
    }
    return *best;
}

std::optional<std::int32_t> HighByteCandidates::next() {
    const std::size_t n = rises_.size();
    while (n > 0 && at_ + n <= image_.size()) {
        const std::size_t q = at_++;
        const int start = image_[q];
        bool all = true;
        // The last rise first: it is the one most likely to differ.
        for (std::size_t t = n; t-- > 1;) {
            if (int(image_[q + t]) - start != rises_[t]) {
                all = false;
                break;
            }
        }
        if (all) {
            return std::int32_t(q);
        }
    }
    return std::nullopt;
}

namespace {

constexpr int kSizes[] = {3, 2, 1};
constexpr int kFrequencies[] = {1, 2, 4, 8, 16};
// Entries a table of 1-byte entries is compared over at most when its
// high bytes stay the same over the first 16 (strings in one page).
constexpr int kMaxHighEntries = 256;
// Candidates of a pass with 1-byte entries that are tried before the pass
// gives up: each one costs a scan of the image for its high bytes.
constexpr int kMaxByteCandidates = 64;

// What a matched candidate is compared with: the addresses of the strings
// that its entries lead to.
class CandidateTargets {
  public:
    CandidateTargets(StringOffsets& offsets, std::int32_t textAddress, std::int32_t textStart,
                     int freq, int j, bool given)
        : offsets_(offsets), textAddress_(textAddress), textStart_(textStart), freq_(freq), j_(j),
          given_(given) {}

    // The address entry t leads to; nullopt when its string lies beyond
    // the text window.
    [[nodiscard]] std::optional<std::int64_t> at(int t) {
        if (given_ && t == 0) {
            return std::int64_t(textAddress_);
        }
        // Entry 0 leads to the given string: entry t to string t * freq
        // counted from it, string t * freq - 1 of the text after it.
        std::size_t k = given_ ? std::size_t(t * freq_ - 1) : std::size_t(j_ + t * freq_);
        if (!offsets_.extendTo(k + 1)) {
            return std::nullopt;
        }
        return std::int64_t(textStart_) + offsets_.values()[k];
    }

  private:
    StringOffsets& offsets_;
    std::int32_t textAddress_;
    std::int32_t textStart_;
    int freq_;
    int j_;
    bool given_;
};

// True when the 16 entries of `size` bytes at `position` rise as the
// targets do (with 1-byte entries in their low 8 bits only).
bool EntriesRise(std::span<const std::uint8_t> image, std::int32_t position, int size,
                 CandidateTargets& targets) {
    const std::int64_t e0 = EntryValueAt(image, position, size);
    std::optional<std::int64_t> a0 = targets.at(0);
    if (!a0) {
        return false;
    }
    for (int t = 1; t < 16; ++t) {
        std::optional<std::int64_t> a = targets.at(t);
        if (!a) {
            return false;
        }
        std::int64_t rise = std::int64_t(EntryValueAt(image, position + t * size, size)) - e0;
        std::int64_t expected = *a - *a0;
        if (size == 1 ? ((rise - expected) & 0xFF) != 0 : rise != expected) {
            return false;
        }
    }
    return true;
}

// Completes a table of 1-byte entries at `low`: the table of high bytes
// nearest to it whose values, with the low bytes, rise exactly as the
// targets. When the first 16 high bytes would all be the same, the
// comparison goes on over further entries (while the low bytes still
// match) until one differs, so that a run of equal bytes elsewhere is not
// taken for the table; when none differs, every string lies in one page
// and the 1-byte table alone reads them.
std::optional<FoundTable> CompleteByteTable(std::span<const std::uint8_t> image, std::int32_t low,
                                            CandidateTargets& targets) {
    const std::int64_t a0 = *targets.at(0);
    const int l0 = EntryValueAt(image, low, 1);
    std::vector<int> rises;
    bool highChanges = false;
    for (int t = 0; t < kMaxHighEntries; ++t) {
        std::optional<std::int64_t> a = targets.at(t);
        if (!a || low + std::int64_t(t) >= std::int64_t(image.size())) {
            break;
        }
        std::int64_t lowRise = int(EntryValueAt(image, low + t, 1)) - l0;
        std::int64_t rest = (*a - a0) - lowRise;
        if (rest % 256 != 0 || rest / 256 < -255 || rest / 256 > 255) {
            break; // past the first 16: the table of low bytes ends here
        }
        rises.push_back(int(rest / 256));
        highChanges = highChanges || rest != 0;
        if (rises.size() >= 16 && highChanges) {
            break;
        }
    }
    if (rises.size() < 16) {
        return std::nullopt;
    }
    FoundTable found;
    found.low = low;
    if (!highChanges) {
        // Every string the table leads to lies in one page: the low bytes
        // alone read them.
        found.size = 1;
        found.first = std::int32_t(a0 - l0);
        return found;
    }
    HighByteCandidates candidates(image, rises);
    std::int32_t high = FindHighByteTable(
        [&candidates, low]() -> std::optional<std::int32_t> {
            while (std::optional<std::int32_t> q = candidates.next()) {
                if (*q != low) {
                    return q;
                }
            }
            return std::nullopt;
        },
        low);
    if (high == 0) {
        return std::nullopt;
    }
    found.high = high;
    found.size = 2;
    const std::int64_t v0 = l0 | (int(image[std::size_t(high)]) << 8);
    found.first = std::int32_t(a0 - v0);
    return found;
}

} // namespace

std::optional<FoundTable> SearchPointerTable(TextImageAccess& access, std::int32_t textAddress,
                                             const std::function<void()>& beforePass) {
    // The string at the given address is skipped: the table is matched
    // from the strings that follow it.
    const std::int32_t textStart =
        AddressPlus(textAddress, MeasureString(access, textAddress, kTextWindow));
    StringOffsets offsets(access, textStart);

    std::vector<std::uint8_t> image;
    bool imageRead = false;
    // A frequency whose strings leave the text window finds nothing in
    // any of its passes; the larger ones need more strings still.
    std::size_t fitting = std::size(kFrequencies);
    for (int size : kSizes) {
        for (std::size_t f = 0; f < std::size(kFrequencies); ++f) {
            const int freq = kFrequencies[f];
            beforePass();
            if (f >= fitting) {
                continue;
            }
            if (!offsets.extendTo(std::size_t(16 * freq))) {
                fitting = f;
                continue;
            }
            if (!imageRead) {
                image.resize(std::size_t(std::max(access.imageSize(), 0)));
                access.read(0, image);
                imageRead = true;
            }
            std::int64_t from = 0;
            for (int tried = 0; tried < kMaxByteCandidates; ++tried) {
                auto match = SearchPointerPass(image, size, freq, offsets.values(), from);
                if (!match) {
                    break;
                }
                from = std::int64_t(match->position) + 1;
                CandidateTargets given(offsets, textAddress, textStart, freq, match->j, true);
                CandidateTargets after(offsets, textAddress, textStart, freq, match->j, false);
                CandidateTargets& targets =
                    EntriesRise(image, match->position, size, given) ? given : after;
                std::optional<FoundTable> found;
                if (size == 1) {
                    found = CompleteByteTable(image, match->position, targets);
                    if (!found) {
                        continue;
                    }
                } else {
                    found = FoundTable{};
                    found->low = match->position;
                    found->size = size;
                    std::int64_t e0 = EntryValueAt(image, match->position, size);
                    found->first = std::int32_t(*targets.at(0) - e0);
                }
                found->freq = freq;
                LogDetailDecimal("size", size);
                LogDetailDecimal("freq", freq);
                LogDetailDecimal("low", found->low);
                if (found->high != 0) {
                    LogDetailDecimal("high", found->high);
                }
                LogDetailDecimal("first", found->first);
                return found;
            }
        }
    }
    return std::nullopt;
}
