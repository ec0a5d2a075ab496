// The block layout shared by both directions: a pixel buffer of width x
// height colour numbers (rows from the top) cut into 8 x 8 tiles that
// follow one another in the ROM, left to right and top to bottom.
#pragma once

#include "graphics/tile_cache.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace graphics {

// Whole tiles across and down; a remainder of pixels is not used, and a
// negative size counts as none.
int TilesPerRow(int width);
int TileRows(int height);

// True when `size` bytes hold width x height pixels (sizes not negative).
bool PixelBufferFits(std::size_t size, int width, int height);
// The same as a result: the failure names the sizes.
Status CheckPixelBuffer(std::size_t size, int width, int height);
// A buffer that fits and a tile format that is one.
Status CheckBlock(std::size_t size, int width, int height, TileFormat format);

// Clears the whole buffer, then decodes every tile into its place. Fails
// when the buffer does not fit or a tile cannot be read.
Status DecodeTileBlock(std::span<std::uint8_t> pixels, int width, int height, std::int64_t address,
                       TileFormat format, TileCache& cache);
// Encodes every tile from its place in the buffer into the bytes the
// store holds at the tile's address, and queues each tile as it is done
// (one queued write per tile). Fails when the buffer does not fit, or a
// tile cannot be read or queued.
Status EncodeTileBlock(std::span<const std::uint8_t> pixels, int width, int height,
                       std::int64_t address, TileFormat format, TileCache& cache);

} // namespace graphics
