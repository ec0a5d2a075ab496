// The tile cache: the bytes of the tile last touched and the address
// they were read from, so that a tile is read once for its 64 pixels.
// Decoding and encoding both go through it.
#pragma once

#include "graphics/tile_codecs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace graphics {

// Where tiles come from and where changed tiles go. The ROM image is the
// store of the tile commands; tests use a store in memory.
class TileStore {
  public:
    virtual ~TileStore() = default;
    // Fills `bytes` from `address` on; false (with the last error set)
    // when the bytes cannot be read.
    [[nodiscard]] virtual bool read(std::span<std::uint8_t> bytes, std::int64_t address) = 0;
    // Queues `bytes` to be written at `address`; false (with the last
    // error set) when they cannot be queued.
    [[nodiscard]] virtual bool queue(std::span<const std::uint8_t> bytes, std::int64_t address) = 0;
};

class TileCache {
  public:
    explicit TileCache(TileStore& store) : store_(store) {}

    // Colour of pixel (x, y) of the tile at `address`; nullopt when the
    // tile cannot be read.
    [[nodiscard]] std::optional<int> decodePixel(std::int64_t address, int x, int y,
                                                 TileFormat format);
    // Stores colour `v` into pixel (x, y) of the cached tile at `address`
    // (reading the tile first when another one is cached); false when
    // the tile cannot be read.
    [[nodiscard]] bool encodePixel(std::int64_t address, int x, int y, TileFormat format, int v);
    // Queues the cached tile at `address` (TileSize bytes) to the store.
    [[nodiscard]] bool queueTile(std::int64_t address, TileFormat format);
    // Drops the cached tile, so that the next access reads again.
    void forget() { address_.reset(); }

    [[nodiscard]] std::optional<std::int64_t> address() const { return address_; }

  private:
    [[nodiscard]] bool fetch(std::int64_t address);

    TileStore& store_;
    std::array<std::uint8_t, kMaxTileBytes> bytes_{};
    std::optional<std::int64_t> address_;
};

} // namespace graphics
