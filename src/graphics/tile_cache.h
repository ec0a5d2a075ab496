// The tile cache: the bytes of the tile last touched and the address
// they were read from, so that a tile is read once for its 64 pixels.
// Decoding and encoding both go through it, over an image view: the
// loaded image in the tile commands, bytes in memory in tests.
#pragma once

#include "graphics/tile_codecs.h"
#include "messages/diagnostic.h"
#include "rom/image_view.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace graphics {

class TileCache {
  public:
    // Tile addresses are taken as the user types them (a value above the
    // image size is a CPU address), each tile's on its own.
    explicit TileCache(rom::ImageView& image) : image_(image) {}

    // Colour of pixel (x, y) of the tile at `address`. A tile the view
    // cannot read fails with the failure the view stored as the last
    // error (the view still reports through the record).
    Result<int> decodePixel(std::int64_t address, int x, int y, TileFormat format);
    // Stores colour `v` into pixel (x, y) of the cached tile at `address`
    // (reading the tile first when another one is cached).
    Status encodePixel(std::int64_t address, int x, int y, TileFormat format, int v);
    // Queues the cached tile at `address` (TileSize bytes) to the image.
    Status queueTile(std::int64_t address, TileFormat format);
    // Drops the cached tile, so that the next access reads again.
    void forget() { address_.reset(); }

    [[nodiscard]] std::optional<std::int64_t> address() const { return address_; }

  private:
    Status fetch(std::int64_t address);

    rom::ImageView& image_;
    std::array<std::uint8_t, kMaxTileBytes> bytes_{};
    std::optional<std::int64_t> address_;
};

} // namespace graphics
