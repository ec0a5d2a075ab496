#include "graphics/rom_tiles.h"

#include "graphics/tile_blocks.h"
#include "graphics/tile_formats.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "rom/image_view.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <climits>

namespace graphics {

namespace {

std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Checks the call's buffer; 0 with the last error set when it cannot
// hold width x height pixels.
int CheckPixelBuffer(std::size_t size, int width, int height) {
    if (PixelBufferFits(size, width, height)) {
        return 1;
    }
    return Kelvarin_SetLastError(
        KVERR_UNSUPPORTED, "unknown", 0, 0,
        FormatText("%d x %d pixels in a buffer of %zu bytes", width, height, size));
}

// Checks that `bytes` bytes from `address` on lie inside the image; 0
// with the last error set (naming `what`) when they do not.
int CheckInsideImage(std::int32_t address, std::int64_t bytes, const std::string& what) {
    const std::optional<std::int64_t> start = TranslateAddress(address);
    if (!start) {
        return 0;
    }
    if (*start < 0 || *start + bytes > Kelvarin_GetROMSize()) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     FormatText("%s (%lld bytes) at %Xh past the end of the image",
                                                what.c_str(), static_cast<long long>(bytes),
                                                static_cast<unsigned>(address)));
    }
    return 1;
}

} // namespace

TileCache& TheTileCache() {
    static rom::LoadedImageView image;
    static TileCache cache(image);
    return cache;
}

} // namespace graphics

int Kelvarin_DecodeTiles(std::span<std::uint8_t> pixels, int width, int height,
                         std::int32_t address, const char* format) {
    LogEntry("Kelvarin_DecodeTiles",
             {messages::LogArg::Hex(graphics::AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)), format});
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    const graphics::TileFormat tileFormat = FindTileFormat(format);
    if (tileFormat == graphics::TileFormat::None) {
        return 0;
    }
    if (!graphics::CheckPixelBuffer(pixels.size(), width, height)) {
        return 0;
    }
    // Each call reads the image afresh: a save may have changed it since.
    graphics::TileCache& cache = graphics::TheTileCache();
    cache.forget();
    return graphics::DecodeTileBlock(pixels, width, height, address, tileFormat, cache) ? 1 : 0;
}

int Kelvarin_EncodeTiles(std::span<const std::uint8_t> pixels, int width, int height,
                         std::int32_t address, int count, const char* format) {
    LogEntry("Kelvarin_EncodeTiles",
             {messages::LogArg::Hex(graphics::AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)), count, format});
    const graphics::TileFormat tileFormat = FindTileFormat(format);
    if (tileFormat == graphics::TileFormat::None) {
        return 0;
    }
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    if (!graphics::CheckPixelBuffer(pixels.size(), width, height)) {
        return 0;
    }
    const std::int64_t tiles =
        static_cast<std::int64_t>(graphics::TilesPerRow(width)) * graphics::TileRows(height);
    if (tiles == 0) {
        return 1;
    }
    // Every tile is read before it is changed, and a write past the end
    // would be cut off when saving: the whole block must lie in the image.
    const std::int64_t bytes = tiles * graphics::TileSize(tileFormat);
    const std::optional<std::int64_t> start = TranslateAddress(address);
    if (!start) {
        return 0;
    }
    if (*start < 0 || *start + bytes > Kelvarin_GetROMSize()) {
        return Kelvarin_SetLastError(
            KVERR_UNSUPPORTED, "unknown", 0, 0,
            FormatText("%lld tiles (%lld bytes) at %Xh past the end of the image",
                       static_cast<long long>(tiles), static_cast<long long>(bytes),
                       static_cast<unsigned>(address)));
    }
    graphics::TileCache& cache = graphics::TheTileCache();
    cache.forget();
    return graphics::EncodeTileBlock(pixels, width, height, address, tileFormat, cache) ? 1 : 0;
}

int Kelvarin_DecodePlacedTiles(std::span<std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format) {
    LogEntry("Kelvarin_DecodePlacedTiles",
             {messages::LogArg::Hex(graphics::AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(places.size()), format});
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    const graphics::TileFormat tileFormat = FindTileFormat(format);
    if (tileFormat == graphics::TileFormat::None) {
        return 0;
    }
    if (!graphics::CheckPixelBuffer(pixels.size(), width, height)) {
        return 0;
    }
    graphics::TileCache& cache = graphics::TheTileCache();
    cache.forget();
    if (!graphics::DecodePlacedTiles(pixels, width, height, address, tileFormat, cache, places)) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     "tiles outside the picture");
    }
    return 1;
}

int Kelvarin_EncodePlacedTiles(std::span<const std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format) {
    LogEntry("Kelvarin_EncodePlacedTiles",
             {messages::LogArg::Hex(graphics::AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(places.size()), format});
    const graphics::TileFormat tileFormat = FindTileFormat(format);
    if (tileFormat == graphics::TileFormat::None) {
        return 0;
    }
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    if (!graphics::CheckPixelBuffer(pixels.size(), width, height)) {
        return 0;
    }
    std::int64_t tiles = 0;
    for (const graphics::TilePlace& place : places) {
        tiles = std::max(tiles, place.tile + 1);
    }
    if (tiles == 0) {
        return 1;
    }
    const std::int64_t bytes = tiles * graphics::TileSize(tileFormat);
    if (!graphics::CheckInsideImage(address, bytes,
                                    FormatText("%lld tiles", static_cast<long long>(tiles)))) {
        return 0;
    }
    graphics::TileCache& cache = graphics::TheTileCache();
    cache.forget();
    if (!graphics::EncodePlacedTiles(pixels, width, height, address, tileFormat, cache, places)) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     "tiles outside the picture");
    }
    return 1;
}

int Kelvarin_ReadGraphicsData(std::vector<std::uint8_t>& bytes, std::int32_t address,
                              std::int32_t length, const char* what) {
    LogEntry("Kelvarin_ReadGraphicsData",
             {messages::LogArg::Hex(static_cast<std::uint32_t>(address)), length, what});
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    bytes.assign(static_cast<std::size_t>(length > 0 ? length : 0), 0);
    if (bytes.empty()) {
        return 1;
    }
    return Kelvarin_ReadBlock(bytes.data(), address, length);
}

int Kelvarin_WriteGraphicsData(std::span<const std::uint8_t> bytes, std::int32_t address,
                               const char* what) {
    LogEntry("Kelvarin_WriteGraphicsData",
             {messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(bytes.size()), what});
    if (TheRomImage().current() == nullptr) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    if (!graphics::CheckInsideImage(address, static_cast<std::int64_t>(bytes.size()), what)) {
        return 0;
    }
    return Kelvarin_QueuePatch(bytes.data(), address, static_cast<std::int32_t>(bytes.size()));
}
