/*
 * Moves tiles and raw bytes between the loaded ROM image and buffers of the caller. The operations
 * log their arguments first, so refused calls are logged too, then check the image and, for tiles,
 * the format name and the pixel buffer; the first failure is returned before any pixel is touched.
 * The pixel work goes to the block and placed-tile functions through one shared tile cache, which
 * is emptied before use. Writes are range-checked as a whole before anything is queued. The int
 * functions at the end wrap these operations and turn a returned failure into the stored last
 * error.
 */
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

// Keeps the low 32 bits of a pointer, for the log only: 7FF612345678h is logged as 12345678h. The
// result must not be turned back into a pointer.
std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

Diagnostic NoImage() {
    return Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown");
}

Diagnostic PastTheEnd(const std::string& what) {
    return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {what});
}

// Checks that `bytes` bytes from `address` on lie inside the image; the
// failure (naming `what`) when they do not.
Status CheckInsideImage(std::int32_t address, std::int64_t bytes, const std::string& what) {
    // The range is checked on the translated offset, while the message below shows the address as
    // the caller gave it.
    const std::optional<std::int64_t> start = TranslateAddress(address);
    if (!start) {
        return ReportedLastError();
    }
    // The end is exclusive, so a block may finish on the last byte: in an image of 80000h bytes,
    // 32 bytes from offset 7FFE0h pass and 33 fail. `bytes` is 64 bits wide, so large tile counts
    // do not wrap the sum.
    if (*start < 0 || *start + bytes > Kelvarin_GetROMSize()) {
        return PastTheEnd(FormatText("%s (%lld bytes) at %Xh past the end of the image",
                                     what.c_str(), static_cast<long long>(bytes),
                                     static_cast<unsigned>(address)));
    }
    return {};
}

// The tile cache of the commands, emptied: each call reads the image
// afresh, as a save may have changed it since.
TileCache& FreshTileCache() {
    TileCache& cache = TheTileCache();
    cache.forget();
    return cache;
}

} // namespace

TileCache& TheTileCache() {
    // Both statics are built on the first call and live until the program ends. `image` is
    // declared first because the cache is built over it; it is therefore also destroyed after the
    // cache.
    static rom::LoadedImageView image;
    static TileCache cache(image);
    return cache;
}

Status DecodeTiles(std::span<std::uint8_t> pixels, int width, int height, std::int32_t address,
                   const char* format) {
    LogEntry("Kelvarin_DecodeTiles",
             {messages::LogArg::Hex(AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)), format});
    // The image is checked before the format name here, while the encoding calls check the format
    // first. With no image and a bad format name, decoding reports the missing image and encoding
    // the bad format.
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    const Result<TileFormat> tileFormat = TileFormatNamed(format);
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    if (Status fits = CheckPixelBuffer(pixels.size(), width, height); !fits) {
        return fits;
    }
    // The cache is emptied only here, once the checks have passed; a refused call leaves it as it
    // was.
    return DecodeTileBlock(pixels, width, height, address, tileFormat.value(), FreshTileCache());
}

Status EncodeTiles(std::span<const std::uint8_t> pixels, int width, int height,
                   std::int32_t address, int count, const char* format) {
    LogEntry("Kelvarin_EncodeTiles",
             {messages::LogArg::Hex(AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)), count, format});
    const Result<TileFormat> tileFormat = TileFormatNamed(format);
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    if (Status fits = CheckPixelBuffer(pixels.size(), width, height); !fits) {
        return fits;
    }
    // Only whole tiles count: a picture 20 pixels wide has 2 tiles per row, and its last 4 pixel
    // columns are not encoded. The cast makes the product 64 bits wide.
    const std::int64_t tiles = static_cast<std::int64_t>(TilesPerRow(width)) * TileRows(height);
    // A picture less than 8 pixels wide or high holds no tile. That is a success with nothing
    // queued, and the address is not looked at.
    if (tiles == 0) {
        return {};
    }
    // Every tile is read before it is changed, and a write past the end
    // would be cut off when saving: the whole block must lie in the image.
    const std::int64_t bytes = tiles * TileSize(tileFormat.value());
    const std::optional<std::int64_t> start = TranslateAddress(address);
    if (!start) {
        return ReportedLastError();
    }
    // Checked for the whole block before the first tile is queued, so a block that runs past the
    // end queues nothing. 128 x 64 pixels are 16 x 8 = 128 tiles; at 32 bytes a tile, 4096 bytes
    // must fit from `*start` on.
    if (*start < 0 || *start + bytes > Kelvarin_GetROMSize()) {
        return PastTheEnd(FormatText("%lld tiles (%lld bytes) at %Xh past the end of the image",
                                     static_cast<long long>(tiles), static_cast<long long>(bytes),
                                     static_cast<unsigned>(address)));
    }
    // The untranslated address is passed on; `*start` serves only the check above.
    return EncodeTileBlock(pixels, width, height, address, tileFormat.value(), FreshTileCache());
}

Status DecodePlacedImageTiles(std::span<std::uint8_t> pixels, int width, int height,
                              std::int32_t address, std::span<const TilePlace> places,
                              const char* format) {
    LogEntry("Kelvarin_DecodePlacedTiles",
             {messages::LogArg::Hex(AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(places.size()), format});
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    const Result<TileFormat> tileFormat = TileFormatNamed(format);
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    // Checked here although DecodePlacedTiles checks the buffer again: a failure from there is
    // replaced by the message about places, so a short buffer keeps its own message only if it is
    // caught first.
    if (Status fits = CheckPixelBuffer(pixels.size(), width, height); !fits) {
        return fits;
    }
    // Whatever stopped the drawing, the call names the places.
    if (!DecodePlacedTiles(pixels, width, height, address, tileFormat.value(), FreshTileCache(),
                           places)) {
        return PastTheEnd("tiles outside the picture");
    }
    return {};
}

Status EncodePlacedImageTiles(std::span<const std::uint8_t> pixels, int width, int height,
                              std::int32_t address, std::span<const TilePlace> places,
                              const char* format) {
    LogEntry("Kelvarin_EncodePlacedTiles",
             {messages::LogArg::Hex(AddressOf(pixels.data())), width, height,
              messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(places.size()), format});
    const Result<TileFormat> tileFormat = TileFormatNamed(format);
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    if (Status fits = CheckPixelBuffer(pixels.size(), width, height); !fits) {
        return fits;
    }
    // The range to check runs from tile 0 to the highest tile number used, not over the number of
    // places, since places may repeat or skip tiles. Places for tiles 0, 5 and 2 give 6 tiles.
    std::int64_t tiles = 0;
    for (const TilePlace& place : places) {
        tiles = std::max(tiles, place.tile + 1);
    }
    // An empty list of places ends here as a success, before the address is checked.
    if (tiles == 0) {
        return {};
    }
    const std::int64_t bytes = tiles * TileSize(tileFormat.value());
    // Every tile up to the highest must lie inside the image, including those no place uses. As
    // the check comes before the encoding, a block that does not fit queues nothing.
    if (Status inside = CheckInsideImage(address, bytes,
                                         FormatText("%lld tiles", static_cast<long long>(tiles)));
        !inside) {
        return inside;
    }
    // Whatever stopped the writing, the call names the places.
    if (!EncodePlacedTiles(pixels, width, height, address, tileFormat.value(), FreshTileCache(),
                           places)) {
        return PastTheEnd("tiles outside the picture");
    }
    return {};
}

Result<std::vector<std::uint8_t>> ReadGraphicsData(std::int32_t address, std::int32_t length,
                                                   const char* what) {
    LogEntry("Kelvarin_ReadGraphicsData",
             {messages::LogArg::Hex(static_cast<std::uint32_t>(address)), length, what});
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    // A zero or negative length gives an empty vector, which skips the read below and returns as a
    // success without checking the address. The conversion to size_t thus never sees a negative
    // number.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length > 0 ? length : 0), 0);
    if (!bytes.empty() && !Kelvarin_ReadBlock(bytes.data(), address, length)) {
        return ReportedLastError();
    }
    return bytes;
}

Status WriteGraphicsData(std::span<const std::uint8_t> bytes, std::int32_t address,
                         const char* what) {
    LogEntry("Kelvarin_WriteGraphicsData",
             {messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              static_cast<int>(bytes.size()), what});
    if (TheRomImage().current() == nullptr) {
        return NoImage();
    }
    // Checked before queueing, so bytes that would run past the end are refused whole and not
    // partly queued.
    if (Status inside = CheckInsideImage(address, static_cast<std::int64_t>(bytes.size()), what);
        !inside) {
        return inside;
    }
    if (!Kelvarin_QueuePatch(bytes.data(), address, static_cast<std::int32_t>(bytes.size()))) {
        return ReportedLastError();
    }
    return {};
}

} // namespace graphics

namespace {

// Turns a Status into the int of the library-level calls. Report stores the failure as the last
// error and gives the 0 to return.
int Reported(const Status& status) {
    return status ? 1 : Report(status.diagnostic());
}

} // namespace

// The graphics function already logs under this name, so the wrapper must not log again. The same
// holds for the wrappers below.
int Kelvarin_DecodeTiles(std::span<std::uint8_t> pixels, int width, int height,
                         std::int32_t address, const char* format) {
    return Reported(graphics::DecodeTiles(pixels, width, height, address, format));
}

int Kelvarin_EncodeTiles(std::span<const std::uint8_t> pixels, int width, int height,
                         std::int32_t address, int count, const char* format) {
    return Reported(graphics::EncodeTiles(pixels, width, height, address, count, format));
}

int Kelvarin_DecodePlacedTiles(std::span<std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format) {
    return Reported(
        graphics::DecodePlacedImageTiles(pixels, width, height, address, places, format));
}

int Kelvarin_EncodePlacedTiles(std::span<const std::uint8_t> pixels, int width, int height,
                               std::int32_t address, std::span<const graphics::TilePlace> places,
                               const char* format) {
    return Reported(
        graphics::EncodePlacedImageTiles(pixels, width, height, address, places, format));
}

int Kelvarin_ReadGraphicsData(std::vector<std::uint8_t>& bytes, std::int32_t address,
                              std::int32_t length, const char* what) {
    Result<std::vector<std::uint8_t>> read = graphics::ReadGraphicsData(address, length, what);
    // Handled here and not by Reported, which takes a Status, while this call has a Result whose
    // value must still be moved out.
    if (!read) {
        return Report(read.diagnostic());
    }
    // The caller's vector is replaced only on success; after a failure it keeps its old contents.
    bytes = std::move(read).value();
    return 1;
}

int Kelvarin_WriteGraphicsData(std::span<const std::uint8_t> bytes, std::int32_t address,
                               const char* what) {
    // A result of 1 means that the bytes were queued, not that the image already holds them.
    return Reported(graphics::WriteGraphicsData(bytes, address, what));
}
