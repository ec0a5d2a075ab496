// A tile store over bytes in memory for the block tests: reads copy what
// lies inside the bytes (0 beyond them), queued writes are recorded and
// can be applied afterwards.
#pragma once

#include "graphics/tile_cache.h"

#include <cstdint>
#include <span>
#include <vector>

namespace graphics_testing {

struct QueuedWrite {
    std::int64_t address;
    std::vector<std::uint8_t> bytes;
};

class MemoryTileStore : public graphics::TileStore {
  public:
    explicit MemoryTileStore(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool read(std::span<std::uint8_t> out, std::int64_t address) override {
        ++reads;
        readAddresses.push_back(address);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::int64_t at = address + static_cast<std::int64_t>(i);
            out[i] = (at >= 0 && at < static_cast<std::int64_t>(bytes_.size()))
                         ? bytes_[static_cast<std::size_t>(at)]
                         : 0;
        }
        return !failReads;
    }

    bool queue(std::span<const std::uint8_t> data, std::int64_t address) override {
        writes.push_back({address, std::vector<std::uint8_t>(data.begin(), data.end())});
        return true;
    }

    // The bytes with every queued write applied in order.
    [[nodiscard]] std::vector<std::uint8_t> saved() const {
        auto out = bytes_;
        for (const auto& w : writes) {
            for (std::size_t i = 0; i < w.bytes.size(); ++i) {
                out.at(static_cast<std::size_t>(w.address) + i) = w.bytes[i];
            }
        }
        return out;
    }

    int reads = 0;
    bool failReads = false;
    std::vector<std::int64_t> readAddresses;
    std::vector<QueuedWrite> writes;

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace graphics_testing
