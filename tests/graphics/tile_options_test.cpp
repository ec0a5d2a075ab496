// The options of b and f end to end: the game's palettes, the number and
// arrangement of tiles, and tilemaps, each drawn and read back.
#include "bmp_builder.h"
#include "image_magick.h"
#include "png_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using graphics_testing::FindImageMagick;
using graphics_testing::RunCommand;
using testing_support::Workspace;
using Bytes = std::vector<std::uint8_t>;

// A 64 KiB image of varied bytes (no copier header).
Bytes VariedImage() {
    Bytes rom(0x10000);
    std::uint32_t state = 99;
    for (std::uint8_t& b : rom) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return rom;
}

Bytes Cleared(Bytes rom, std::size_t at, std::size_t n) {
    std::fill_n(rom.begin() + static_cast<long>(at), n, std::uint8_t{0});
    return rom;
}

void Put(Bytes& rom, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<long>(at));
}

// The saved image, but for the Game Boy's global checksum (bytes 14Eh and
// 14Fh), which saving a Game Boy image rewrites.
Bytes SavedImage(const Workspace& ws, const std::string& name, const Bytes& expected) {
    Bytes saved = ws.readBytes(name).value();
    if ((name.ends_with(".gb") || name.ends_with(".gbc")) && saved.size() > 0x14F) {
        saved[0x14E] = expected.at(0x14E);
        saved[0x14F] = expected.at(0x14F);
    }
    return saved;
}

// Palette entry n of a BMP `b` wrote, as 0xRRGGBB.
std::uint32_t BmpEntry(const Bytes& bmp, std::size_t n) {
    const std::size_t at = 54 + 4 * n;
    return (std::uint32_t{bmp.at(at + 2)} << 16) | (std::uint32_t{bmp.at(at + 1)} << 8) |
           bmp.at(at);
}

struct PaletteCase {
    const char* rom;
    const char* format;
    const char* palette;
    Bytes bytes; // at 8000h
    std::vector<std::uint32_t> colours;
    std::size_t tileBytes; // of 256 tiles
};

const std::vector<PaletteCase>& PaletteCases() {
    static const std::vector<PaletteCase> cases = {
        {"game.sfc",
         "SNES",
         "snes:8000h",
         {0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F, 0x10,
          0x42, 0x01, 0x04, 0x1F, 0x7C, 0xE0, 0x7F, 0xFF, 0x03, 0x08, 0x21,
          0x42, 0x08, 0x84, 0x10, 0x10, 0x00, 0x00, 0x02, 0x00, 0x40},
         {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x848484, 0x080008, 0xFF00FF, 0x00FFFF,
          0xFFFF00, 0x424242, 0x101010, 0x212121, 0x840000, 0x008400, 0x000084},
         8192},
        // Colours 1 and 3 of the GB layout are the console's 3 and 1.
        {"game.gbc",
         "GB",
         "gbc:8000h",
         {0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C},
         {0x000000, 0x0000FF, 0x00FF00, 0xFF0000},
         4096},
        {"game.gb", "GB", "gb:8000h", {0x1B}, {0x000000, 0xFFFFFF, 0xAAAAAA, 0x555555}, 4096},
        {"game.nes",
         "NES",
         "nes:8000h",
         {0x0F, 0x16, 0x2A, 0x30},
         {0x000000, 0xF83800, 0x58D854, 0xFCFCFC},
         4096},
        {"game.smd",
         "GEN",
         "gen:8000h",
         {0x00, 0x00, 0x00, 0x0E, 0x00, 0xE0, 0x0E, 0x00, 0x0E, 0xEE, 0x00,
          0x02, 0x00, 0x20, 0x02, 0x00, 0x08, 0x88, 0x0E, 0x0E, 0x0E, 0xE0,
          0x00, 0xEE, 0x04, 0x44, 0x02, 0x22, 0x06, 0x66, 0x0C, 0xCC},
         {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x240000, 0x002400, 0x000024, 0x929292,
          0xFF00FF, 0x00FFFF, 0xFFFF00, 0x494949, 0x242424, 0x6D6D6D, 0xDBDBDB},
         8192},
    };
    return cases;
}

// Nintendo and Sega images as the loader takes them: a NES image behind
// its 16-byte header, the others plain.
Bytes ImageFor(const std::string& name, const Bytes& body) {
    if (name == "game.nes") {
        Bytes rom = {'N', 'E', 'S', 0x1A, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        rom.insert(rom.end(), body.begin(), body.end());
        return rom;
    }
    return body;
}

TEST(TilePalettes, TheGamesPaletteInThePictureAndBack) {
    const std::string convert = FindImageMagick("convert");
    for (const PaletteCase& c : PaletteCases()) {
        Bytes body = VariedImage();
        Put(body, 0x8000, c.bytes);
        const Bytes rom = ImageFor(c.rom, body);
        const std::size_t at = std::string(c.rom) == "game.nes" ? 16 : 0;
        Workspace ws;
        ws.write(c.rom, rom);
        const auto dump = ws.run({c.rom, "b", "0", "pic.bmp", c.format, "--palette", c.palette});
        ASSERT_EQ(dump.status, 0) << c.palette << ": " << dump.output;
        const Bytes bmp = ws.readBytes("pic.bmp").value();
        ASSERT_EQ(bmp.size(), 8310u) << c.palette; // the 16-colour BMP as always
        for (std::size_t n = 0; n < c.colours.size(); ++n) {
            EXPECT_EQ(BmpEntry(bmp, n), c.colours[n]) << c.palette << " entry " << n;
        }
        // Read back by index: the palette is the one b wrote.
        ws.write(c.rom, Cleared(rom, at, c.tileBytes));
        auto insert =
            ws.run({c.rom, "f", "0", "pic.bmp", c.format, "--palette=" + std::string(c.palette)});
        EXPECT_EQ(insert.output, "pic.bmp: Graphics updated\n") << c.palette;
        EXPECT_EQ(SavedImage(ws, c.rom, rom), rom) << c.palette;
        // An editor's true-colour copy is read through the game's colours.
        if (convert.empty() || !testing_support::ProgramReadsPng()) {
            continue;
        }
        RunCommand("cd '" + ws.dir() + "' && " + convert + " pic.bmp PNG24:rgb.png");
        ws.write(c.rom, Cleared(rom, at, c.tileBytes));
        insert = ws.run({c.rom, "f", "0", "rgb.png", c.format, "--palette", c.palette});
        EXPECT_EQ(insert.output, "rgb.png: Graphics updated\n") << c.palette;
        EXPECT_EQ(SavedImage(ws, c.rom, rom), rom) << c.palette;
    }
}

TEST(TilePalettes, AColourTwoEntriesHoldIsRefusedInTrueColour) {
    if (!testing_support::ProgramReadsPng()) {
        GTEST_SKIP() << "a build without PNG pictures";
    }
    const std::string convert = FindImageMagick("convert");
    if (convert.empty()) {
        GTEST_SKIP() << "ImageMagick's convert was not found";
    }
    // Entries 0 and 2 of the SNES2 palette are both black; the tiles at 0
    // use colours 0 and 2.
    Bytes rom(0x10000, 0);
    Put(rom, 0, {0x00, 0xFF});
    Put(rom, 0x8000, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00});
    Workspace ws;
    ws.write("game.sfc", rom);
    ASSERT_EQ(ws.run({"game.sfc", "b", "0", "pic.png", "snes2", "--palette", "snes:8000h"}).status,
              0);
    RunCommand("cd '" + ws.dir() + "' && " + convert + " pic.png PNG24:rgb.png");
    const auto refused =
        ws.run({"game.sfc", "f", "0", "rgb.png", "snes2", "--palette", "snes:8000h"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.output, "rgb.png:Pixel (0, 0) is colour #000000, which palette entries 0 "
                              "and 2 both hold; save the picture indexed to tell them apart.\n");
    // The indexed picture keeps its indices.
    const auto indexed =
        ws.run({"game.sfc", "f", "0", "pic.png", "snes2", "--palette", "snes:8000h"});
    EXPECT_EQ(indexed.output, "pic.png: Graphics updated\n");
    EXPECT_EQ(ws.readBytes("game.sfc").value(), rom);
}

TEST(TileArrangements, CountWidthAndCellsDrawnAndWrittenBack) {
    const std::string identify = FindImageMagick("identify");
    struct Case {
        std::vector<std::string> options;
        int width;
        int height;
        std::size_t tiles;
        // Tile 1 of the ROM at this place of the picture (tiles).
        int column;
        int row;
    };
    for (const Case& c : {Case{{"--tiles", "10", "--width", "4"}, 32, 24, 10, 1, 0},
                          Case{{"--tiles", "6", "--width=2", "--cells", "8x16"}, 16, 32, 6, 0, 1},
                          Case{{"--tiles=8", "--width", "4", "--cells", "16x16"}, 32, 16, 8, 0, 1},
                          Case{{"--cells", "16x16"}, 128, 128, 256, 0, 1}}) {
        const Bytes rom = VariedImage();
        Workspace ws;
        ws.write("game.sfc", rom);
        std::vector<std::string> dump = {"game.sfc", "b", "0", "pic.bmp", "snes"};
        dump.insert(dump.end(), c.options.begin(), c.options.end());
        const std::string what = c.options[0] + " " + c.options[1];
        ASSERT_EQ(ws.run(dump).status, 0) << what;
        const Bytes bmp = ws.readBytes("pic.bmp").value();
        EXPECT_EQ(bmp[18] + 256 * bmp[19], c.width) << what;
        EXPECT_EQ(bmp[22] + 256 * bmp[23], c.height) << what;
        // Pixel (0, 0) of tile 1 holds colour bits 0..3 of bytes 32, 33, 48, 49.
        const int colour =
            (rom[32] >> 7) | ((rom[33] >> 7) << 1) | ((rom[48] >> 7) << 2) | ((rom[49] >> 7) << 3);
        const int stride = (c.width / 2 + 3) / 4 * 4;
        const std::size_t byte = 118 + static_cast<std::size_t>(c.height - 1 - 8 * c.row) * stride +
                                 static_cast<std::size_t>(8 * c.column / 2);
        EXPECT_EQ(bmp.at(byte) >> 4, colour) << what;
        if (!identify.empty()) {
            EXPECT_EQ(RunCommand(identify + " -format '%w %h' '" + ws.path("pic.bmp") + "'"),
                      std::to_string(c.width) + " " + std::to_string(c.height))
                << what;
        }
        ws.write("game.sfc", Cleared(rom, 0, 32 * c.tiles));
        // f takes the width from the picture: --width is left out.
        std::vector<std::string> without = {"game.sfc", "f", "0", "pic.bmp", "snes"};
        for (std::size_t i = 0; i < c.options.size(); ++i) {
            if (c.options[i] == "--width") {
                ++i;
            } else if (!c.options[i].starts_with("--width=")) {
                without.push_back(c.options[i]);
            }
        }
        const auto result = ws.run(without);
        EXPECT_EQ(result.output, "pic.bmp: Graphics updated\n") << what;
        EXPECT_EQ(ws.readBytes("game.sfc").value(), rom) << what;
        // An editor's true-colour copy in the same arrangement.
        const std::string convert = FindImageMagick("convert");
        if (convert.empty() || !testing_support::ProgramReadsPng()) {
            continue;
        }
        RunCommand("cd '" + ws.dir() + "' && " + convert + " pic.bmp PNG24:rgb.png");
        ws.write("game.sfc", Cleared(rom, 0, 32 * c.tiles));
        without[3] = "rgb.png";
        EXPECT_EQ(ws.run(without).output, "rgb.png: Graphics updated\n") << what;
        EXPECT_EQ(ws.readBytes("game.sfc").value(), rom) << what;
    }
}

// A title screen's Super NES tilemap, drawn with its flips and palettes
// and made back into tiles and a map.
TEST(TileMaps, DrawnThenMadeBackGivesTheSameTilesAndMap) {
    Bytes rom = VariedImage();
    // 4 x 2 entries at 8000h over three 2-bit tiles at 0.
    const Bytes map = {0x00, 0x00, 0x01, 0x04, 0x01, 0x40, 0x01, 0xC0,
                       0x02, 0x20, 0x02, 0x84, 0x00, 0x00, 0x01, 0x1C};
    Put(rom, 0x8000, map);
    Workspace ws;
    ws.write("game.sfc", rom);
    ws.enableLog();
    ASSERT_EQ(
        ws.run({"game.sfc", "b", "0", "title.bmp", "snes2", "--tilemap", "snes:8000h:4x2"}).status,
        0);
    const Bytes bmp = ws.readBytes("title.bmp").value();
    // Palette 7 gives colours 28 to 31: an 8-bit picture of 32 x 16.
    EXPECT_EQ(bmp[28], 8);
    EXPECT_EQ(bmp[18], 32);
    EXPECT_EQ(bmp[22], 16);
    // Into an image whose tiles and map are cleared (the priority bit of
    // entry 4 stays, as the picture cannot hold it).
    Bytes cleared = Cleared(Cleared(rom, 0, 48), 0x8000, 16);
    cleared[0x8009] = 0x20;
    ws.write("game.sfc", cleared);
    auto result = ws.run({"game.sfc", "f", "0", "title.bmp", "snes2", "--tilemap", "snes:8000h"});
    EXPECT_EQ(result.output, "title.bmp: Graphics updated\n");
    EXPECT_EQ(ws.readBytes("game.sfc").value(), rom);
    EXPECT_NE(ws.log().find("  tiles=3\r\n"), std::string::npos) << ws.log();
    // A true-colour copy reads back through the same 256 greys.
    const std::string convert = FindImageMagick("convert");
    if (!convert.empty() && testing_support::ProgramReadsPng()) {
        RunCommand("cd '" + ws.dir() + "' && " + convert + " title.bmp PNG24:title.png");
        ws.write("game.sfc", cleared);
        result = ws.run({"game.sfc", "f", "0", "title.png", "snes2", "--tilemap", "snes:8000h"});
        EXPECT_EQ(result.output, "title.png: Graphics updated\n");
        EXPECT_EQ(ws.readBytes("game.sfc").value(), rom);
    }

    // In the game's colours (8 palettes of 4 at 9000h): an editor's
    // true-colour copy tells the palettes apart by their colours.
    if (!convert.empty() && testing_support::ProgramReadsPng()) {
        ws.write("game.sfc", rom);
        ASSERT_EQ(ws.run({"game.sfc", "b", "0", "game.png", "snes2", "--tilemap", "snes:8000h:4x2",
                          "--palette", "snes:9000h"})
                      .status,
                  0);
        RunCommand("cd '" + ws.dir() + "' && " + convert + " game.png PNG24:rgb.png");
        ws.write("game.sfc", cleared);
        result = ws.run({"game.sfc", "f", "0", "rgb.png", "snes2", "--tilemap", "snes:8000h",
                         "--palette", "snes:9000h"});
        EXPECT_EQ(result.output, "rgb.png: Graphics updated\n");
        EXPECT_EQ(ws.readBytes("game.sfc").value(), rom);
    }

    // Tile 2 drawn again where tile 0 was: one tile fewer is needed, and
    // a budget of one is two over.
    Bytes twice = rom;
    twice[0x8000] = 0x02;
    twice[0x800C] = 0x02;
    ws.write("game.sfc", twice);
    ASSERT_EQ(
        ws.run({"game.sfc", "b", "0", "twice.bmp", "snes2", "--tilemap", "snes:8000h:4x2"}).status,
        0);
    result = ws.run(
        {"game.sfc", "f", "0", "twice.bmp", "snes2", "--tilemap", "snes:8000h", "--budget", "1"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "twice.bmp:2 tiles needed, 1 allowed: 1 over the budget.\n");
    EXPECT_EQ(ws.readBytes("game.sfc").value(), twice);
    result = ws.run({"game.sfc", "f", "100h", "twice.bmp", "snes2", "--tilemap", "snes:8000h"});
    EXPECT_EQ(result.output, "twice.bmp: Graphics updated\n");
    const Bytes saved = ws.readBytes("game.sfc").value();
    // In the order the map first names them: tile 2 becomes tile 0 and
    // tile 1 stays 1, written from 100h on.
    EXPECT_EQ(Bytes(saved.begin() + 0x100, saved.begin() + 0x110),
              Bytes(rom.begin() + 0x20, rom.begin() + 0x30));
    EXPECT_EQ(Bytes(saved.begin() + 0x110, saved.begin() + 0x120),
              Bytes(rom.begin() + 0x10, rom.begin() + 0x20));
    EXPECT_EQ(Bytes(saved.begin() + 0x8000, saved.begin() + 0x8010),
              (Bytes{0x00, 0x00, 0x01, 0x04, 0x01, 0x40, 0x01, 0xC0, 0x00, 0x20, 0x00, 0x84, 0x00,
                     0x00, 0x01, 0x1C}));
}

TEST(TileMaps, AGameBoyNameTableReusesIdenticalTiles) {
    // A 2 x 2 Game Boy name table: tiles 5, 5, 7, 0.
    Bytes rom = VariedImage();
    Put(rom, 0x9800, {5, 5, 7, 0});
    Workspace ws;
    ws.write("game.gb", rom);
    ASSERT_EQ(ws.run({"game.gb", "b", "0", "map.bmp", "--tilemap", "gb:9800h:2x2"}).status, 0);
    const Bytes bmp = ws.readBytes("map.bmp").value();
    EXPECT_EQ(bmp[18], 16);
    EXPECT_EQ(bmp[28], 4);
    const auto result = ws.run({"game.gb", "f", "4000h", "map.bmp", "--tilemap", "gb:9800h:2x2"});
    EXPECT_EQ(result.output, "map.bmp: Graphics updated\n");
    const Bytes saved = SavedImage(ws, "game.gb", rom);
    EXPECT_EQ(Bytes(saved.begin() + 0x9800, saved.begin() + 0x9804), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(Bytes(saved.begin() + 0x4000, saved.begin() + 0x4010),
              Bytes(rom.begin() + 5 * 16, rom.begin() + 6 * 16));
    EXPECT_EQ(Bytes(saved.begin() + 0x4020, saved.begin() + 0x4030),
              Bytes(rom.begin(), rom.begin() + 16));
}

// Indices are the truth: repeated palette colours never merge two
// indices, a reordering of the format's colours is read by colour, and a
// picture that can be read neither way is refused.
TEST(TilePictures, IndexedPicturesByIndexUnlessReordered) {
    // One tile: its top row 0 1 2 3 3 2 1 0, the rest index 0.
    Bytes indices(64, 0);
    const Bytes top = {0, 1, 2, 3, 3, 2, 1, 0};
    std::copy(top.begin(), top.end(), indices.begin());
    auto png = [&](const Bytes& palette, Bytes pixels) {
        graphics_testing::PngBuilder b;
        b.width = 8;
        b.height = 8;
        b.palette = palette;
        pixels.resize(64, 0);
        b.rows = graphics_testing::PngBuilder::ByteRows(
            std::vector<std::uint32_t>(pixels.begin(), pixels.end()), 8, 8, 1);
        return b.build();
    };
    // A 4-bit BMP with colours used 0 and 16 entries of black: by colour
    // every pixel would be 0.
    graphics_testing::BmpBuilder bmp;
    bmp.width = 8;
    bmp.height = 8;
    bmp.coloursUsed = 0;
    bmp.pixels = indices;
    Bytes oneGrey = bmp.build();
    std::fill_n(oneGrey.begin() + 54, 64, std::uint8_t{0});
    struct Case {
        const char* name;
        Bytes file;
        Bytes tileRow; // the two bytes of row 0 of the SNES2 tile; empty: refused
        const char* refusal;
    };
    // Row 0 of 0 1 2 3 3 2 1 0: plane 0 01011010, plane 1 00111100.
    const Bytes byIndex = {0x5A, 0x3C};
    std::vector<Case> cases = {
        {"grey.bmp", oneGrey, byIndex, ""},
    };
    if (testing_support::ProgramReadsPng()) {
        cases.push_back({"twice.png",
                         png({0, 0, 0, 255, 255, 255, 160, 160, 160, 160, 160, 160}, indices),
                         byIndex, ""});
        // White, black, light and dark grey: colours 3, 0, 2 and 1.
        cases.push_back({"reordered.png",
                         png({255, 255, 255, 0, 0, 0, 160, 160, 160, 80, 80, 80}, indices),
                         {0x99, 0xA5},
                         ""});
        cases.push_back({"neither.png",
                         png({0, 0, 0, 80, 80, 80, 160, 160, 160, 255, 255, 255, 0, 0, 0},
                             {0, 4, 0, 0, 0, 0, 0, 0}),
                         {},
                         "neither.png:Pixel (1, 0) is index 4, which SNES2 tiles cannot hold.\n"});
    }
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("game.sfc", Bytes(0x10000, 0));
        ws.write(c.name, c.file);
        const auto result = ws.run({"game.sfc", "f", "0", c.name, "snes2"});
        const Bytes saved = ws.readBytes("game.sfc").value();
        if (c.tileRow.empty()) {
            EXPECT_EQ(result.status, 255) << c.name;
            EXPECT_EQ(result.output, c.refusal) << c.name;
            EXPECT_EQ(saved, Bytes(0x10000, 0)) << c.name;
            continue;
        }
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
        EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 2), c.tileRow) << c.name;
    }
}

TEST(TileOptions, OnTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const std::vector<Case> cases = {
        // Without a format the options still follow the picture.
        {{"game.sfc", "b", "0", "pic.bmp", "--tiles", "4"}, 0, ""},
        {{"game.sfc", "b", "--tiles", "4", "0", "pic.bmp"}, 0, ""},
        {{"game.sfc", "b", "0", "pic.bmp", "--frames", "4"},
         255,
         "Unknown option: --frames; b takes --palette, --tiles, --width, --cells, --tilemap and "
         "--budget.\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "--palette", "psx:0"},
         255,
         "Option --palette psx:0: give SYSTEM:ADDRESS, the system snes, gbc, gb, nes or gen "
         "(snes:1F000h).\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "--tilemap", "snes:1F000"},
         255,
         "Option --tilemap snes:1F000: hexadecimal numbers end with h: 1F000h.\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "--cells", "32x32"},
         255,
         "Option --cells 32x32: give 8x8, 8x16 or 16x16.\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "--tiles"},
         255,
         "Option --tiles: the option needs a value.\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "--width", "3", "--cells", "16x16"},
         255,
         "Option --width: cells of 16 x 16 pixels need an even width, not 3.\n"},
        {{"game.sfc", "b", "0", "pic.bmp", "snes", "--palette", "gb:0"},
         255,
         "Option --palette: Game Boy shades hold 4 colours, and SNES tiles use 16.\n"},
        {{"game.sfc", "f", "0", "pic.bmp", "--budget", "4"},
         255,
         "Option --budget: a budget counts the tiles of a tilemap: give --tilemap too.\n"},
        {{"game.sfc", "f", "0", "pic.bmp", "--tiles", "300"},
         255,
         "Option --tiles: the picture holds 256 tiles in its cells, not 300.\n"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("game.sfc", Bytes(0x10000, 0));
        ws.write("pic.bmp", [] {
            Workspace source;
            source.write("game.sfc", Bytes(0x10000, 0));
            (void)source.run({"game.sfc", "b", "0", "pic.bmp"});
            return source.readBytes("pic.bmp").value();
        }());
        const auto result = ws.run(c.args);
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        EXPECT_EQ(result.status, c.status) << line << result.output;
        EXPECT_EQ(result.output, c.output) << line;
    }
    // A parameter after the options is still checked, with its place.
    Workspace ws;
    ws.write("game.sfc", Bytes(0x10000, 0));
    const auto result = ws.run({"game.sfc", "b", "--tiles", "4", "C000", "pic.bmp"});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.errors.find("parameter 5 (<address>) \"C000\" is not a number"),
              std::string::npos)
        << result.errors;
}

} // namespace
