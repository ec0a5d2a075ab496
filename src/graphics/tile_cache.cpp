#include "graphics/tile_cache.h"

#include "messages/error_record.h"

#include <algorithm>
#include <climits>

namespace graphics {

namespace {

bool FitsAddress(std::int64_t address) {
    return address >= INT32_MIN && address <= INT32_MAX;
}

// Fills `bytes` with the tile at `address`; false (last error set) when it
// cannot be read.
bool ReadTile(rom::ImageView& image, std::span<std::uint8_t> bytes, std::int64_t address) {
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

bool TileCache::fetch(std::int64_t address) {
    if (address_ == address) {
        return true;
    }
    if (!ReadTile(image_, bytes_, address)) {
        address_.reset();
        return false;
    }
    address_ = address;
    return true;
}

std::optional<int> TileCache::decodePixel(std::int64_t address, int x, int y, TileFormat format) {
    if (!fetch(address)) {
        return std::nullopt;
    }
    return DecodeTilePixel(bytes_, x, y, format);
}

bool TileCache::encodePixel(std::int64_t address, int x, int y, TileFormat format, int v) {
    if (!fetch(address)) {
        return false;
    }
    EncodeTilePixel(bytes_, x, y, format, v);
    return true;
}

bool TileCache::queueTile(std::int64_t address, TileFormat format) {
    if (!fetch(address)) {
        return false;
    }
    const auto size = static_cast<std::size_t>(TileSize(format));
    if (!FitsAddress(address)) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     "tiles past the end of the image") != 0;
    }
    const std::optional<std::int64_t> offset =
        image_.argumentToOffset(static_cast<std::int32_t>(address));
    return offset && image_.queue(*offset, std::span<const std::uint8_t>(bytes_).first(size));
}

} // namespace graphics
