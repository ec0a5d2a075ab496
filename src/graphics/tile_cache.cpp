/*
 * Keeps the bytes of one tile in memory so that pixel calls at the same address share a single
 * read. Each public call here goes through fetch, which reads only when the address changes.
 * Encoded pixels change the cached bytes alone, and queueTile hands them to the image view. A tile
 * must therefore be queued before another address is touched, or its edits are overwritten.
 */
#include "graphics/tile_cache.h"

#include "messages/error_record.h"

#include <algorithm>
#include <climits>

namespace graphics {

namespace {

bool FitsAddress(std::int64_t address) {
    return address >= INT32_MIN && address <= INT32_MAX;
}

// Fills `bytes` with the tile at `address`; false when the view cannot
// read it (the view keeps its failure in the last error).
bool ReadTile(rom::ImageView& image, std::span<std::uint8_t> bytes, std::int64_t address) {
    // The view takes 32-bit addresses, so the cast below would otherwise wrap a large value onto
    // some other address.
    if (!FitsAddress(address)) {
        // Far past any image: nothing there.
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        return true;
    }
    const std::optional<std::int64_t> offset =
        image.argumentToOffset(static_cast<std::int32_t>(address));
    return offset && image.read(*offset, bytes);
}

} // namespace

Status TileCache::fetch(std::int64_t address) {
    if (address_ == address) {
        return {};
    }
    if (!ReadTile(image_, bytes_, address)) {
        // A failed read may have left the bytes partly changed, so no address may claim them and
        // the next access reads again.
        address_.reset();
        return ReportedLastError();
    }
    address_ = address;
    return {};
}

Result<int> TileCache::decodePixel(std::int64_t address, int x, int y, TileFormat format) {
    if (Status fetched = fetch(address); !fetched) {
        return fetched.diagnostic();
    }
    return DecodeTilePixel(bytes_, x, y, format);
}

Status TileCache::encodePixel(std::int64_t address, int x, int y, TileFormat format, int v) {
    if (Status fetched = fetch(address); !fetched) {
        return fetched;
    }
    EncodeTilePixel(bytes_, x, y, format, v);
    return {};
}

Status TileCache::queueTile(std::int64_t address, TileFormat format) {
    if (Status fetched = fetch(address); !fetched) {
        return fetched;
    }
    const auto size = static_cast<std::size_t>(TileSize(format));
    // Such an address reads as zeros, but there is no place to write it, so queueing fails.
    if (!FitsAddress(address)) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"tiles past the end of the image"});
    }
    const std::optional<std::int64_t> offset =
        image_.argumentToOffset(static_cast<std::int32_t>(address));
    if (!offset || !image_.queue(*offset, std::span<const std::uint8_t>(bytes_).first(size))) {
        return ReportedLastError();
    }
    return {};
}

} // namespace graphics
