#include "graphics/picture.h"

#include "graphics/bmp_file.h"
#include "messages/error_record.h"
#include "messages/run_log.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace graphics {

namespace {

constexpr std::array<std::uint8_t, 1024> MakeGreys() {
    std::array<std::uint8_t, 1024> palette{};
    for (std::size_t i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i);
        palette[4 * i + 1] = static_cast<std::uint8_t>(i);
        palette[4 * i + 2] = static_cast<std::uint8_t>(i);
    }
    return palette;
}

// A grey level of `bits` bits as an 8-bit level, when it is one exactly
// (every level of 1, 2, 4 and 8 bits is; a 16-bit level only when both
// of its bytes are equal).
std::optional<std::uint32_t> GreyAs8Bits(std::uint32_t level, int bits) {
    if (bits == 16) {
        if (level % 257 != 0) {
            return std::nullopt;
        }
        return level / 257;
    }
    const std::uint32_t top = (1u << bits) - 1;
    return level * 255 / top;
}

std::uint32_t Grey(std::uint32_t v) {
    return (v << 16) | (v << 8) | v;
}

std::string ColourText(std::uint32_t rgb) {
    return FormatText("colour #%06X", static_cast<unsigned>(rgb));
}

std::uint32_t EntryColour(PaletteEntries palette, std::size_t n) {
    return (std::uint32_t{palette[4 * n + 2]} << 16) | (std::uint32_t{palette[4 * n + 1]} << 8) |
           palette[4 * n];
}

} // namespace

bool IsReorderedPalette(const Picture& picture, int depth) {
    if (picture.kind != Picture::Kind::Indexed || picture.palette.empty()) {
        return false;
    }
    std::array<bool, 256> used{};
    int highest = 0;
    for (std::uint8_t index : picture.indices) {
        used[index] = true;
        highest = std::max<int>(highest, index);
    }
    if (static_cast<std::size_t>(highest) >= picture.palette.size()) {
        return false;
    }
    // The palette `b` wrote for these indices: then the indices stand.
    const PaletteEntries written = PaletteForPicture(highest, depth);
    bool asWritten = true;
    for (int i = 0; i <= highest && asWritten; ++i) {
        asWritten = !used[i] || (static_cast<std::size_t>(i) < written.size() / 4 &&
                                 picture.palette[i] == EntryColour(written, i));
    }
    if (asWritten) {
        return false;
    }
    // Read by colour only when every colour used is one of the palette
    // that grey and true-colour pictures are read through.
    const PaletteEntries reading = PaletteForReading(depth);
    const std::size_t colours = std::min<std::size_t>(reading.size() / 4, 1u << std::min(depth, 8));
    for (int i = 0; i <= highest; ++i) {
        if (!used[i]) {
            continue;
        }
        bool found = false;
        for (std::size_t n = 0; n < colours && !found; ++n) {
            found = picture.palette[i] == EntryColour(reading, n);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

const std::array<std::uint8_t, 1024> kPalette256 = MakeGreys();

PaletteEntries PaletteForPicture(int highest, int depth) {
    if (depth >= 8) {
        return kPalette256;
    }
    return PaletteForHighest(highest);
}

PaletteEntries PaletteForReading(int depth) {
    switch (depth) {
    case 1:
        return kBmpPalette2;
    case 2:
        return kBmpPalette4;
    case 4:
        return kBmpPalette16;
    default:
        return kPalette256;
    }
}

bool PictureColourNumbers(const Picture& picture, int depth, const char* file,
                          const std::string& formatName, std::vector<std::uint8_t>& out) {
    const std::size_t count = picture.pixelCount();
    const std::uint32_t colours = depth >= 8 ? 256u : (1u << depth);
    auto refuse = [&](std::size_t at, const std::string& what) {
        const int width = picture.width > 0 ? picture.width : 1;
        const std::string position =
            FormatText("(%d, %d)", static_cast<int>(at % width), static_cast<int>(at / width));
        return Kelvarin_SetLastError(KVERR_TILES_PIXEL, file, 0, 0, position, what, formatName) !=
               0;
    };

    out.assign(count, 0);
    if (picture.kind == Picture::Kind::Indexed && !picture.cutToDepth &&
        IsReorderedPalette(picture, depth)) {
        Picture byColour;
        byColour.kind = Picture::Kind::Colour;
        byColour.width = picture.width;
        byColour.height = picture.height;
        byColour.levels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            byColour.levels[i] = picture.palette[picture.indices[i]];
        }
        return PictureColourNumbers(byColour, depth, file, formatName, out);
    }
    if (picture.kind == Picture::Kind::Indexed) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t index = picture.indices[i];
            if (!picture.cutToDepth && index >= colours) {
                return refuse(i, FormatText("index %u", static_cast<unsigned>(index)));
            }
            out[i] = index;
        }
        return true;
    }

    // Colours to colour numbers through the first 2^depth entries of the
    // palette; the palettes hold each colour once in those entries.
    const PaletteEntries palette = PaletteForReading(depth);
    std::unordered_map<std::uint32_t, std::uint8_t> numbers;
    for (std::uint32_t n = 0; n < colours && 4 * n + 2 < palette.size(); ++n) {
        numbers.emplace(EntryColour(palette, n), static_cast<std::uint8_t>(n));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t level = picture.levels[i];
        std::uint32_t rgb = level;
        if (picture.kind == Picture::Kind::Grey) {
            const std::optional<std::uint32_t> grey = GreyAs8Bits(level, picture.bits);
            if (!grey) {
                return refuse(i, FormatText("grey %u of 65535", static_cast<unsigned>(level)));
            }
            rgb = Grey(*grey);
        }
        const auto found = numbers.find(rgb);
        if (found == numbers.end()) {
            return refuse(i, ColourText(rgb));
        }
        out[i] = found->second;
    }
    return true;
}

} // namespace graphics
