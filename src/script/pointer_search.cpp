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
                                           std::span<const std::int32_t> offsets) {
    if (size < 1 || size > 4 || freq < 1 || offsets.size() < std::size_t(16 * freq)) {
        return std::nullopt;
    }
    return ScanPointerPass(image, size, freq, offsets);
}

std::int32_t FindHighByteTable(const PatternLocator& locate, std::span<const std::uint8_t> pattern,
                               std::int32_t reference) {
    std::optional<std::int32_t> best = locate(pattern);
    if (!best) {
        return 0;
    }
    if (*best > reference) {
        // Every later match lies further above the reference.
        return *best;
    }
    while (std::optional<std::int32_t> match = locate(pattern)) {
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

namespace {

constexpr int kSizes[] = {3, 2, 1};
constexpr int kFrequencies[] = {1, 2, 4, 8, 16};

} // namespace

std::optional<FoundTable> SearchPointerTable(TextImageAccess& access, std::int32_t textAddress,
                                             const PatternLocator& locate,
                                             const std::function<void()>& beforePass) {
    // The string at the given address is skipped: the table is matched
    // from the strings that follow it.
    const std::int32_t textStart =
        AddressPlus(textAddress, MeasureString(access, textAddress, kTextWindow));
    StringOffsets offsets(access, textStart);

    std::vector<std::uint8_t> image;
    bool imageRead = false;
    for (int size : kSizes) {
        for (int freq : kFrequencies) {
            beforePass();
            if (size == 3 && !offsets.extendTo(std::size_t(16 * freq))) {
                return std::nullopt;
            }
            if (!imageRead) {
                image.resize(std::size_t(std::max(access.imageSize(), 0)));
                access.read(0, image);
                imageRead = true;
            }
            auto match = SearchPointerPass(image, size, freq, offsets.values());
            if (!match) {
                continue;
            }
            auto off = offsets.values();
            std::int32_t e0 = std::int32_t(EntryValueAt(image, match->position, size));
            std::int32_t stringAddress = AddressPlus(textStart, off[std::size_t(match->j)]);
            FoundTable found;
            found.low = match->position;
            found.size = size;
            found.freq = freq;
            found.first = AddressPlus(stringAddress, -std::int64_t(e0));
            LogDetailDecimal("size", size);
            LogDetailDecimal("freq", freq);
            LogDetailDecimal("low", found.low);
            if (size == 1) {
                // The high bytes of the same pointers, taken as the low 16
                // bits of the strings' addresses; the nearest such table
                // to the table of low bytes is taken.
                std::array<std::uint8_t, 16> pattern{};
                for (int t = 0; t < 16; ++t) {
                    std::int32_t address =
                        AddressPlus(textStart, off[std::size_t(match->j + t * freq)]);
                    pattern[std::size_t(t)] = std::uint8_t((address >> 8) & 0xFF);
                }
                std::int32_t high = FindHighByteTable(locate, pattern, found.low);
                if (high != 0) {
                    found.high = high;
                    found.size = 2;
                    found.first = std::int32_t(std::uint32_t(found.first) & 0xFFFF0000u);
                    LogDetailDecimal("high", high);
                } else {
                    found.first = std::int32_t(std::uint32_t(found.first) & 0xFFFFFF00u);
                }
            }
            LogDetailDecimal("first", found.first);
            return found;
        }
    }
    return std::nullopt;
}
