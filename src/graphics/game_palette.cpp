/*
 * Turns palette data of several game systems into 0xRRGGBB colours, and colours back into the
 * systems' words where they store colour channels. DecodeGamePalette takes raw bytes, checks their
 * number with PaletteBytes, and sends each entry through the converter of its system. ColourKey
 * goes the other way, reducing a colour to the precision the system can hold. Nothing here keeps
 * state between calls; the tables are constant.
 */
#include "graphics/game_palette.h"

#include "common/ascii.h"

#include <array>

namespace graphics {

namespace {

// The 64 colours of the NES picture processor as emulators commonly show
// them (indices 0Dh, 0Eh, 0Fh and the last two of each row are black).
constexpr std::array<std::uint32_t, 64> kNesColours = {
    0x7C7C7C, 0x0000FC, 0x0000BC, 0x4428BC, 0x940084, 0xA80020, 0xA81000, 0x881400,
    0x503000, 0x007800, 0x006800, 0x005800, 0x004058, 0x000000, 0x000000, 0x000000,
    0xBCBCBC, 0x0078F8, 0x0058F8, 0x6844FC, 0xD800CC, 0xE40058, 0xF83800, 0xE45C10,
    0xAC7C00, 0x00B800, 0x00A800, 0x00A844, 0x008888, 0x000000, 0x000000, 0x000000,
    0xF8F8F8, 0x3CBCFC, 0x6888FC, 0x9878F8, 0xF878F8, 0xF85898, 0xF87858, 0xFCA044,
    0xF8B800, 0xB8F818, 0x58D854, 0x58F898, 0x00E8D8, 0x787878, 0x000000, 0x000000,
    0xFCFCFC, 0xA4E4FC, 0xB8B8F8, 0xD8B8F8, 0xF8B8F8, 0xF8A4C0, 0xF0D0B0, 0xFCE0A8,
    0xF8D878, 0xD8F878, 0xB8F8B8, 0xB8F8D8, 0x00FCFC, 0xF8D8F8, 0x000000, 0x000000,
};

// Indexed by shade number: 0 is white, 3 is black.
constexpr std::array<std::uint32_t, 4> kGbShades = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};

struct SystemRow {
    const char* name;
    PaletteSystem system;
};
// Both name lookups walk this table, so a system missing here can neither be named nor found by
// name.
constexpr std::array<SystemRow, 5> kSystems = {{
    {"snes", PaletteSystem::Snes},
    {"gbc", PaletteSystem::Gbc},
    {"gb", PaletteSystem::GbShades},
    {"nes", PaletteSystem::Nes},
    {"gen", PaletteSystem::Genesis},
}};

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// where a plain shift would stop at 248. `v` must be at most 31.
std::uint32_t Expand5(std::uint32_t v) {
    return (v << 3) | (v >> 2);
}

// The same for 3 bits: 7 gives 224 | 28 | 3 = 255, and 4 gives 128 | 16 | 2 = 146.
std::uint32_t Expand3(std::uint32_t v) {
    return (v << 5) | (v << 2) | (v >> 1);
}

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

} // namespace

std::optional<PaletteSystem> PaletteSystemNamed(std::string_view name) {
    for (const SystemRow& row : kSystems) {
        if (EqualsIgnoringCase(name, row.name)) {
            return row.system;
        }
    }
    return std::nullopt;
}

const char* PaletteSystemName(PaletteSystem system) {
    for (const SystemRow& row : kSystems) {
        if (row.system == system) {
            return row.name;
        }
    }
    return "";
}

// Red sits in the lowest five bits, so 0x001F becomes 0xFF0000. Bit 15 is ignored.
std::uint32_t Bgr15ToRgb(std::uint16_t word) {
    return Rgb(Expand5(word & 0x1Fu), Expand5((word >> 5) & 0x1Fu), Expand5((word >> 10) & 0x1Fu));
}

// Drops the low three bits of each channel without rounding. A word expanded by Bgr15ToRgb comes
// back unchanged, except that bit 15 is cleared.
std::uint16_t RgbToBgr15(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 19) & 0x1F;
    const std::uint32_t g = (rgb >> 11) & 0x1F;
    const std::uint32_t b = (rgb >> 3) & 0x1F;
    return static_cast<std::uint16_t>(r | (g << 5) | (b << 10));
}

// Each channel fills the upper three bits of a nibble, red lowest: 0x000E is full red, 0x0E00 full
// blue.
std::uint32_t Genesis9ToRgb(std::uint16_t word) {
    return Rgb(Expand3((word >> 1) & 7u), Expand3((word >> 5) & 7u), Expand3((word >> 9) & 7u));
}

std::uint16_t RgbToGenesis9(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 21) & 7;
    const std::uint32_t g = (rgb >> 13) & 7;
    const std::uint32_t b = (rgb >> 5) & 7;
    return static_cast<std::uint16_t>((r << 1) | (g << 5) | (b << 9));
}

// The mask lets callers pass a shifted byte with higher bits still set.
std::uint32_t GbShadeToRgb(int shade) {
    return kGbShades[static_cast<std::size_t>(shade & 3)];
}

std::uint32_t NesColourToRgb(std::uint8_t index) {
    return kNesColours[index & 0x3Fu];
}

std::size_t PaletteBytes(PaletteSystem system, int count) {
    // A negative count needs no bytes, like a count of 0.
    const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
    switch (system) {
    case PaletteSystem::Snes:
    case PaletteSystem::Gbc:
    case PaletteSystem::Genesis:
        return 2 * n;
    case PaletteSystem::GbShades:
        // Four 2-bit shades share a byte, rounded up: 5 colours take 2 bytes.
        return (n + 3) / 4;
    case PaletteSystem::Nes:
        return n;
    }
    return n;
}

// Colours that the system stores alike get equal keys: for Snes, 0xFF0000 and 0xF80000 both give
// 0x001F. Keys of different systems are not comparable.
std::uint32_t ColourKey(PaletteSystem system, std::uint32_t rgb) {
    switch (system) {
    case PaletteSystem::Snes:
    case PaletteSystem::Gbc:
        return RgbToBgr15(rgb);
    case PaletteSystem::Genesis:
        return RgbToGenesis9(rgb);
    case PaletteSystem::GbShades:
    case PaletteSystem::Nes:
        break;
    }
    // No reduction for these systems: only the byte above red is dropped, so keys match on exact
    // colours.
    return rgb & 0xFFFFFF;
}

// Too few bytes for `count` colours give a palette with its system set and no colours, not a
// partial one. With the swap, odd numbers have bit 1 flipped: 1 reads entry 3 and 3 reads entry 1,
// while even ones stay.
GamePalette DecodeGamePalette(PaletteSystem system, std::span<const std::uint8_t> bytes, int count,
                              bool swapOneAndThree) {
    GamePalette palette;
    palette.system = system;
    const std::size_t need = PaletteBytes(system, count);
    for (int c = 0; c < count && need <= bytes.size(); ++c) {
        // The console's colour number of the layout's colour number c.
        const int n = swapOneAndThree && (c & 1) ? c ^ 2 : c;
        const auto i = static_cast<std::size_t>(n);
        std::uint32_t rgb = 0;
        switch (system) {
        case PaletteSystem::Snes:
        case PaletteSystem::Gbc:
            // Low byte first here, but high byte first for Genesis below.
            rgb = Bgr15ToRgb(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            break;
        case PaletteSystem::Genesis:
            rgb = Genesis9ToRgb(static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
            break;
        case PaletteSystem::GbShades:
            // Entry 0 lies in the lowest two bits: 0xE4 yields shades 0, 1, 2, 3.
            rgb = GbShadeToRgb(bytes[i / 4] >> (2 * (i % 4)));
            break;
        case PaletteSystem::Nes:
            rgb = NesColourToRgb(bytes[i]);
            break;
        }
        // Appended in the order of c, not n, so the result follows the layout's numbering.
        palette.colours.push_back(rgb);
    }
    return palette;
}

} // namespace graphics
