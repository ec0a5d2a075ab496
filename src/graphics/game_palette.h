// The palettes games keep in their ROM images, in each console's own
// colour format, and their colours as the pictures of the tile commands
// show them (0xRRGGBB). A palette read this way is written into the
// picture `b` draws and reads the pictures `f` takes back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {

enum class PaletteSystem {
    Snes,     // 15-bit words, little-endian: red in bits 0-4, green 5-9, blue 10-14
    Gbc,      // the Game Boy Color's words, laid out as the Super NES ones
    GbShades, // one BGP byte: two bits of shade per colour number
    Nes,      // one byte per colour, an index into the 64-colour NES palette
    Genesis,  // 9-bit words, big-endian: red in bits 1-3, green 5-7, blue 9-11
};

// The system of a name (snes, gbc, gb, nes, gen; in any case).
std::optional<PaletteSystem> PaletteSystemNamed(std::string_view name);
const char* PaletteSystemName(PaletteSystem system);

// Colour conversions. A channel of n bits becomes 8 bits by repeating
// its top bits below it (31 -> 255, 16 -> 132), and goes back by its top
// n bits, so that an editor's own rounding of the same colour still
// reads as that colour.
std::uint32_t Bgr15ToRgb(std::uint16_t word);
std::uint16_t RgbToBgr15(std::uint32_t rgb);
std::uint32_t Genesis9ToRgb(std::uint16_t word);
std::uint16_t RgbToGenesis9(std::uint32_t rgb);
// Game Boy shades 0 (white) to 3 (black) as greys.
std::uint32_t GbShadeToRgb(int shade);
// The colour of NES palette index `index` (its low 6 bits).
std::uint32_t NesColourToRgb(std::uint8_t index);

// Bytes of ROM that `count` colours of `system` take (a BGP byte holds
// all four of its shades).
std::size_t PaletteBytes(PaletteSystem system, int count);

// The value by which a picture's colour is matched to a palette entry of
// `system`: the console's own colour word where the console has one (so
// that colours an editor rounded to the same word match), the colour
// itself for the NES and Game Boy shades.
std::uint32_t ColourKey(PaletteSystem system, std::uint32_t rgb);

// A palette of `count` colours decoded from the ROM's `bytes` (at least
// PaletteBytes long). `swapOneAndThree`: the colour numbers of the tile
// layout exchange 1 and 3 against the console's (the GB layouts), so the
// entries are taken in that order.
struct GamePalette {
    PaletteSystem system = PaletteSystem::Snes;
    std::vector<std::uint32_t> colours; // one 0xRRGGBB per colour number
};
GamePalette DecodeGamePalette(PaletteSystem system, std::span<const std::uint8_t> bytes, int count,
                              bool swapOneAndThree);

} // namespace graphics
