// Pictures to colour numbers: indices as they are, grey and true colours
// through the palette `b` writes for the format's depth, and the pixel a
// format cannot hold named by position and value.
#include "graphics/picture.h"

#include "graphics/bmp_file.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using graphics::Picture;
using Bytes = std::vector<std::uint8_t>;
using Levels = std::vector<std::uint32_t>;

Picture Make(Picture::Kind kind, int width, int height, int bits) {
    Picture p;
    p.kind = kind;
    p.width = width;
    p.height = height;
    p.bits = bits;
    return p;
}

std::uint32_t Entry(graphics::PaletteEntries palette, std::size_t n) {
    return (std::uint32_t{palette[4 * n + 2]} << 16) | (std::uint32_t{palette[4 * n + 1]} << 8) |
           palette[4 * n];
}

TEST(PictureColours, ColoursOfTheFormatsPaletteGiveTheirNumbers) {
    struct Case {
        int depth;
        graphics::PaletteEntries palette;
    };
    for (const Case& c : {Case{1, graphics::kBmpPalette2}, Case{2, graphics::kBmpPalette4},
                          Case{4, graphics::kBmpPalette16}, Case{8, graphics::kPalette256}}) {
        const int colours = 1 << c.depth;
        Picture p = Make(Picture::Kind::Colour, colours, 2, 8);
        Bytes expected;
        for (int row = 0; row < 2; ++row) {
            for (int n = 0; n < colours; ++n) {
                const int number = row == 0 ? n : colours - 1 - n;
                p.levels.push_back(Entry(c.palette, static_cast<std::size_t>(number)));
                expected.push_back(static_cast<std::uint8_t>(number));
            }
        }
        Bytes out;
        ASSERT_TRUE(graphics::PictureColourNumbers(p, c.depth, "p.png", "X", out)) << c.depth;
        EXPECT_EQ(out, expected) << c.depth;
    }
}

TEST(PictureColours, GreyLevelsOfEveryDepth) {
    struct Case {
        const char* what;
        int bits;
        Levels levels;
        int depth;
        Bytes numbers;
    };
    const std::vector<Case> cases = {
        // 1-bit grey is black and white: colours 0 and 1 of a 1-bit format.
        {"1 bit", 1, {0, 1, 1, 0}, 1, {0, 1, 1, 0}},
        // 2-bit grey: 00, 55h, AAh, FFh; only black and white are in the
        // four-colour palette (0 and 3).
        {"2 bits, black and white", 2, {0, 3, 0, 3}, 2, {0, 3, 0, 3}},
        // 8-bit greys of the 16-step ramp.
        {"8 bits", 8, {0x00, 0x18, 0x30, 0xFF}, 4, {0, 1, 2, 15}},
        {"8 bits, 256 greys", 8, {0x00, 0x18, 0x7F, 0xFF}, 8, {0x00, 0x18, 0x7F, 0xFF}},
        // 16-bit levels whose two bytes are equal are exact.
        {"16 bits", 16, {0x0000, 0x5050, 0xA0A0, 0xFFFF}, 2, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Picture p = Make(Picture::Kind::Grey, 4, 1, c.bits);
        p.levels = c.levels;
        Bytes out;
        ASSERT_TRUE(graphics::PictureColourNumbers(p, c.depth, "g.png", "X", out))
            << c.what << ": " << ExpandMessage(TheErrorRecord().code);
        EXPECT_EQ(out, c.numbers) << c.what;
    }
}

TEST(PictureColours, RefusesThePixelTheFormatCannotHold) {
    struct Case {
        const char* what;
        Picture picture;
        int depth;
        std::string text;
    };
    auto indexed = [](Bytes indices) {
        Picture p = Make(Picture::Kind::Indexed, 4, 2, 8);
        p.indices = std::move(indices);
        return p;
    };
    auto colour = [](Levels levels) {
        Picture p = Make(Picture::Kind::Colour, 4, 2, 8);
        p.levels = std::move(levels);
        return p;
    };
    Picture grey16 = Make(Picture::Kind::Grey, 4, 2, 16);
    grey16.levels = {0, 0, 0, 0, 0, 0x5051, 0, 0};
    Picture grey2 = Make(Picture::Kind::Grey, 4, 2, 2);
    grey2.levels = {0, 1, 0, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"index above a 2-bit depth", indexed({0, 1, 2, 3, 3, 2, 4, 0}), 2,
         "p.png:Pixel (2, 1) is index 4, which SNES2 tiles cannot hold."},
        {"index above a 4-bit depth", indexed({0, 15, 16, 3, 3, 2, 1, 0}), 4,
         "p.png:Pixel (2, 0) is index 16, which SNES2 tiles cannot hold."},
        {"a colour of no palette", colour({0, 0, 0, 0, 0, 0, 0, 0x123456}), 4,
         "p.png:Pixel (3, 1) is colour #123456, which SNES2 tiles cannot hold."},
        // Dim colour entry 4 of the small palettes is not one of the four.
        {"a colour past the depth's entries", colour({0x000050, 0, 0, 0, 0, 0, 0, 0}), 2,
         "p.png:Pixel (0, 0) is colour #000050, which SNES2 tiles cannot hold."},
        {"a 16-bit grey with unequal bytes", grey16, 4,
         "p.png:Pixel (1, 1) is grey 20561 of 65535, which SNES2 tiles cannot hold."},
        {"2-bit grey 55h, not in the four-colour palette", grey2, 2,
         "p.png:Pixel (1, 0) is colour #555555, which SNES2 tiles cannot hold."},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_FALSE(graphics::PictureColourNumbers(c.picture, c.depth, "p.png", "SNES2", out))
            << c.what;
        EXPECT_EQ(TheErrorRecord().code, KVERR_TILES_PIXEL) << c.what;
        EXPECT_EQ(ExpandMessage(TheErrorRecord().code), c.text) << c.what;
    }
}

TEST(PictureColours, IndexedPalettesWrittenKeptRecolouredOrReordered) {
    // Indices 0..3 of a 2-bit picture.
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0};
    auto withPalette = [&](Levels palette) {
        Picture p = Make(Picture::Kind::Indexed, 4, 2, 8);
        p.indices = indices;
        p.palette = std::move(palette);
        return p;
    };
    const Levels written = {0x000000, 0x505050, 0xA0A0A0, 0xFFFFFF};
    struct Case {
        const char* what;
        Picture picture;
        Bytes numbers;
    };
    const std::vector<Case> cases = {
        {"the palette b wrote", withPalette(written), indices},
        {"recoloured in the editor", withPalette({0x112233, 0x445566, 0x778899, 0xAABBCC}),
         indices},
        // Same colours, another order: read by colour.
        {"reordered by the editor",
         withPalette({0xFFFFFF, 0x000000, 0xA0A0A0, 0x505050}),
         {3, 0, 2, 1, 1, 2, 0, 3}},
        {"no palette", withPalette({}), indices},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(graphics::PictureColourNumbers(c.picture, 2, "p.png", "SNES2", out)) << c.what;
        EXPECT_EQ(out, c.numbers) << c.what;
    }
}

// Indices are the truth: a palette is read by colour only where it is a
// reordering of the format's colours with no colour twice.
TEST(PictureColours, IndicesUnlessThePaletteIsAReordering) {
    auto picture = [](Bytes indices, Levels palette) {
        Picture p = Make(Picture::Kind::Indexed, 4, 2, 8);
        p.indices = std::move(indices);
        p.palette = std::move(palette);
        return p;
    };
    const Levels ramp16 = [] {
        Levels l;
        for (std::size_t n = 0; n < 16; ++n) {
            l.push_back(Entry(graphics::kBmpPalette16, n));
        }
        return l;
    }();
    struct Case {
        const char* what;
        Picture picture;
        int depth;
        Bytes numbers; // empty: refused
        const char* refusal;
    };
    const std::vector<Case> cases = {
        // A palette of one colour repeated: by colour all would be 0.
        {"16 equal greys, by index",
         picture({0, 1, 2, 3, 15, 9, 4, 0}, Levels(16, 0x000000)),
         4,
         {0, 1, 2, 3, 15, 9, 4, 0},
         ""},
        // Two equal greys among the four of a 2-bit format.
        {"two equal greys, by index",
         picture({0, 1, 2, 3, 3, 2, 1, 0}, {0x000000, 0xFFFFFF, 0xA0A0A0, 0xA0A0A0}),
         2,
         {0, 1, 2, 3, 3, 2, 1, 0},
         ""},
        {"the four colours reordered, by colour",
         picture({0, 1, 2, 3, 3, 2, 1, 0}, {0xA0A0A0, 0xFFFFFF, 0x000000, 0x505050}),
         2,
         {2, 3, 0, 1, 1, 0, 3, 2},
         ""},
        // The palette `b` writes for tiles of colours 0..2 (1 white, 2
        // and 3 greys): its indices stand, even with colour 3 painted in.
        {"b's small palette, by index",
         picture({0, 1, 2, 3, 0, 0, 0, 0},
                 {0x000000, 0xFFFFFF, 0x505050, 0xA0A0A0, 0x000050, 0x505000, 0xA05000}),
         2,
         {0, 1, 2, 3, 0, 0, 0, 0},
         ""},
        // The grey ramp of a 4-bit dump read for a 2-bit format: index 5
        // is refused, not stored as 1.
        {"the ramp's index 5 in a 2-bit format",
         picture({0, 1, 2, 3, 5, 0, 0, 0}, ramp16),
         2,
         {},
         "p.bmp:Pixel (0, 1) is index 5, which SNES2 tiles cannot hold."},
        // Neither way: index 4 does not fit, and the palette holds a
        // colour twice.
        {"neither by index nor by colour",
         picture({0, 4, 0, 0, 0, 0, 0, 0}, {0x000000, 0x505050, 0xA0A0A0, 0xFFFFFF, 0x000000}),
         2,
         {},
         "p.bmp:Pixel (1, 0) is index 4, which SNES2 tiles cannot hold."},
    };
    for (const Case& c : cases) {
        Bytes out;
        const bool read = graphics::PictureColourNumbers(c.picture, c.depth, "p.bmp", "SNES2", out);
        EXPECT_EQ(read, !c.numbers.empty()) << c.what;
        if (read) {
            EXPECT_EQ(out, c.numbers) << c.what;
        } else {
            EXPECT_EQ(ExpandMessage(TheErrorRecord().code), c.refusal) << c.what;
        }
    }
}

// A game's palette: colours match by the console's colour word, and a
// colour two entries hold cannot be told apart in a true-colour picture
// (while an indexed one keeps its indices).
TEST(PictureColours, GamePalettesMatchByTheConsolesWord) {
    graphics::GamePalette game;
    game.system = graphics::PaletteSystem::Snes;
    game.colours = {0x000000, 0xFF0000, 0x00FF00, 0x000000};
    const graphics::PictureColours colours = graphics::GamePictureColours(game);
    Picture rgb = Make(Picture::Kind::Colour, 2, 1, 8);
    // FC0000h rounds to the same 5-bit red as FF0000h.
    rgb.levels = {0xFC0000, 0x00FF00};
    Bytes out;
    ASSERT_TRUE(graphics::PictureColourNumbers(rgb, colours, "p.png", "SNES2", out));
    EXPECT_EQ(out, (Bytes{1, 2}));
    rgb.levels = {0x00FF00, 0x000000};
    EXPECT_FALSE(graphics::PictureColourNumbers(rgb, colours, "p.png", "SNES2", out));
    EXPECT_EQ(ExpandMessage(TheErrorRecord().code),
              "p.png:Pixel (1, 0) is colour #000000, which palette entries 0 and 3 both hold; "
              "save the picture indexed to tell them apart.");
    Picture indexed = Make(Picture::Kind::Indexed, 2, 1, 8);
    indexed.indices = {3, 0};
    const std::vector<std::uint8_t> written = graphics::PaletteWithGameColours(game, 16);
    for (std::size_t n = 0; n < 16; ++n) {
        indexed.palette.push_back(Entry(written, n));
    }
    ASSERT_TRUE(graphics::PictureColourNumbers(indexed, colours, "p.png", "SNES2", out));
    EXPECT_EQ(out, (Bytes{3, 0}));
}

} // namespace
