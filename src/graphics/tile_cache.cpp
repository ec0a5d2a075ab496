#include "graphics/tile_cache.h"

namespace graphics {

bool TileCache::fetch(std::int64_t address) {
    if (address_ == address) {
        return true;
    }
    if (!store_.read(bytes_, address)) {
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
    return store_.queue(std::span<const std::uint8_t>(bytes_).first(size), address);
}

} // namespace graphics
