// The tile layouts, pixel by pixel, in both directions.
#include "graphics/tile_codecs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using graphics::DecodeTilePixel;
using graphics::EncodeTilePixel;
using graphics::TileFormat;
using Tile = std::array<std::uint8_t, graphics::kMaxTileBytes>;

// Walked only by EncodeChangesOnlyThePixelsOwnBits. A layout left out of this list is still
// compiled but never gets that exhaustive check, and the array's length has to grow with the list.
// None stays out because its depth of 0 would leave no colour bits to compare.
constexpr std::array<TileFormat, 9> kAllFormats = {
    TileFormat::Planar2,      TileFormat::Interleaved2,        TileFormat::Interleaved4,
    TileFormat::Mono1,        TileFormat::Interleaved2Swapped, TileFormat::Packed4,
    TileFormat::Packed2Words, TileFormat::Interleaved8,        TileFormat::Linear8};

// Builds a tile from just the bytes that matter to a case: the empty braces zero the whole array
// first, then each pair overwrites one byte. Indices are not range-checked, so they must stay
// below kMaxTileBytes, and a repeated index keeps its last value.
Tile TileWith(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    Tile tile{};
    for (auto [index, value] : bytes) {
        tile[index] = value;
    }
    return tile;
}

TEST(TileCodecs, SizesAndDepths) {
    struct Case {
        TileFormat format;
        int size;
        int depth;
    };
    // Every size is 8 times the depth, since 64 pixels of d bits fill 8 * d bytes: 4 bits give 32.
    // None and the raw value 2 must both report 0 for size and depth, which pins down the answer
    // for a value that is not a usable layout.
    for (const Case& c : {Case{TileFormat::Planar2, 16, 2}, Case{TileFormat::Interleaved2, 16, 2},
                          Case{TileFormat::Interleaved4, 32, 4}, Case{TileFormat::Mono1, 8, 1},
                          Case{TileFormat::Interleaved2Swapped, 16, 2},
                          Case{TileFormat::Packed4, 32, 4}, Case{TileFormat::Packed2Words, 16, 2},
                          Case{TileFormat::Interleaved8, 64, 8}, Case{TileFormat::Linear8, 64, 8},
                          Case{TileFormat::None, 0, 0}, Case{TileFormat(2), 0, 0}}) {
        EXPECT_EQ(graphics::TileSize(c.format), c.size) << int(c.format);
        EXPECT_EQ(graphics::ColourDepth(c.format), c.depth) << int(c.format);
    }
}

TEST(TileCodecs, DecodeBytePatterns) {
    struct Case {
        TileFormat format;
        Tile tile;
        int x, y;
        int colour;
    };
    // In the plane layouts pixel x is bit 0x80 >> x of its row's bytes, and each plane adds its
    // own power of two. For the 0x9F case, x = 2 gives mask 0x20 and row 2 starts at byte 4 of
    // each 16-byte group: bytes 4, 5, 20 and 21 add 1 + 2 + 4 + 8, byte 36 (plane 4) adds 16 and
    // byte 53 (plane 7) adds 128, in total 159. Cases that expect 0 look at a neighbour or at
    // swapped coordinates, to catch a mirrored or transposed lookup.
    const std::vector<Case> cases = {
        // Planar: the first 8 bytes hold the high bit.
        {TileFormat::Planar2, TileWith({{0, 0x80}, {8, 0x00}}), 0, 0, 2},
        {TileFormat::Planar2, TileWith({{8, 0x80}}), 0, 0, 1},
        {TileFormat::Planar2, TileWith({{7, 0x01}, {15, 0x01}}), 7, 7, 3},
        {TileFormat::Interleaved2, TileWith({{2, 0x01}}), 7, 1, 1},
        {TileFormat::Interleaved2, TileWith({{3, 0x01}}), 7, 1, 2},
        {TileFormat::Interleaved4, TileWith({{16, 0x80}}), 0, 0, 4},
        {TileFormat::Interleaved4, TileWith({{31, 0x01}}), 7, 7, 8},
        {TileFormat::Interleaved4, TileWith({{4, 0x20}, {5, 0x20}, {20, 0x20}, {21, 0x20}}), 2, 2,
         15},
        {TileFormat::Mono1, TileWith({{3, 0x10}}), 3, 3, 1},
        {TileFormat::Mono1, TileWith({{3, 0x10}}), 4, 3, 0},
        // Game Boy order: p1 p0 = 01, 10, 11 give 3, 2, 1.
        {TileFormat::Interleaved2Swapped, TileWith({{0, 0x80}, {1, 0x00}}), 0, 0, 3},
        {TileFormat::Interleaved2Swapped, TileWith({{0, 0x00}, {1, 0x80}}), 0, 0, 2},
        {TileFormat::Interleaved2Swapped, TileWith({{0, 0x80}, {1, 0x80}}), 0, 0, 1},
        {TileFormat::Packed4, TileWith({{0, 0xA5}}), 0, 0, 10},
        {TileFormat::Packed4, TileWith({{0, 0xA5}}), 1, 0, 5},
        {TileFormat::Packed4, TileWith({{31, 0x0C}}), 7, 7, 12},
        // One little-endian word per row, pixel 0 in bits 15-14.
        {TileFormat::Packed2Words, TileWith({{0, 0x00}, {1, 0x40}}), 0, 0, 1},
        {TileFormat::Packed2Words, TileWith({{14, 0x03}}), 7, 7, 3},
        {TileFormat::Packed2Words, TileWith({{14, 0x03}}), 6, 7, 0},
        // Four pairs of interleaved planes, 16 bytes apart: planes 0/1, 2/3, 4/5, 6/7.
        {TileFormat::Interleaved8, TileWith({{32, 0x80}}), 0, 0, 16},
        {TileFormat::Interleaved8, TileWith({{63, 0x01}}), 7, 7, 128},
        {TileFormat::Interleaved8,
         TileWith({{4, 0x20}, {5, 0x20}, {20, 0x20}, {21, 0x20}, {36, 0x20}, {53, 0x20}}), 2, 2,
         0x9F},
        // One byte per pixel, row after row.
        {TileFormat::Linear8, TileWith({{0, 0xC3}}), 0, 0, 0xC3},
        {TileFormat::Linear8, TileWith({{8 * 5 + 2, 0x41}}), 2, 5, 0x41},
        {TileFormat::Linear8, TileWith({{8 * 5 + 2, 0x41}}), 5, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeTilePixel(c.tile, c.x, c.y, c.format), c.colour)
            << "format " << int(c.format) << " pixel " << c.x << "," << c.y;
    }
}

// Pins the byte order of the row word. Bytes 00h, 40h read low byte first are 4000h, so bits 15-14
// give pixel 0 colour 1; read the other way round, 0040h would set pixel 4 instead. The expected
// bool compares as colour 1 or 0.
TEST(TileCodecs, NgpRowWordHasOnlyItsFirstPixelSet) {
    const Tile tile = TileWith({{0, 0x00}, {1, 0x40}});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(DecodeTilePixel(tile, x, y, TileFormat::Packed2Words), x == 0 && y == 0)
                << x << "," << y;
        }
    }
}

TEST(TileCodecs, EncodeBytePatterns) {
    struct Case {
        TileFormat format;
        Tile before;
        int x, y, colour;
        // Compared as a whole array, so a stray write anywhere in the buffer fails the case, not
        // only a wrong bit in the addressed pixel.
        Tile after;
    };
    // An empty `before` is an all-zero tile. Colour 13 is binary 1101, so planes 0, 2 and 3 are
    // set: in row 1 these are bytes 2, 18 and 19, with mask 0x40 for x = 1. Colour 0xA5 sets
    // planes 0, 2, 5 and 7, which in row 1 are bytes 2, 18, 35 and 51.
    const std::vector<Case> cases = {
        {TileFormat::Planar2, {}, 0, 0, 2, TileWith({{0, 0x80}})},
        {TileFormat::Planar2, {}, 0, 0, 1, TileWith({{8, 0x80}})},
        // Colour 5 into a 2-bit layout stores 1.
        {TileFormat::Interleaved2, {}, 0, 0, 5, TileWith({{0, 0x80}})},
        {TileFormat::Interleaved2, {}, 7, 1, 2, TileWith({{3, 0x01}})},
        {TileFormat::Interleaved4, {}, 1, 1, 13, TileWith({{2, 0x40}, {18, 0x40}, {19, 0x40}})},
        {TileFormat::Mono1, {}, 0, 0, 3, TileWith({{0, 0x80}})},
        {TileFormat::Interleaved2Swapped, {}, 0, 0, 3, TileWith({{0, 0x80}})},
        {TileFormat::Interleaved2Swapped, {}, 0, 0, 2, TileWith({{1, 0x80}})},
        {TileFormat::Interleaved2Swapped, {}, 0, 0, 1, TileWith({{0, 0x80}, {1, 0x80}})},
        // Colour 5 keeps the neighbouring nibble; 17 is cut to 1.
        {TileFormat::Packed4, TileWith({{0, 0x0F}}), 0, 0, 5, TileWith({{0, 0x5F}})},
        {TileFormat::Packed4, TileWith({{0, 0xF0}}), 1, 0, 17, TileWith({{0, 0xF1}})},
        {TileFormat::Packed2Words, {}, 0, 0, 1, TileWith({{0, 0x00}, {1, 0x40}})},
        {TileFormat::Packed2Words, {}, 7, 0, 2, TileWith({{0, 0x02}})},
        {TileFormat::Interleaved8,
         {},
         0,
         1,
         0xA5,
         TileWith({{2, 0x80}, {18, 0x80}, {35, 0x80}, {51, 0x80}})},
        {TileFormat::Linear8, {}, 7, 7, 0xFE, TileWith({{63, 0xFE}})},
        // Colour 300 into an 8-bit layout is cut to 44.
        {TileFormat::Linear8, {}, 1, 0, 300, TileWith({{1, 44}})},
        // Clearing a pixel clears only its own bits.
        {TileFormat::Planar2, TileWith({{0, 0xFF}, {8, 0xFF}}), 3, 0, 0,
         TileWith({{0, 0xEF}, {8, 0xEF}})},
    };
    for (const Case& c : cases) {
        // The encoder changes the tile in place, so it works on a copy of the constant case.
        Tile tile = c.before;
        EncodeTilePixel(tile, c.x, c.y, c.format, c.colour);
        EXPECT_EQ(tile, c.after) << "format " << int(c.format) << " colour " << c.colour;
    }
}

// For every layout, pixel and colour: the pixel reads back cut to the
// depth, every other pixel keeps its colour, and no byte past the tile
// changes.
TEST(TileCodecs, EncodeChangesOnlyThePixelsOwnBits) {
    // A fixed seed gives the same tiles and colours on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (TileFormat format : kAllFormats) {
        const int mask = (1 << graphics::ColourDepth(format)) - 1;
        const int size = graphics::TileSize(format);
        for (int trial = 0; trial < 4; ++trial) {
            // Starts uninitialised; the loop below fills all kMaxTileBytes bytes, including those
            // past a short tile, which the last check relies on. Random contents mean that both
            // set and clear bits get overwritten, so an encoder that only sets bits would fail.
            Tile before;
            for (auto& b : before) {
                b = static_cast<std::uint8_t>(random());
            }
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Colours 0 to 299 go beyond even the 8-bit depth, so cutting is exercised in
                    // every layout: 299 must read back as 43 from 8 bits and as 3 from 2 bits.
                    const int v = static_cast<int>(random() % 300);
                    // A fresh copy for each pixel keeps exactly one write between `tile` and
                    // `before`; reusing the tile would make earlier writes look like damage.
                    Tile tile = before;
                    EncodeTilePixel(tile, x, y, format, v);
                    ASSERT_EQ(DecodeTilePixel(tile, x, y, format), v & mask)
                        << int(format) << " " << x << "," << y;
                    for (int oy = 0; oy < 8; ++oy) {
                        for (int ox = 0; ox < 8; ++ox) {
                            if (ox != x || oy != y) {
                                // Compares decoded colours instead of raw bytes because neighbours
                                // may share a byte with the written pixel. ASSERT ends the test at
                                // the first mismatch, which avoids a flood from these nested
                                // loops.
                                ASSERT_EQ(DecodeTilePixel(tile, ox, oy, format),
                                          DecodeTilePixel(before, ox, oy, format))
                                    << int(format) << " wrote " << x << "," << y;
                            }
                        }
                    }
                    // Starts at the first byte after the tile: for Mono1 that is byte 8, so an
                    // encoder that wrote a second plane there would be caught.
                    for (int i = size; i < graphics::kMaxTileBytes; ++i) {
                        ASSERT_EQ(tile[i], before[i]) << int(format) << " byte " << i;
                    }
                }
            }
        }
    }
}

} // namespace
