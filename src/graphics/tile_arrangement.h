// Where the tiles of the ROM go in a picture: one after another in rows
// of 8 x 8 tiles (the block layout), in cells of 8 x 16 or 16 x 16
// pixels as fonts and sprites keep them, or wherever a tilemap's entries
// put them, flipped and with a palette.
#pragma once

#include "graphics/tile_cache.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace graphics {

enum class CellOrder {
    Tiles8x8,   // each tile on its own, left to right
    Cells8x16,  // a tile and the one below it
    Cells16x16, // a tile, the one below it, then the two to their right
};

std::optional<CellOrder> CellOrderNamed(std::string_view name); // 8x8, 8x16, 16x16
// Tiles across and down one cell.
int CellColumns(CellOrder order);
int CellRows(CellOrder order);

// One tile of the picture: its place in tiles from the top-left corner,
// the ROM tile drawn there (its number from the first tile on), whether
// it is mirrored, and the number added to its colour numbers (the first
// colour of the palette a tilemap entry chooses).
struct TilePlace {
    int column = 0;
    int row = 0;
    std::int64_t tile = 0;
    bool flipX = false;
    bool flipY = false;
    int colourBase = 0;
};

// The places of ROM tiles 0..count-1 in a picture `columns` tiles wide,
// cell by cell from the top-left corner, left to right. `columns` is a
// multiple of the cell's width.
std::vector<TilePlace> ArrangeTiles(int count, int columns, CellOrder order);

// Tiles down the picture that `count` tiles arranged so need: whole rows
// of cells.
int ArrangedRows(int count, int columns, CellOrder order);

// Tiles a picture `columns` x `rows` tiles holds in whole cells.
int TilesInPicture(int columns, int rows, CellOrder order);

// Clears the buffer, then draws each place's tile (at `address` +
// tile x TileSize) into it. Fails when a place lies outside the picture
// ("tiles outside the picture") or a tile cannot be read.
Status DecodePlacedTiles(std::span<std::uint8_t> pixels, int width, int height,
                         std::int64_t address, TileFormat format, TileCache& cache,
                         std::span<const TilePlace> places);
// Encodes each place's pixels (colour numbers less its base) into its
// tile and queues the tile; places without flips only. Fails as the
// decoding does, or when a tile cannot be queued.
Status EncodePlacedTiles(std::span<const std::uint8_t> pixels, int width, int height,
                         std::int64_t address, TileFormat format, TileCache& cache,
                         std::span<const TilePlace> places);

} // namespace graphics
