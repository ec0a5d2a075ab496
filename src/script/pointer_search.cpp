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

// The value of the entry of `shape` at `position`, 0 beyond the image.
std::uint32_t ShapedValueAt(std::span<const std::uint8_t> image, std::int64_t position,
                            const EntryShape& shape) {
    std::array<std::uint8_t, 4> bytes{};
    const std::size_t size = std::size_t(std::clamp(shape.size, 1, 4));
    for (std::size_t i = 0; i < size; ++i) {
        const std::int64_t at = position + std::int64_t(i);
        bytes[i] = (at >= 0 && at < std::int64_t(image.size())) ? image[std::size_t(at)] : 0;
    }
    return ReadPointerBytes(std::span(bytes).first(size), shape.order);
}

// True when `entries` entries of `shape` at `position` rise as the
// targets do (with 1-byte entries in their low 8 bits only).
bool ShapedEntriesRise(std::span<const std::uint8_t> image, std::int32_t position,
                       const EntryShape& shape, int entries, CandidateTargets& targets) {
    const int size = shape.size;
    const std::int64_t e0 = ShapedValueAt(image, position, shape);
    std::optional<std::int64_t> a0 = targets.at(0);
    if (!a0) {
        return false;
    }
    for (int t = 1; t < entries; ++t) {
        std::optional<std::int64_t> a = targets.at(t);
        if (!a) {
            return false;
        }
        std::int64_t rise =
            std::int64_t(ShapedValueAt(image, position + std::int64_t(t) * shape.stride, shape)) -
            e0;
        std::int64_t expected = *a - *a0;
        if (size == 1 ? ((rise - expected) & 0xFF) != 0 : rise != expected) {
            return false;
        }
    }
    return true;
}

// The same for the 16 little-endian entries of one of the 15 passes.
bool EntriesRise(std::span<const std::uint8_t> image, std::int32_t position, int size,
                 CandidateTargets& targets) {
    return ShapedEntriesRise(image, position, EntryShape{size, PointerOrder::Little, size}, 16,
                             targets);
}

// True when the entry value `raw` of `bits` bits names `address` itself:
// as the address, as its place in its bank, or through the layout.
bool NamesAddress(TextImageAccess& access, std::uint32_t raw, int size, std::int32_t address) {
    const std::uint32_t mask = PointerWidthMask(size);
    if ((raw & mask) == (std::uint32_t(address) & mask)) {
        return true;
    }
    const std::optional<std::int64_t> target = access.pointerTarget(raw, 8 * size, address);
    return target && *target == address;
}

// Entries of a bank a realignment looks through on either side.
constexpr int kMaxRealign = 256;

// With strings of one length the entries on either side of the match rise
// just as well: the one whose value names the given string is taken, the
// nearest first; the match itself when none does.
std::int32_t AlignToGiven(TextImageAccess& access, std::span<const std::uint8_t> image,
                          std::int32_t position, const EntryShape& shape, int entries,
                          CandidateTargets& given, std::int32_t textAddress) {
    if (shape.size < 2 ||
        NamesAddress(access, ShapedValueAt(image, position, shape), shape.size, textAddress)) {
        return position;
    }
    for (int s = 1; s <= kMaxRealign; ++s) {
        for (int sign : {-1, 1}) {
            const std::int64_t q = std::int64_t(position) + std::int64_t(sign) * s * shape.stride;
            if (q < 0 || q + shape.size > std::int64_t(image.size())) {
                continue;
            }
            if (!ShapedEntriesRise(image, std::int32_t(q), shape, entries, given)) {
                continue;
            }
            if (NamesAddress(access, ShapedValueAt(image, q, shape), shape.size, textAddress)) {
                return std::int32_t(q);
            }
        }
    }
    return position;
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

namespace {

// The shapes of the further passes over `entries` strings: 4-, 3- and
// 2-byte entries in either byte order, side by side or up to 8 bytes
// apart; over 16 strings the shapes the 15 passes tried are left out.
std::vector<EntryShape> FurtherShapes(int entries) {
    std::vector<EntryShape> shapes;
    for (int size : {4, 3, 2}) {
        for (PointerOrder order : {PointerOrder::Little, PointerOrder::Big}) {
            for (int stride = size; stride <= 8; ++stride) {
                if (entries == 16 && order == PointerOrder::Little && stride == size && size < 4) {
                    continue;
                }
                shapes.push_back(EntryShape{size, order, stride});
            }
        }
    }
    return shapes;
}

// The detail lines of a table the further passes found.
void LogFound(const FoundTable& found) {
    LogDetailDecimal("size", found.size);
    LogDetailDecimal("freq", found.freq);
    LogDetailDecimal("low", found.low);
    if (found.order == PointerOrder::Big) {
        LogDetail("order", "big-endian");
    }
    if (found.stride != 0) {
        LogDetailDecimal("stride", found.stride);
    }
    LogDetailDecimal("first", found.first);
}

// Candidates one further pass tries before it gives up.
constexpr int kMaxShapedCandidates = 64;

std::optional<FoundTable> SearchFurtherForms(TextImageAccess& access,
                                             std::span<const std::uint8_t> image,
                                             StringOffsets& offsets, std::int32_t textAddress,
                                             std::int32_t textStart) {
    // Bytes can rise as the strings do in more than one shape (the low
    // bytes of big-endian entries read as little-endian ones a byte
    // later): a table whose first value names its string's address wins;
    // otherwise the first found.
    std::optional<FoundTable> first;
    for (int entries : {16, 8}) {
        for (int freq : {1, 2}) {
            if (entries == 8 && freq != 1) {
                continue;
            }
            if (!offsets.extendTo(std::size_t(entries * freq))) {
                continue;
            }
            for (const EntryShape& shape : FurtherShapes(entries)) {
                std::int64_t from = 0;
                for (int tried = 0; tried < kMaxShapedCandidates; ++tried) {
                    auto match =
                        ScanShapedPass(image, shape, freq, entries, offsets.values(), from);
                    if (!match) {
                        break;
                    }
                    from = std::int64_t(match->position) + 1;
                    CandidateTargets given(offsets, textAddress, textStart, freq, match->j, true);
                    CandidateTargets after(offsets, textAddress, textStart, freq, match->j, false);
                    const bool fromGiven =
                        ShapedEntriesRise(image, match->position, shape, entries, given);
                    CandidateTargets& targets = fromGiven ? given : after;
                    FoundTable found;
                    found.low = fromGiven ? AlignToGiven(access, image, match->position, shape,
                                                         entries, given, textAddress)
                                          : match->position;
                    found.size = shape.size;
                    found.freq = freq;
                    found.order = shape.order;
                    found.stride = shape.stride == shape.size ? 0 : shape.stride;
                    const std::int64_t e0 = ShapedValueAt(image, found.low, shape);
                    found.first = std::int32_t(*targets.at(0) - e0);
                    if (!NamesAddress(access, std::uint32_t(e0), shape.size,
                                      std::int32_t(*targets.at(0)))) {
                        if (!first) {
                            first = found;
                        }
                        break;
                    }
                    LogFound(found);
                    return found;
                }
            }
        }
    }
    if (first) {
        LogFound(*first);
    }
    return first;
}

} // namespace

std::optional<PassMatch> ScanShapedPass(std::span<const std::uint8_t> image,
                                        const EntryShape& shape, int freq, int entries,
                                        std::span<const std::int32_t> offsets, std::int64_t from) {
    if (shape.size < 1 || shape.size > 4 || shape.stride < shape.size || freq < 1 || entries < 2 ||
        offsets.size() < std::size_t(entries * freq)) {
        return std::nullopt;
    }
    const std::int64_t n = std::int64_t(image.size());
    const std::int64_t span = std::int64_t(entries - 1) * shape.stride + shape.size;
    const std::uint32_t mask = PointerWidthMask(shape.size);
    const std::size_t size = std::size_t(shape.size);
    const bool big = shape.order == PointerOrder::Big;
    // Every entry of a candidate lies inside the image: read directly.
    auto valueAt = [&](std::int64_t at) {
        const std::uint8_t* b = image.data() + at;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < size; ++i) {
            v |= std::uint32_t(b[i]) << (8 * (big ? size - 1 - i : i));
        }
        return std::int64_t(v & mask);
    };
    const std::int64_t lowest = std::int64_t(offsets[std::size_t(freq)]) - offsets[0];
    for (std::int64_t p = std::max<std::int64_t>(from, 0); p + span <= n; ++p) {
        const std::int64_t e0 = valueAt(p);
        const std::int64_t d = valueAt(p + shape.stride) - e0;
        if (freq == 1 && d != lowest) {
            continue;
        }
        for (int j = 0; j < freq; ++j) {
            if (d != std::int64_t(offsets[std::size_t(j + freq)]) - offsets[std::size_t(j)]) {
                continue;
            }
            const std::int64_t base = e0 - offsets[std::size_t(j)];
            bool all = true;
            for (int t = entries - 1; t >= 2 && all; --t) {
                const std::int64_t value = valueAt(p + std::int64_t(t) * shape.stride) - base;
                all = value == offsets[std::size_t(j + t * freq)];
            }
            if (all) {
                return PassMatch{std::int32_t(p), j};
            }
        }
    }
    return std::nullopt;
}

std::optional<FoundTable> SearchPointerTable(TextImageAccess& access, std::int32_t textAddress,
                                             const std::function<void()>& beforePass,
                                             SearchReach reach) {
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
                    if (&targets == &given) {
                        found->low = AlignToGiven(access, image, match->position,
                                                  EntryShape{size, PointerOrder::Little, size}, 16,
                                                  given, textAddress);
                    }
                    found->size = size;
                    std::int64_t e0 = EntryValueAt(image, found->low, size);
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
    if (reach == SearchReach::FurtherForms) {
        if (!imageRead) {
            image.resize(std::size_t(std::max(access.imageSize(), 0)));
            access.read(0, image);
        }
        return SearchFurtherForms(access, image, offsets, textAddress, textStart);
    }
    return std::nullopt;
}
