/*
 * Builds the palettes that tile pictures are written with and turns a picture's pixels back into
 * the colour numbers of a tile format. A caller first gets a PictureColours, either from the greys
 * of a bit depth or from a game's palette, and that object then steers the whole reading.
 * ColourNumbersOf indexes its colours by key, decides whether an indexed picture counts by index
 * or by colour, and stops at the first pixel it cannot place. Palette and pixel colours go through
 * the same key function, so a change to matching has to reach both. The PictureColourNumbers
 * overloads wrap this for callers that want a bool and a reported error.
 */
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
        // The fourth byte of an entry is not written here; it stays 0 from the
        // value-initialisation above.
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
        // 257 is 0x0101, so the multiples of 257 are the levels whose two bytes agree: 0x8080 =
        // 32896 gives 128, while 0x8081 leaves a remainder and has no exact 8-bit level.
        if (level % 257 != 0) {
            return std::nullopt;
        }
        return level / 257;
    }
    const std::uint32_t top = (1u << bits) - 1;
    // The division leaves no remainder, because 255 is a multiple of 1, 3, 15 and 255. A 4-bit
    // level 5 becomes 5 * 255 / 15 = 85.
    return level * 255 / top;
}

std::uint32_t Grey(std::uint32_t v) {
    return (v << 16) | (v << 8) | v;
}

std::string ColourText(std::uint32_t rgb) {
    return FormatText("colour #%06X", static_cast<unsigned>(rgb));
}

// Entries are stored blue first, so the bytes are taken in reverse to give 0xRRGGBB. The caller
// must keep `n` below palette.size() / 4.
std::uint32_t EntryColour(PaletteEntries palette, std::size_t n) {
    return (std::uint32_t{palette[4 * n + 2]} << 16) | (std::uint32_t{palette[4 * n + 1]} << 8) |
           palette[4 * n];
}

} // namespace

// MakeGreys is constexpr, so this table is filled before any dynamic initialisation and static
// initialisers elsewhere can read it.
const std::array<std::uint8_t, 1024> kPalette256 = MakeGreys();

PaletteEntries PaletteForPicture(int highest, int depth) {
    // At depth 8 `highest` plays no part: a picture that uses few colours still gets all 256
    // greys.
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

std::vector<std::uint8_t> PaletteWithGameColours(const GamePalette& game, std::size_t entries) {
    // The request is rounded to one of two sizes before the fill is chosen, so 5 gives 16 entries
    // and 17 gives 256. The fill must hold at least that many entries, as the copy below does not
    // check.
    entries = entries > 16 ? 256 : 16;
    const PaletteEntries fill =
        entries > 16 ? PaletteEntries(kPalette256) : PaletteEntries(kBmpPalette4);
    std::vector<std::uint8_t> out(fill.begin(),
                                  fill.begin() + static_cast<std::ptrdiff_t>(4 * entries));
    // Game colours past the last entry are dropped. A game palette of 4 colours in 16 entries
    // replaces entries 0 to 3 and leaves 4 to 15 as the fill has them.
    for (std::size_t n = 0; n < game.colours.size() && n < entries; ++n) {
        const std::uint32_t rgb = game.colours[n];
        out[4 * n] = static_cast<std::uint8_t>(rgb & 0xFF);
        out[4 * n + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
        out[4 * n + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
        out[4 * n + 3] = 0;
    }
    return out;
}

PictureColours GreyPictureColours(int depth, std::size_t count) {
    PictureColours colours;
    // The number of colours the depth itself allows, held at 256 for deeper formats.
    const std::size_t own = std::size_t{1} << std::min(depth, 8);
    const PaletteEntries reading =
        count > own ? PaletteEntries(kPalette256) : PaletteForReading(depth);
    // The default count of 0 is raised to the depth's own number, and the palette's size is the
    // ceiling. Depth 2 alone gives 4 colours; depth 4 with a count of 64 gives the first 64 of the
    // 256 greys.
    count = std::min<std::size_t>(reading.size() / 4, std::max(count, own));
    for (std::size_t n = 0; n < count; ++n) {
        colours.colours.push_back(EntryColour(reading, n));
    }
    if (depth >= 8 || count > own) {
        colours.written.emplace_back(kPalette256.begin(), kPalette256.end());
    }
    // Below depth 8 the palette written depends on the highest colour in the picture, so any of
    // the three may come back and each has to be recognised.
    if (depth < 8) {
        for (const BmpPalette* p : {&kBmpPalette2, &kBmpPalette4, &kBmpPalette16}) {
            colours.written.emplace_back(p->begin(), p->end());
        }
    }
    return colours;
}

PictureColours GamePictureColours(const GamePalette& game) {
    PictureColours colours;
    colours.colours = game.colours;
    // A palette of up to 16 colours may have been written in either size, so both are listed. A
    // larger one would lose colours in 16 entries and is listed in 256 alone.
    if (game.colours.size() <= 16) {
        colours.written.push_back(PaletteWithGameColours(game, 16));
    }
    colours.written.push_back(PaletteWithGameColours(game, 256));
    colours.system = game.system;
    return colours;
}

namespace {

std::uint32_t KeyOf(const PictureColours& colours, std::uint32_t rgb) {
    return colours.system ? ColourKey(*colours.system, rgb) : rgb;
}

// The colour numbers of the format's colours by their key; a key that two
// numbers share maps to the first, and `twice` names the second.
struct ColourIndex {
    std::unordered_map<std::uint32_t, std::uint32_t> first;
    std::unordered_map<std::uint32_t, std::uint32_t> twice;
};

ColourIndex IndexColours(const PictureColours& colours) {
    ColourIndex index;
    for (std::size_t n = 0; n < colours.colours.size(); ++n) {
        const std::uint32_t key = KeyOf(colours, colours.colours[n]);
        // emplace leaves an existing key alone. If numbers 2, 5 and 7 share a key, `first` keeps
        // 2, `twice` keeps 5 and 7 is not recorded.
        if (!index.first.emplace(key, static_cast<std::uint32_t>(n)).second) {
            index.twice.emplace(key, static_cast<std::uint32_t>(n));
        }
    }
    return index;
}

// Whether an indexed picture is read by colour: its palette is none `b`
// writes for these tiles, holds no colour twice, and every entry its
// pixels use is a colour of the format that no other colour number has.
bool ReadsByColour(const Picture& picture, const PictureColours& colours,
                   const ColourIndex& index) {
    if (picture.kind != Picture::Kind::Indexed || picture.palette.empty()) {
        return false;
    }
    std::array<bool, 256> used{};
    for (std::uint8_t i : picture.indices) {
        used[i] = true;
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        // A pixel pointing past the stored palette has no colour to look up, so the picture falls
        // back to its indices. Passing this test is also what makes the palette lookups below stay
        // in range.
        if (used[i] && i >= picture.palette.size()) {
            return false;
        }
    }
    for (const std::vector<std::uint8_t>& written : colours.written) {
        bool same = true;
        for (std::size_t i = 0; i < used.size() && same; ++i) {
            // Unused entries are ignored, so an editor may have changed or cut them. The
            // comparison is on exact colours, not on keys; a picture without pixels matches the
            // first palette and is read by index.
            same = !used[i] ||
                   (i < written.size() / 4 && picture.palette[i] == EntryColour(written, i));
        }
        if (same) {
            return false;
        }
    }
    std::unordered_map<std::uint32_t, std::size_t> seen;
    for (std::size_t i = 0; i < picture.palette.size(); ++i) {
        // Here unused entries count too: a palette padded with repeated black is read by index,
        // even if no pixel uses the padding.
        if (!seen.emplace(KeyOf(colours, picture.palette[i]), i).second) {
            return false;
        }
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            continue;
        }
        const std::uint32_t key = KeyOf(colours, picture.palette[i]);
        if (!index.first.contains(key) || index.twice.contains(key)) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<std::vector<std::uint8_t>> ColourNumbersOf(const Picture& picture,
                                                  const PictureColours& colours, const char* file,
                                                  const std::string& formatName) {
    const std::optional<std::string> fileField =
        file ? std::optional<std::string>(file) : std::nullopt;
    const std::size_t count = picture.pixelCount();
    const std::size_t numbers = colours.colours.size();
    auto position = [&](std::size_t at) {
        // The fallback to 1 keeps the division defined. In a picture 128 wide, pixel 130 is
        // reported as (2, 1).
        const int width = picture.width > 0 ? picture.width : 1;
        return FormatText("(%d, %d)", static_cast<int>(at % width), static_cast<int>(at / width));
    };
    auto refuse = [&](std::size_t at, const std::string& what) {
        return Diagnostic::of(KVERR_TILES_PIXEL, fileField, {position(at), what, formatName});
    };
    const ColourIndex index = IndexColours(colours);

    std::vector<std::uint8_t> out(count, 0);
    if (picture.kind == Picture::Kind::Indexed && !ReadsByColour(picture, colours, index)) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t n = picture.indices[i];
            // Indices are checked against the number of colours of the format, not against the
            // picture's own palette.
            if (n >= numbers) {
                return refuse(i, FormatText("index %u", static_cast<unsigned>(n)));
            }
            out[i] = n;
        }
        return out;
    }

    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t rgb = 0;
        if (picture.kind == Picture::Kind::Indexed) {
            // ReadsByColour has already shown that each used index lies in the palette and that
            // its key belongs to exactly one colour number, so the refusals below concern grey and
            // true-colour pictures.
            rgb = picture.palette[picture.indices[i]];
        } else if (picture.kind == Picture::Kind::Grey) {
            const std::uint32_t level = picture.levels[i];
            const std::optional<std::uint32_t> grey = GreyAs8Bits(level, picture.bits);
            if (!grey) {
                return refuse(i, FormatText("grey %u of 65535", static_cast<unsigned>(level)));
            }
            rgb = Grey(*grey);
        } else {
            rgb = picture.levels[i];
        }
        const std::uint32_t key = KeyOf(colours, rgb);
        const auto found = index.first.find(key);
        if (found == index.first.end()) {
            return refuse(i, ColourText(rgb));
        }
        if (const auto second = index.twice.find(key); second != index.twice.end()) {
            return Diagnostic::of(KVERR_TILES_COLOUR_TWICE, fileField,
                                  {position(i), ColourText(rgb),
                                   FormatText("%u and %u", static_cast<unsigned>(found->second),
                                              static_cast<unsigned>(second->second))});
        }
        out[i] = static_cast<std::uint8_t>(found->second);
    }
    return out;
}

bool PictureColourNumbers(const Picture& picture, int depth, const char* file,
                          const std::string& formatName, std::vector<std::uint8_t>& out) {
    // No count is passed, so the picture is read through exactly the colours that the depth
    // allows.
    return PictureColourNumbers(picture, GreyPictureColours(depth), file, formatName, out);
}

bool PictureColourNumbers(const Picture& picture, const PictureColours& colours, const char* file,
                          const std::string& formatName, std::vector<std::uint8_t>& out) {
    Result<std::vector<std::uint8_t>> numbers = ColourNumbersOf(picture, colours, file, formatName);
    if (!numbers) {
        // After a failure `out` still has one entry per pixel, all 0, in place of whatever it held
        // before.
        out.assign(picture.pixelCount(), 0);
        return Report(numbers.diagnostic()) != 0;
    }
    out = std::move(numbers).value();
    return true;
}

} // namespace graphics
