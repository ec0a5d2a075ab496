#include "graphics/tile_blocks.h"

#include "messages/run_log.h"

#include <algorithm>

namespace graphics {

int TilesPerRow(int width) {
    return width > 0 ? width / 8 : 0;
}
int TileRows(int height) {
    return height > 0 ? height / 8 : 0;
}

bool PixelBufferFits(std::size_t size, int width, int height) {
    if (width < 0 || height < 0) {
        return false;
    }
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= size;
}

Status CheckPixelBuffer(std::size_t size, int width, int height) {
    if (PixelBufferFits(size, width, height)) {
        return {};
    }
    return Diagnostic::of(
        KVERR_UNSUPPORTED, "unknown",
        {FormatText("%d x %d pixels in a buffer of %zu bytes", width, height, size)});
}

Status CheckBlock(std::size_t size, int width, int height, TileFormat format) {
    if (!IsTileFormat(format)) {
        return Diagnostic::of(KVERR_FORMAT_BAD, "unknown", {""});
    }
    return CheckPixelBuffer(size, width, height);
}

namespace {

// Index in the buffer of pixel (x, y) of the tile in tile row `row` and
// tile column `column`.
std::size_t PixelIndex(int width, int row, int column, int x, int y) {
    return static_cast<std::size_t>(8 * row + y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(8 * column + x);
}

// Visits the block's tiles left to right and top to bottom: `pixel` for
// each of a tile's 64 pixels with the tile's address, the pixel's place
// in the tile and its index in the buffer, then `tileDone` with the
// tile's address. Stops at the first call that fails, with its failure.
template <typename PixelVisit, typename TileVisit>
Status VisitTiles(int width, int height, std::int64_t address, int tileSize, PixelVisit pixel,
                  TileVisit tileDone) {
    const int columns = TilesPerRow(width);
    const int rows = TileRows(height);
    std::int64_t tileAddress = address;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column, tileAddress += tileSize) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    if (Status done =
                            pixel(tileAddress, x, y, PixelIndex(width, row, column, x, y));
                        !done) {
                        return done;
                    }
                }
            }
            if (Status done = tileDone(tileAddress); !done) {
                return done;
            }
        }
    }
    return {};
}

} // namespace

Status DecodeTileBlock(std::span<std::uint8_t> pixels, int width, int height, std::int64_t address,
                       TileFormat format, TileCache& cache) {
    if (Status fits = CheckBlock(pixels.size(), width, height, format); !fits) {
        return fits;
    }
    std::fill_n(pixels.begin(), static_cast<std::size_t>(width) * height, std::uint8_t{0});
    return VisitTiles(
        width, height, address, TileSize(format),
        [&](std::int64_t tileAddress, int x, int y, std::size_t index) {
            const Result<int> v = cache.decodePixel(tileAddress, x, y, format);
            if (!v) {
                return Status(v.diagnostic());
            }
            pixels[index] = static_cast<std::uint8_t>(v.value());
            return Status();
        },
        [](std::int64_t) { return Status(); });
}

Status EncodeTileBlock(std::span<const std::uint8_t> pixels, int width, int height,
                       std::int64_t address, TileFormat format, TileCache& cache) {
    if (Status fits = CheckBlock(pixels.size(), width, height, format); !fits) {
        return fits;
    }
    return VisitTiles(
        width, height, address, TileSize(format),
        [&](std::int64_t tileAddress, int x, int y, std::size_t index) {
            return cache.encodePixel(tileAddress, x, y, format, pixels[index]);
        },
        [&](std::int64_t tileAddress) { return cache.queueTile(tileAddress, format); });
}

} // namespace graphics
