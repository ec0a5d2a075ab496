// Tilemaps: the entries a console's background is drawn from, each
// naming a tile and, on the Super NES, its palette, priority and flips.
// Drawn, a map is the picture it shows; made from a picture, identical
// tiles (and, where the entries can flip, mirrored ones) are kept once.
#pragma once

#include "graphics/tile_arrangement.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace graphics {

enum class TilemapKind {
    Snes,      // 16-bit little-endian entries: tile 0-9, palette 10-12,
               // priority 13, flip across 14, flip down 15
    NameTable, // Game Boy and NES name tables: one byte, the tile number
};

std::optional<TilemapKind> TilemapKindNamed(std::string_view name); // snes, gb, nes
int TilemapEntryBytes(TilemapKind kind);
// The tiles a map's entries can name: 1024 or 256.
int TilemapTileLimit(TilemapKind kind);
// Palettes a map's entries choose among (8 on the Super NES, below 8
// bits per pixel; 1 otherwise).
int TilemapPalettes(TilemapKind kind, int depth);

// The places of the `columns` x `rows` entries in `entries` (at least
// that many entries of bytes), row by row. A palette p adds p x 2^depth
// to the colour numbers of its tile.
std::vector<TilePlace> DrawTilemap(TilemapKind kind, std::span<const std::uint8_t> entries,
                                   int columns, int rows, int depth);

// A picture made into tiles and a map.
struct TilemapBuild {
    // The distinct tiles' colour numbers (within their palette), tile k
    // in rows 8k to 8k + 7 of a picture 8 pixels wide.
    std::vector<std::uint8_t> tilePixels;
    int tiles = 0;
    std::vector<std::uint8_t> entries;
};

// Cuts `pixels` (width x height colour numbers, whole tiles only) into
// tiles. `previous` holds the map's entries as the image has them; a
// Super NES entry keeps its priority bit. False when a tile's pixels lie
// in more than one palette: `at` is then the first such pixel's position
// in the picture.
[[nodiscard]] bool BuildTilemap(TilemapKind kind, std::span<const std::uint8_t> pixels, int width,
                                int height, int depth, std::span<const std::uint8_t> previous,
                                TilemapBuild& out, std::size_t& at);

} // namespace graphics
