// Tiles of the loaded ROM image to and from a pixel buffer: decoding
// reads the image through its page cache, encoding queues one pending
// write per tile, which the image receives when it is saved.
#pragma once

#include "graphics/tile_arrangement.h"
#include "graphics/tile_cache.h"
#include "messages/diagnostic.h"

#include <cstdint>
#include <span>
#include <vector>

namespace graphics {

// The tile cache of the tile commands, over the loaded image.
TileCache& TheTileCache();

// The library-level calls below, logged as they are, with their failure
// returned: the tile commands call these. A failure of the image itself
// (an address that names no byte of it) comes as the image reported it.
Status DecodeTiles(std::span<std::uint8_t> pixels, int width, int height, std::int32_t address,
                   const char* format);
Status EncodeTiles(std::span<const std::uint8_t> pixels, int width, int height,
                   std::int32_t address, int count, const char* format);
Status DecodePlacedImageTiles(std::span<std::uint8_t> pixels, int width, int height,
                              std::int32_t address, std::span<const TilePlace> places,
                              const char* format);
Status EncodePlacedImageTiles(std::span<const std::uint8_t> pixels, int width, int height,
                              std::int32_t address, std::span<const TilePlace> places,
                              const char* format);
Result<std::vector<std::uint8_t>> ReadGraphicsData(std::int32_t address, std::int32_t length,
                                                   const char* what);
Status WriteGraphicsData(std::span<const std::uint8_t> bytes, std::int32_t address,
                         const char* what);

} // namespace graphics

// The library-level calls: 1, or 0 with the failure stored as the last
// error.
// Fills `pixels` (width x height colour numbers, rows from the top) from
// the tiles at ROM `address` in the layout named `format`. Tiles that lie
// past the end of the image read as colour 0. Returns 1, or 0 with the
// last error set.
int Kelvarin_DecodeTiles(std::span<std::uint8_t> pixels, int width, int height,
                         std::int32_t address, const char* format);
// Queues the tiles made from `pixels`, one after another from ROM
// `address` on, in the layout named `format`. `count`, the number of
// tiles, is only logged. Every tile must lie inside the image. Returns 1,
// or 0 with the last error set.
int Kelvarin_EncodeTiles(std::span<const std::uint8_t> pixels, int width, int height,
                         std::int32_t address, int count, const char* format);

// Draws the tiles at ROM `address` (tile n at address + n x TileSize) in
// the places given into `pixels`. Returns 1, or 0 with the last error set.
int Kelvarin_DecodePlacedTiles(std::span<std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format);
// Queues the tiles of the places given, made from `pixels`; every tile
// must lie inside the image. Returns 1, or 0 with the last error set.
int Kelvarin_EncodePlacedTiles(std::span<const std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format);
// Reads `length` bytes at ROM `address` (a palette or a tilemap; bytes
// past the end of the image read as 0). Returns 1, or 0 with the last
// error set.
int Kelvarin_ReadGraphicsData(std::vector<std::uint8_t>& bytes, std::int32_t address,
                              std::int32_t length, const char* what);
// Queues `bytes` (a tilemap) at ROM `address`; they must lie inside the
// image. Returns 1, or 0 with the last error set.
int Kelvarin_WriteGraphicsData(std::span<const std::uint8_t> bytes, std::int32_t address,
                               const char* what);
