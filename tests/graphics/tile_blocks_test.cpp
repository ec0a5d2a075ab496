// Tiles in ROM order placed into a pixel buffer and back, through the
// tile cache.
#include "graphics/tile_blocks.h"

#include "rom/image_view.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

using graphics::TileCache;
using graphics::TileFormat;

TEST(TileBlocks, Tile17LandsInTileRow1Column1) {
    // 128 x 128 pixels of 2-bit SNES tiles from offset 0x100: only tile 17
    // has a set pixel, its (0, 0).
    const int base = 0x100;
    std::vector<std::uint8_t> rom(base + 256 * 16, 0);
    rom[base + 17 * 16] = 0x80;
    rom::MemoryImageView store(rom);
    TileCache cache(store);
    std::vector<std::uint8_t> pixels(128 * 128, 9);
    ASSERT_TRUE(graphics::DecodeTileBlock(pixels, 128, 128, base, TileFormat::Interleaved2, cache));
    EXPECT_EQ(pixels[(8 * 1) * 128 + 8 * 1], 1);
    EXPECT_EQ(std::accumulate(pixels.begin(), pixels.end(), 0), 1);
    // Each tile is read once, in ROM order.
    ASSERT_EQ(store.reads, 256);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(store.readOffsets[k], base + 16 * k);
    }
}

TEST(TileBlocks, PixelsOutsideWholeTilesAreClearedOnDecodeAndIgnoredOnEncode) {
    // 20 x 12 pixels: 2 tiles per row, 1 row; the rest of the buffer is
    // not part of any tile.
    std::vector<std::uint8_t> rom(64, 0xFF);
    rom::MemoryImageView store(rom);
    TileCache cache(store);
    std::vector<std::uint8_t> pixels(20 * 12, 7);
    ASSERT_TRUE(graphics::DecodeTileBlock(pixels, 20, 12, 0, TileFormat::Mono1, cache));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(pixels[y * 20 + x], (x < 16 && y < 8) ? 1 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(store.reads, 2);

    // Encoding: colour 1 everywhere outside the tiles, 0 inside.
    std::vector<std::uint8_t> picture(20 * 12, 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            picture[y * 20 + x] = 0;
        }
    }
    rom::MemoryImageView target(rom);
    TileCache targetCache(target);
    ASSERT_TRUE(graphics::EncodeTileBlock(picture, 20, 12, 0, TileFormat::Mono1, targetCache));
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes[0].offset, 0);
    EXPECT_EQ(target.writes[1].offset, 8);
    for (const auto& w : target.writes) {
        EXPECT_EQ(w.bytes, std::vector<std::uint8_t>(8, 0));
    }
}

TEST(TileBlocks, EncodeQueuesOneTileSizedWritePerTileAndKeepsOtherBytes) {
    // Mono tiles are 8 bytes: the patch of a tile is 8 bytes even though
    // the cache reads more, and the bytes after the block stay as they were.
    std::vector<std::uint8_t> rom(64, 0xAA);
    rom::MemoryImageView store(rom);
    TileCache cache(store);
    std::vector<std::uint8_t> picture(8 * 8, 0);
    picture[0] = 1;
    ASSERT_TRUE(graphics::EncodeTileBlock(picture, 8, 8, 4, TileFormat::Mono1, cache));
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].offset, 4);
    EXPECT_EQ(store.writes[0].bytes, (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
    const auto saved = store.saved();
    EXPECT_EQ(saved[3], 0xAA);
    EXPECT_EQ(saved[12], 0xAA);
}

// A 256 x 16 picture of colours 0..15 encoded in every layout and decoded
// again gives the colours cut to the layout's depth; the byte before the
// block keeps its value.
TEST(TileBlocks, RoundTripGivesTheColoursCutToDepth) {
    std::mt19937 random(3);
    for (TileFormat format :
         {TileFormat::Planar2, TileFormat::Interleaved2, TileFormat::Interleaved4,
          TileFormat::Mono1, TileFormat::Interleaved2Swapped, TileFormat::Packed4,
          TileFormat::Packed2Words}) {
        const int size = graphics::TileSize(format);
        const int mask = (1 << graphics::ColourDepth(format)) - 1;
        std::vector<std::uint8_t> rom(static_cast<std::size_t>(size) * 32 * 2 + 16, 0x5A);
        std::vector<std::uint8_t> picture(256 * 16);
        for (auto& p : picture) {
            p = static_cast<std::uint8_t>(random() % 16);
        }
        rom::MemoryImageView store(rom);
        TileCache cache(store);
        ASSERT_TRUE(graphics::EncodeTileBlock(picture, 256, 16, 16, format, cache));
        EXPECT_EQ(store.writes.size(), 64u);

        rom::MemoryImageView saved(store.saved());
        TileCache readCache(saved);
        std::vector<std::uint8_t> back(256 * 16);
        ASSERT_TRUE(graphics::DecodeTileBlock(back, 256, 16, 16, format, readCache));
        for (std::size_t i = 0; i < picture.size(); ++i) {
            ASSERT_EQ(back[i], picture[i] & mask) << int(format) << " pixel " << i;
        }
        EXPECT_EQ(saved.saved()[15], 0x5A);
    }
}

TEST(TileBlocks, RefusesBuffersThatDoNotHoldTheImageAndReadFailures) {
    rom::MemoryImageView store(std::vector<std::uint8_t>(64, 0));
    TileCache cache(store);
    std::vector<std::uint8_t> small(63);
    EXPECT_FALSE(graphics::DecodeTileBlock(small, 8, 8, 0, TileFormat::Mono1, cache));
    EXPECT_FALSE(graphics::EncodeTileBlock(small, 8, 8, 0, TileFormat::Mono1, cache));
    EXPECT_FALSE(graphics::DecodeTileBlock(small, -8, 8, 0, TileFormat::Mono1, cache));
    EXPECT_FALSE(graphics::DecodeTileBlock(small, 0, 0, 0, TileFormat::None, cache));
    EXPECT_EQ(store.reads, 0);
    EXPECT_TRUE(store.writes.empty());

    // Zero tiles: nothing read, nothing queued.
    std::vector<std::uint8_t> strip(7 * 64, 3);
    EXPECT_TRUE(graphics::DecodeTileBlock(strip, 7, 64, 0, TileFormat::Mono1, cache));
    EXPECT_TRUE(graphics::EncodeTileBlock(strip, 64, 7, 0, TileFormat::Mono1, cache));
    EXPECT_EQ(store.reads, 0);
    EXPECT_TRUE(store.writes.empty());

    store.failReads = true;
    std::vector<std::uint8_t> pixels(64);
    EXPECT_FALSE(graphics::DecodeTileBlock(pixels, 8, 8, 0, TileFormat::Mono1, cache));
    EXPECT_FALSE(graphics::EncodeTileBlock(pixels, 8, 8, 0, TileFormat::Mono1, cache));
    EXPECT_TRUE(store.writes.empty());
}

} // namespace
