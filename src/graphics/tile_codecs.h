// The tile bit layouts: one 8 x 8 tile of bytes to colour numbers
// and back. A tile's pixel (x, y) runs x = 0..7 left to right and
// y = 0..7 top to bottom; the leftmost pixel uses a byte's top bit.
#pragma once

#include <cstdint>
#include <span>

namespace graphics {

// A code naming a bit layout; 0 names none (there is no code 2).
enum class TileFormat : int {
    None = 0,
    Planar2 = 1,             // NES: 8 bytes of high bits, then 8 of low bits
    Interleaved2 = 3,        // SNES 2 bpp: two bit planes interleaved per row
    Interleaved4 = 4,        // SNES 4 bpp: planes 0/1 in bytes 0..15, 2/3 in 16..31
    Mono1 = 5,               // 1 bpp: one byte per row
    Interleaved2Swapped = 6, // Game Boy: planes interleaved, colours 1 and 3 exchanged
    Packed4 = 7,             // Genesis: two pixels per byte, left in the high nibble
    Packed2Words = 8,        // Neo Geo Pocket: one little-endian word per row
    Interleaved8 = 9,        // SNES 8 bpp: four pairs of planes as Interleaved2, 16 bytes each
    Linear8 = 10,            // SNES mode 7: one byte per pixel, rows of 8 bytes
};

// The largest tile size of any layout; the tile cache holds this much.
inline constexpr int kMaxTileBytes = 64;

// Bytes per tile, or 0 for a code that names no layout.
int TileSize(TileFormat format);
// Bits per pixel: 1, 2, 4 or 8 (0 for a code that names no layout).
int ColourDepth(TileFormat format);
// True for the codes that name a layout.
bool IsTileFormat(TileFormat format);

// Colour of pixel (x, y) of the tile in `tile` (at least TileSize bytes).
int DecodeTilePixel(std::span<const std::uint8_t> tile, int x, int y, TileFormat format);
// Stores colour `v`, cut to the layout's depth, into pixel (x, y); every
// bit that belongs to another pixel keeps its value.
void EncodeTilePixel(std::span<std::uint8_t> tile, int x, int y, TileFormat format, int v);

} // namespace graphics
