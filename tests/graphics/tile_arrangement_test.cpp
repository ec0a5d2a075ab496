// Where tiles go in a picture: cell orders and tilemaps, both ways.
#include "graphics/tile_arrangement.h"
#include "graphics/tile_blocks.h"
#include "graphics/tilemap.h"

#include "rom/image_view.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using graphics::CellOrder;
using graphics::TilemapKind;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::pair<int, int>> Places(int count, int columns, CellOrder order) {
    std::vector<std::pair<int, int>> out;
    for (const graphics::TilePlace& p : graphics::ArrangeTiles(count, columns, order)) {
        out.emplace_back(p.column, p.row);
    }
    return out;
}

TEST(TileArrangement, CellOrders) {
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Places(5, 4, CellOrder::Tiles8x8), (P{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}));
    // A tile and the one below it; cells left to right.
    EXPECT_EQ(Places(6, 2, CellOrder::Cells8x16),
              (P{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}}));
    // A tile, the one below it, and the two to the right.
    EXPECT_EQ(Places(9, 4, CellOrder::Cells16x16),
              (P{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {0, 2}}));
    EXPECT_EQ(graphics::ArrangedRows(9, 4, CellOrder::Cells16x16), 4);
    EXPECT_EQ(graphics::ArrangedRows(256, 16, CellOrder::Tiles8x8), 16);
    EXPECT_EQ(graphics::TilesInPicture(5, 3, CellOrder::Cells16x16), 8);
}

TEST(Tilemap, DrawnAndMadeBackWithFlipsAndPalettes) {
    // A 4 x 2 map of SNES entries over three 4-bit tiles.
    const std::vector<unsigned> words = {
        0x0000, 0x0401, 0x4001, 0xC001, // tile 0; 1 in palette 1; 1 flipped across; both ways
        0x2002, 0x8402, 0x0000, 0x1C01, // 2 with priority; 2 flipped down in palette 1; 0; 1 in 7
    };
    Bytes entries;
    for (unsigned w : words) {
        entries.push_back(static_cast<std::uint8_t>(w & 0xFF));
        entries.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    const auto places = graphics::DrawTilemap(TilemapKind::Snes, entries, 4, 2, 4);
    ASSERT_EQ(places.size(), 8u);
    EXPECT_EQ(places[3].tile, 1);
    EXPECT_TRUE(places[3].flipX && places[3].flipY);
    EXPECT_EQ(places[7].colourBase, 7 * 16);
    EXPECT_EQ(places[5].column, 1);
    EXPECT_EQ(places[5].row, 1);

    // Three distinct tiles, none a mirror of another.
    Bytes rom(3 * 32);
    for (std::size_t i = 0; i < rom.size(); ++i) {
        rom[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    rom::MemoryImageView store(rom);
    graphics::TileCache cache(store);
    Bytes pixels(32 * 16);
    ASSERT_TRUE(graphics::DecodePlacedTiles(pixels, 32, 16, 0, graphics::TileFormat::Interleaved4,
                                            cache, places));
    // Entry 7 draws tile 1 in palette 7: colours 112 to 127.
    EXPECT_GE(pixels[8 * 32 + 24], 112);

    graphics::TilemapBuild build;
    std::size_t at = 0;
    ASSERT_TRUE(graphics::BuildTilemap(TilemapKind::Snes, pixels, 32, 16, 4, entries, build, at));
    // Tile 0 twice, tile 1 in four forms: three tiles as the map had.
    EXPECT_EQ(build.tiles, 3);
    EXPECT_EQ(build.entries, entries);
    rom::MemoryImageView back(Bytes(3 * 32, 0));
    graphics::TileCache backCache(back);
    ASSERT_TRUE(graphics::EncodeTileBlock(build.tilePixels, 8, 24, 0,
                                          graphics::TileFormat::Interleaved4, backCache));
    EXPECT_EQ(back.saved(), rom);

    // A name table: no flips, so a mirrored tile is a tile of its own.
    Bytes mirrored(16 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            mirrored[static_cast<std::size_t>(y * 16 + x)] = static_cast<std::uint8_t>(x & 3);
            mirrored[static_cast<std::size_t>(y * 16 + 15 - x)] = static_cast<std::uint8_t>(x & 3);
        }
    }
    ASSERT_TRUE(graphics::BuildTilemap(TilemapKind::NameTable, mirrored, 16, 8, 2, {}, build, at));
    EXPECT_EQ(build.tiles, 2);
    EXPECT_EQ(build.entries, (Bytes{0, 1}));
    ASSERT_TRUE(graphics::BuildTilemap(TilemapKind::Snes, mirrored, 16, 8, 2, {}, build, at));
    EXPECT_EQ(build.tiles, 1);
    EXPECT_EQ(build.entries, (Bytes{0x00, 0x00, 0x00, 0x40}));

    // Pixels of two palettes in one tile: the first of the second named.
    pixels[3 * 32 + 5] = 40;
    EXPECT_FALSE(graphics::BuildTilemap(TilemapKind::Snes, pixels, 32, 16, 4, entries, build, at));
    EXPECT_EQ(at, std::size_t{3 * 32 + 5});
}

} // namespace
