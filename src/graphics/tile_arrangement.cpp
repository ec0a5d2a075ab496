/*
 * Works out where tiles sit in a picture and copies them between the picture and the tile cache.
 * ArrangeTiles turns a tile count and a cell order into a list of places, which the decoding and
 * encoding functions then walk in order; a list built elsewhere, with flips and colour bases, goes
 * the same way. Both check the buffer first and each place before touching its pixels, which keeps
 * the computed pixel indices inside the buffer.
 */
#include "graphics/tile_arrangement.h"

#include "graphics/tile_blocks.h"

#include "common/ascii.h"

#include <algorithm>

namespace graphics {

std::optional<CellOrder> CellOrderNamed(std::string_view name) {
    if (EqualsIgnoringCase(name, "8x8")) {
        return CellOrder::Tiles8x8;
    }
    if (EqualsIgnoringCase(name, "8x16")) {
        return CellOrder::Cells8x16;
    }
    if (EqualsIgnoringCase(name, "16x16")) {
        return CellOrder::Cells16x16;
    }
    return std::nullopt;
}

// With CellRows this gives the cell sizes all the layout sums rest on: 1 x 1, 1 x 2 and 2 x 2
// tiles, across by down. A new cell order must be added to both.
int CellColumns(CellOrder order) {
    return order == CellOrder::Cells16x16 ? 2 : 1;
}

int CellRows(CellOrder order) {
    return order == CellOrder::Tiles8x8 ? 1 : 2;
}

std::vector<TilePlace> ArrangeTiles(int count, int columns, CellOrder order) {
    std::vector<TilePlace> places;
    const int cellColumns = CellColumns(order);
    const int cellRows = CellRows(order);
    const int perCell = cellColumns * cellRows;
    const int cellsPerRow = columns / cellColumns;
    // A picture narrower than one cell gives cellsPerRow 0; leaving here keeps the divisions in
    // the loop from dividing by zero.
    if (count <= 0 || cellsPerRow <= 0) {
        return places;
    }
    places.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        // Example with 16x16 cells in 16 columns, so 8 cells per row: tile 35 is in cell 8 as
        // number 3, which gives column 0 + 3 / 2 = 1 and row 2 + 3 % 2 = 3.
        const int cell = k / perCell;
        const int inCell = k % perCell;
        TilePlace place;
        // Within a cell the tiles run down first, then to the right.
        place.column = (cell % cellsPerRow) * cellColumns + inCell / cellRows;
        place.row = (cell / cellsPerRow) * cellRows + inCell % cellRows;
        place.tile = k;
        places.push_back(place);
    }
    return places;
}

int ArrangedRows(int count, int columns, CellOrder order) {
    const int perCell = CellColumns(order) * CellRows(order);
    const int cellsPerRow = columns / CellColumns(order);
    if (count <= 0 || cellsPerRow <= 0) {
        return 0;
    }
    // Both divisions round up, so a started cell or row of cells counts in full. 33 tiles in 16x16
    // cells over 16 columns make 9 cells, 2 rows of cells and 4 rows of tiles.
    const int cells = (count + perCell - 1) / perCell;
    return (cells + cellsPerRow - 1) / cellsPerRow * CellRows(order);
}

int TilesInPicture(int columns, int rows, CellOrder order) {
    // Columns and rows that do not fill a cell are dropped: 5 x 5 tiles hold 2 x 2 cells of 16x16,
    // which is 16 tiles.
    const int across = columns / CellColumns(order);
    const int down = rows / CellRows(order);
    return across * down * CellColumns(order) * CellRows(order);
}

namespace {

// Must hold before PixelOf is used. The divisions round down, so a width of 20 allows columns 0
// and 1 only, and a tile never reaches into the 4 pixels left over.
bool PlaceFits(const TilePlace& place, int width, int height) {
    return place.column >= 0 && place.row >= 0 && place.column < width / 8 &&
           place.row < height / 8;
}

std::size_t PixelOf(const TilePlace& place, int width, int x, int y) {
    // A flip mirrors within the tile, not the picture: in column 2 with flipX, x = 0 lands on 16 +
    // 7 = 23.
    const int px = 8 * place.column + (place.flipX ? 7 - x : x);
    const int py = 8 * place.row + (place.flipY ? 7 - y : y);
    return static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(px);
}

} // namespace

namespace {

Diagnostic OutsideThePicture() {
    return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"tiles outside the picture"});
}

} // namespace

Status DecodePlacedTiles(std::span<std::uint8_t> pixels, int width, int height,
                         std::int64_t address, TileFormat format, TileCache& cache,
                         std::span<const TilePlace> places) {
    if (Status fits = CheckBlock(pixels.size(), width, height, format); !fits) {
        return fits;
    }
    // Pixels that no place covers stay 0. This comes after the buffer check, so a refused buffer
    // is left unchanged, while a failure later on leaves the places drawn so far.
    std::fill_n(pixels.begin(), static_cast<std::size_t>(width) * height, std::uint8_t{0});
    const int size = TileSize(format);
    for (const TilePlace& place : places) {
        if (!PlaceFits(place, width, height)) {
            return OutsideThePicture();
        }
        const std::int64_t tileAddress = address + place.tile * size;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Result<int> v = cache.decodePixel(tileAddress, x, y, format);
                if (!v) {
                    return v.diagnostic();
                }
                // The base moves the tile's colours to their palette: colour 3 with base 32 is
                // stored as 35. Where places overlap, the later one wins.
                pixels[PixelOf(place, width, x, y)] =
                    static_cast<std::uint8_t>(v.value() + place.colourBase);
            }
        }
    }
    return {};
}

Status EncodePlacedTiles(std::span<const std::uint8_t> pixels, int width, int height,
                         std::int64_t address, TileFormat format, TileCache& cache,
                         std::span<const TilePlace> places) {
    if (Status fits = CheckBlock(pixels.size(), width, height, format); !fits) {
        return fits;
    }
    const int size = TileSize(format);
    for (const TilePlace& place : places) {
        if (!PlaceFits(place, width, height)) {
            return OutsideThePicture();
        }
        const std::int64_t tileAddress = address + place.tile * size;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Undoes the base added when decoding: 35 with base 32 goes back to 3.
                const int v = pixels[PixelOf(place, width, x, y)] - place.colourBase;
                if (Status done = cache.encodePixel(tileAddress, x, y, format, v); !done) {
                    return done;
                }
            }
        }
        // Queued once all 64 pixels are encoded, so that the write holds the finished tile. If a
        // later place fails, the tiles queued before it are not taken back here.
        if (Status done = cache.queueTile(tileAddress, format); !done) {
            return done;
        }
    }
    return {};
}

} // namespace graphics
