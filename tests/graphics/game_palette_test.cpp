// The consoles' colour formats to the pictures' colours and back, against
// values worked out by hand.
#include "graphics/game_palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using graphics::PaletteSystem;
using Bytes = std::vector<std::uint8_t>;

TEST(GamePalette, ColourWordsBothWays) {
    struct Case {
        std::uint16_t word;
        std::uint32_t rgb;
    };
    // 15-bit BGR: red in the low bits; 5 bits widen by repeating the top
    // bits (16 = 10000b -> 10000100b = 84h, 1 -> 08h, 31 -> FFh).
    for (const Case& c : {Case{0x0000, 0x000000}, Case{0x7FFF, 0xFFFFFF}, Case{0x001F, 0xFF0000},
                          Case{0x03E0, 0x00FF00}, Case{0x7C00, 0x0000FF}, Case{0x4210, 0x848484},
                          Case{0x0401, 0x080008}}) {
        EXPECT_EQ(graphics::Bgr15ToRgb(c.word), c.rgb) << std::hex << c.word;
        EXPECT_EQ(graphics::RgbToBgr15(c.rgb), c.word) << std::hex << c.rgb;
    }
    // An editor's rounding of 16/31 (84h) as 132 or of 31 as F8h keeps
    // the word.
    EXPECT_EQ(graphics::RgbToBgr15(0xF8F8F8), 0x7FFF);
    // Genesis 9-bit: 0000 BBB0 GGG0 RRR0; 3 bits widen to 8 (1 -> 24h,
    // 4 -> 92h, 7 -> FFh).
    for (const Case& c : {Case{0x0000, 0x000000}, Case{0x0EEE, 0xFFFFFF}, Case{0x0002, 0x240000},
                          Case{0x0080, 0x009200}, Case{0x0E00, 0x0000FF}}) {
        EXPECT_EQ(graphics::Genesis9ToRgb(c.word), c.rgb) << std::hex << c.word;
        EXPECT_EQ(graphics::RgbToGenesis9(c.rgb), c.word) << std::hex << c.rgb;
    }
    EXPECT_EQ(graphics::NesColourToRgb(0x0F), 0x000000u);
    EXPECT_EQ(graphics::NesColourToRgb(0x30), 0xFCFCFCu);
    EXPECT_EQ(graphics::NesColourToRgb(0x16), 0xF83800u);
    EXPECT_EQ(graphics::NesColourToRgb(0x56), 0xF83800u); // the top bits are not read
}

TEST(GamePalette, DecodedFromTheRomsBytes) {
    struct Case {
        const char* what;
        PaletteSystem system;
        Bytes bytes;
        int count;
        bool swap;
        std::vector<std::uint32_t> colours;
    };
    const std::vector<Case> cases = {
        {"SNES words, little-endian",
         PaletteSystem::Snes,
         {0x1F, 0x00, 0xE0, 0x03},
         2,
         false,
         {0xFF0000, 0x00FF00}},
        {"Genesis words, big-endian",
         PaletteSystem::Genesis,
         {0x00, 0x02, 0x0E, 0x00},
         2,
         false,
         {0x240000, 0x0000FF}},
        {"NES indices",
         PaletteSystem::Nes,
         {0x0F, 0x16, 0x30, 0x00},
         4,
         false,
         {0x000000, 0xF83800, 0xFCFCFC, 0x7C7C7C}},
        // BGP E4h: console colour n has shade n. The GB layouts number
        // the console's colours 1 and 3 the other way round.
        {"BGP E4h",
         PaletteSystem::GbShades,
         {0xE4},
         4,
         false,
         {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000}},
        {"BGP E4h for the GB layouts",
         PaletteSystem::GbShades,
         {0xE4},
         4,
         true,
         {0xFFFFFF, 0x000000, 0x555555, 0xAAAAAA}},
        {"GBC words for the GB layouts",
         PaletteSystem::Gbc,
         {0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C},
         4,
         true,
         {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(graphics::PaletteBytes(c.system, c.count), c.bytes.size()) << c.what;
        const graphics::GamePalette palette =
            graphics::DecodeGamePalette(c.system, c.bytes, c.count, c.swap);
        EXPECT_EQ(palette.colours, c.colours) << c.what;
    }
}

} // namespace
