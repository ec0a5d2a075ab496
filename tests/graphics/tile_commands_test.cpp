// The b and f commands end to end: the real binary on ROM images and BMP
// files built here, checked by stdout, exit status, the files and the
// run log.
#include "bmp_builder.h"
#include "graphics/bmp_file.h"
#include "png_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using graphics_testing::BmpBuilder;
using graphics_testing::PatternPixels;
using graphics_testing::PngBuilder;
using testing_support::Workspace;
using Bytes = std::vector<std::uint8_t>;

// An image of `size` bytes behind a copier header of `header` bytes, all
// `fill`.
Bytes RomFile(std::size_t size, std::size_t header = 0, std::uint8_t fill = 0) {
    return Bytes(header + size, fill);
}

BmpBuilder Picture(int width, int height, Bytes pixels) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.pixels = std::move(pixels);
    return b;
}

// An 8-bit indexed PNG of the colour numbers, with a palette of 16 greys.
Bytes PngOf(const Bytes& pixels, int width, int height) {
    PngBuilder png;
    png.width = width;
    png.height = height;
    for (int i = 0; i < 16; ++i) {
        png.palette.insert(png.palette.end(), 3, static_cast<std::uint8_t>(17 * i));
    }
    png.rows = PngBuilder::ByteRows(std::vector<std::uint32_t>(pixels.begin(), pixels.end()), width,
                                    height, 1);
    return png.build();
}

// The colour numbers of a BMP this program wrote (rows from the top).
Bytes BmpPixels(const Bytes& file, int width, int height) {
    Bytes pixels(static_cast<std::size_t>(width) * height);
    const int stride = width / 2;
    for (int r = 0; r < height; ++r) {
        const std::size_t row = 118 + static_cast<std::size_t>(height - 1 - r) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = file.at(row + x / 2);
            pixels[static_cast<std::size_t>(r) * width + x] = x % 2 == 0 ? b >> 4 : b & 0x0F;
        }
    }
    return pixels;
}

Bytes Slice(const Bytes& bytes, std::size_t at, std::size_t n) {
    return Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

TEST(TileDump, WritesTheBmpByteForByte) {
    // A 32 KiB Game Boy image; the tile at 1000h has pixel (0, 0) in
    // colour 3 (bytes 80h, 00h), so the palette is the 4-colour one.
    Workspace ws;
    Bytes rom = RomFile(0x8000);
    rom[0x1000] = 0x80;
    ws.write("game.gb", rom);
    ws.enableLog();
    const auto result = ws.run({"game.gb", "b", "1000h", "out.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");

    Bytes expected = {
        'B', 'M', 0x76, 0x20, 0,   0, 0, 0, 0,   0, 118, 0, 0, 0, // 118 + 64 x 128 = 8310
        40,  0,   0,    0,    128, 0, 0, 0, 128, 0, 0,   0,       // width, height
        1,   0,   4,    0,                                        // planes, 4 bits per pixel
        0,   0,   0,    0,    0,   0, 0, 0, 0,   0, 0,   0, 0, 0,
        0,   0,   16,   0,    0,   0, 0, 0, 0,   0, // 16 colours used
    };
    expected.insert(expected.end(), graphics::kBmpPalette4.begin(), graphics::kBmpPalette4.end());
    expected.resize(8310, 0);
    // The top row is stored last: its first byte holds pixels 0 and 1.
    expected[118 + 127 * 64] = 0x30;
    EXPECT_EQ(ws.readBytes("out.bmp").value(), expected);
    EXPECT_EQ(ws.readBytes("game.gb").value(), rom);

    const std::string log = ws.log();
    EXPECT_TRUE(std::regex_search(
        log, std::regex("Kelvarin_DecodeTiles\\(0x[0-9A-F]+,128,128,0x1000,\"GB\"\\)\r\n")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Kelvarin_WriteBMP\\(\"out.bmp\",0x[0-9A-F]+,"
                                                  "128,128\\)\r\n  highest_palette_index=3\r\n")))
        << log;
    EXPECT_EQ(log.find("Kelvarin_SaveROM"), std::string::npos);
}

TEST(TileDump, PaletteFollowsTheHighestColour) {
    struct Case {
        const char* format;
        Bytes tileBytes; // at offset 0 of the image
        const graphics::BmpPalette& palette;
    };
    for (const Case& c :
         {Case{"SNES2", {0xFF, 0x00}, graphics::kBmpPalette2}, // colour 1 only
          Case{"SNES2", {0x00, 0x01}, graphics::kBmpPalette2}, // colour 2
          Case{"SNES2", {0x80, 0x80}, graphics::kBmpPalette4}, // colour 3, first pixel
          Case{"SNES",
               {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
               graphics::kBmpPalette16}}) { // colour 5 at (7, 0)
        Workspace ws;
        Bytes rom = RomFile(0x10000, 512);
        std::copy(c.tileBytes.begin(), c.tileBytes.end(), rom.begin() + 512);
        ws.write("game.smc", rom);
        ASSERT_EQ(ws.run({"game.smc", "b", "0", "out.bmp", c.format}).status, 0);
        const Bytes file = ws.readBytes("out.bmp").value();
        EXPECT_EQ(Slice(file, 54, 64), Bytes(c.palette.begin(), c.palette.end())) << c.format;
    }
}

TEST(TileInsert, ThenDumpGivesBackTheColours) {
    // 128 x 128 colours 0..3 into a headered Super NES image at 8000h;
    // the default format of .smc is SNES2, two bits per pixel. A 16-colour
    // BMP with colours above 3 is refused, not cut to the depth.
    Workspace ws;
    const Bytes rom = RomFile(0x20000, 512, 0x5A);
    ws.write("game.smc", rom);
    ws.write("many.bmp", Picture(128, 128, PatternPixels(128, 128)).build());
    const auto refused = ws.run({"game.smc", "f", "8000h", "many.bmp"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.output, "many.bmp:Pixel (2, 0) is index 6, which SNES2 tiles cannot hold.\n");
    EXPECT_EQ(ws.readBytes("game.smc").value(), rom);
    Bytes picture = PatternPixels(128, 128);
    for (std::uint8_t& v : picture) {
        v &= 3;
    }
    ws.write("pic.bmp", Picture(128, 128, picture).build());
    ws.enableLog();
    const auto insert = ws.run({"game.smc", "f", "8000h", "pic.bmp"});
    EXPECT_EQ(insert.status, 0);
    EXPECT_EQ(insert.output, "pic.bmp: Graphics updated\n");

    const Bytes saved = ws.readBytes("game.smc").value();
    ASSERT_EQ(saved.size(), rom.size());
    // Only the 256 tiles of 16 bytes changed; header and the rest kept.
    EXPECT_EQ(Slice(saved, 0, 512 + 0x8000), Slice(rom, 0, 512 + 0x8000));
    EXPECT_EQ(Slice(saved, 512 + 0x9000, rom.size() - 512 - 0x9000),
              Slice(rom, 512 + 0x9000, rom.size() - 512 - 0x9000));
    // Tile 0, row 0 holds colours 0, 3, 6, 9, 12, 15, 18, 21 cut to 0 3 2 1 0 3 2 1:
    // low plane 01010101, high plane 01100110.
    EXPECT_EQ(saved[512 + 0x8000], 0x55);
    EXPECT_EQ(saved[512 + 0x8001], 0x66);

    const std::string log = ws.log();
    const std::size_t loadBmp = log.find("Kelvarin_LoadBMP(\"pic.bmp\",0x");
    ASSERT_NE(loadBmp, std::string::npos) << log;
    EXPECT_LT(loadBmp, log.find("Kelvarin_LoadROM"));
    EXPECT_NE(log.find("  width=128\r\n  height=128\r\n  palcount=16\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        log, std::regex("Kelvarin_EncodeTiles\\(0x[0-9A-F]+,128,128,0x8000,256,\"SNES2\"\\)\r\n")))
        << log;
    EXPECT_EQ(CountOf(log, "  Applying patch: 16 bytes @ "), 256);

    const auto dump = ws.run({"game.smc", "b", "8000h", "back.bmp"});
    ASSERT_EQ(dump.status, 0);
    const Bytes back = BmpPixels(ws.readBytes("back.bmp").value(), 128, 128);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        ASSERT_EQ(back[i], picture[i]) << "pixel " << i;
    }
}

TEST(TileInsert, WideBmpWrites256TilesThirtyTwoPerRow) {
    // 256 x 64 pixels of 1-bit tiles (8 bytes each): only pixel (8, 8) is
    // set, so only tile 33 (tile row 1, column 1) gets a bit.
    Workspace ws;
    ws.write("game.gb", RomFile(0x8000));
    Bytes picture(256 * 64, 0);
    picture[8 * 256 + 8] = 1;
    ws.write("wide.bmp", Picture(256, 64, picture).build());
    ws.enableLog();
    const auto result = ws.run({"game.gb", "f", "100h", "wide.bmp", "gb1"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "wide.bmp: Graphics updated\n");
    const Bytes saved = ws.readBytes("game.gb").value();
    Bytes expected = RomFile(0x8000);
    expected[0x100 + 33 * 8] = 0x80;
    // The Game Boy global checksum is rewritten on saving (bytes 14Eh, 14Fh).
    expected[0x14E] = saved[0x14E];
    expected[0x14F] = saved[0x14F];
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(CountOf(ws.log(), "  Applying patch: 8 bytes @ "), 256);
}

TEST(TileInsert, TopDownPaddedBmpFromAnEditor) {
    // A 12 x 8 top-down picture with padded rows: one tile across; its
    // last four columns are not used.
    Workspace ws;
    ws.write("game.gb", RomFile(0x8000));
    BmpBuilder b = Picture(12, -8, Bytes(12 * 8, 0));
    b.pixels[0] = 1;      // top-left
    b.pixels[7 * 12] = 1; // bottom-left
    b.pixels[11] = 1;     // outside the tile
    b.infoSize = 108;
    ws.write("pic.bmp", b.build());
    ASSERT_EQ(ws.run({"game.gb", "f", "0", "pic.bmp", "GB1"}).status, 0);
    const Bytes saved = ws.readBytes("game.gb").value();
    EXPECT_EQ(Slice(saved, 0, 9), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0x80, 0}));
}

TEST(TileCommands, FormatFromTheRomExtension) {
    struct Case {
        const char* rom;
        const char* command;
        const char* format;
    };
    for (const Case& c : {Case{"game.smc", "f", "SNES2"}, Case{"game.smd", "f", "GEN"},
                          Case{"game.GBC", "b", "GB4"}, Case{"game.nes", "b", "NES"},
                          Case{"game.ngp", "b", "NGP"}}) {
        Workspace ws;
        ws.write(c.rom, RomFile(0x8000, std::string(c.rom) == "game.smc"   ? 512
                                        : std::string(c.rom) == "game.nes" ? 16
                                                                           : 0));
        ws.write("pic.bmp", Picture(8, 8, Bytes(64, 1)).build());
        ws.enableLog();
        const auto result = ws.run({c.rom, c.command, "0", "pic.bmp"});
        EXPECT_EQ(result.status, 0) << c.rom << ": " << result.output;
        EXPECT_NE(ws.log().find(std::string(",\"") + c.format + "\")\r\n"), std::string::npos)
            << c.rom << "\n"
            << ws.log();
    }
    // Genesis tiles hold a nibble per pixel: colour 1 everywhere.
    Workspace ws;
    ws.write("game.smd", RomFile(0x8000));
    ws.write("pic.bmp", Picture(8, 8, Bytes(64, 1)).build());
    ASSERT_EQ(ws.run({"game.smd", "f", "0", "pic.bmp"}).status, 0);
    EXPECT_EQ(Slice(ws.readBytes("game.smd").value(), 0, 33), [] {
        Bytes b(32, 0x11);
        b.push_back(0);
        return b;
    }());
}

TEST(TileCommands, FailuresLeaveTheImageAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;
        bool romLoadTried; // the run got as far as loading the image
    };
    const std::vector<Case> cases = {
        {"missing BMP", {"game.smc", "f", "0", "none.bmp"}, "Error opening none.bmp.\n", false},
        {"not a BMP",
         {"game.smc", "f", "0", "text.bmp"},
         "text.bmp does not seem to be a valid bitmap file.\n",
         false},
        {"more colours than 4 bits index",
         {"game.smc", "f", "0", "many.bmp"},
         "4-bit bmp with 300 colours not supported.\n",
         false},
        {"16 bits per pixel",
         {"game.smc", "f", "0", "sixteen.bmp"},
         "16-bit bmp not supported.\n",
         false},
        {"an index the format cannot hold",
         {"game.smc", "f", "0", "eight.bmp"},
         "eight.bmp:Pixel (3, 1) is index 4, which SNES2 tiles cannot hold.\n",
         false},
        {"a colour outside the palette",
         {"game.smc", "f", "0", "rgb.bmp", "snes"},
         "rgb.bmp:Pixel (7, 7) is colour #123456, which SNES tiles cannot hold.\n",
         false},
        {"a cut PNG",
         {"game.smc", "f", "0", "cut.png"},
         "cut.png does not seem to be a valid PNG file.\n",
         false},
        {"format unknown for a picture that needs one",
         {"game.smc", "f", "0", "eight.bmp", "nes1"},
         "Unknown format: nes1\n",
         false},
        // Every picture is checked against its format before the image loads.
        {"unknown format",
         {"game.smc", "f", "0", "pic.bmp", "nes1"},
         "Unknown format: nes1\n",
         false},
        {"past the end of the image",
         {"game.smc", "f", "FF80h", "pic.bmp"},
         "256 tiles (4096 bytes) at FF80h past the end of the image not supported.\n",
         true},
        {"missing ROM", {"none.smc", "f", "0", "pic.bmp"}, "Error opening none.smc.\n", true},
        {"dump of a missing ROM",
         {"none.smc", "b", "0", "out.bmp"},
         "Error opening none.smc.\n",
         true},
        // xyz is no ROM extension.
        {"dump of a .xyz file",
         {"game.xyz", "b", "0", "out.bmp"},
         "Unknown file type: .xyz.\n",
         true},
        {"dump with an unknown format",
         {"game.smc", "b", "0", "out.bmp", "NES1"},
         "Unknown format: NES1\n",
         true},
        {"dump into a missing folder",
         {"game.smc", "b", "0", "no/out.bmp"},
         "Error creating no/out.bmp.\n",
         true},
    };
    for (const Case& c : cases) {
        if (!testing_support::ProgramReadsPng() && c.args.size() > 3 &&
            c.args[3].find(".png") != std::string::npos) {
            continue;
        }
        Workspace ws;
        const Bytes rom = RomFile(0x10000, 512, 0x33);
        ws.write("game.smc", rom);
        ws.write("game.xyz", rom);
        Bytes small = PatternPixels(128, 128);
        for (std::uint8_t& v : small) {
            v &= 3;
        }
        ws.write("pic.bmp", Picture(128, 128, small).build());
        ws.write("text.bmp", std::string("hello, world: not a picture at all......"
                                         "..................................."));
        BmpBuilder many = Picture(8, 8, {});
        many.coloursUsed = 300;
        ws.write("many.bmp", many.build());
        BmpBuilder sixteen = Picture(8, 8, {});
        sixteen.bitsPerPixel = 16;
        ws.write("sixteen.bmp", sixteen.build());
        Bytes indices(64, 3);
        indices[8 + 3] = 4;
        BmpBuilder eight = Picture(8, 8, indices);
        eight.bitsPerPixel = 8;
        eight.coloursUsed = 0;
        ws.write("eight.bmp", eight.build());
        BmpBuilder rgb = Picture(8, 8, {});
        rgb.bitsPerPixel = 24;
        rgb.coloursUsed = 0;
        rgb.colours.assign(64, 0xFFFFFF);
        rgb.colours[63] = 0x123456;
        ws.write("rgb.bmp", rgb.build());
        Bytes png = PngOf(Bytes(64, 1), 8, 8);
        png.resize(png.size() / 2);
        ws.write("cut.png", png);
        ws.enableLog();
        const auto result = ws.run(c.args);
        EXPECT_EQ(result.status, 255) << c.what;
        EXPECT_EQ(result.output, c.output) << c.what;
        EXPECT_EQ(ws.readBytes("game.smc").value(), rom) << c.what;
        EXPECT_EQ(ws.readBytes("game.xyz").value(), rom) << c.what;
        EXPECT_FALSE(ws.exists("out.bmp")) << c.what;
        EXPECT_EQ(ws.log().find("Kelvarin_LoadROM") != std::string::npos, c.romLoadTried) << c.what;
        EXPECT_EQ(ws.log().find("Kelvarin_SaveROM"), std::string::npos) << c.what;
    }
}

TEST(TileDump, CpuAddressOfASuperNesImage) {
    // Long calls into bank C0 give the mapping base C00000h, so C08000h is
    // image offset 8000h.
    Workspace ws;
    Bytes rom = RomFile(0x10000, 512);
    for (int i = 0; i < 4; ++i) {
        const Bytes call = {0x22, 0x00, 0x80, 0xC0};
        std::copy(call.begin(), call.end(), rom.begin() + 512 + 4 * i);
    }
    rom[512 + 0x8000] = 0x80; // tile 0: pixel (0, 0) colour 1
    ws.write("game.smc", rom);
    ASSERT_EQ(ws.run({"game.smc", "b", "C08000h", "cpu.bmp"}).status, 0);
    ASSERT_EQ(ws.run({"game.smc", "b", "8000h", "offset.bmp"}).status, 0);
    const Bytes cpu = ws.readBytes("cpu.bmp").value();
    EXPECT_EQ(cpu, ws.readBytes("offset.bmp").value());
    EXPECT_EQ(BmpPixels(cpu, 128, 128)[0], 1);
}

TEST(TileDump, TilesPastTheEndOfTheImageAreBlank) {
    Workspace ws;
    ws.write("game.gb", RomFile(0x8000, 0, 0xFF));
    ASSERT_EQ(ws.run({"game.gb", "b", "7FF0h", "out.bmp"}).status, 0);
    const Bytes pixels = BmpPixels(ws.readBytes("out.bmp").value(), 128, 128);
    // Tile 0 is the image's last 16 bytes, all FFh: colour 1 in the Game
    // Boy order; every later tile reads as 0.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ(pixels[y * 128 + x], (x < 8 && y < 8) ? 1 : 0) << x << "," << y;
        }
    }
}

// ImageMagick from Debian's packages, found by name and checked to be the
// real one; empty when it is not installed.
std::string ImageMagickTool(const std::string& name) {
    for (const std::string& candidate : {"/usr/bin/" + name, name}) {
        const std::string command = candidate + " -version 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            continue;
        }
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        if (::pclose(pipe) == 0 && output.find("ImageMagick") != std::string::npos) {
            return candidate;
        }
    }
    return "";
}

std::string RunTool(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return "";
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

TEST(TileDump, AnIndependentReaderOpensTheBmp) {
    const std::string identify = ImageMagickTool("identify");
    const std::string convert = ImageMagickTool("convert");
    if (identify.empty() || convert.empty()) {
        GTEST_SKIP() << "ImageMagick's identify and convert were not found: install Debian's "
                        "imagemagick package to check the written BMP with an independent reader";
    }
    // Colours 1, 2 and 3 in the top-left tile and colour 1 in the bottom-right
    // pixel of the picture (tile 255, pixel (7, 7)), SNES2 layout.
    Workspace ws;
    Bytes rom = RomFile(0x10000, 512);
    rom[512 + 0] = 0xA0;             // row 0: pixels 0, 2 get bit 0
    rom[512 + 1] = 0x60;             // row 0: pixels 1, 2 get bit 1
    rom[512 + 255 * 16 + 14] = 0x01; // tile 255 row 7: pixel 7 colour 1
    ws.write("game.smc", rom);
    ASSERT_EQ(ws.run({"game.smc", "b", "0", "pic.bmp"}).status, 0);
    const std::string file = ws.path("pic.bmp");

    EXPECT_EQ(RunTool(identify + " -format '%w %h %m' '" + file + "' 2>&1"), "128 128 BMP3");
    // The 4-colour palette: 0 black, 1 and 2 greys, 3 white.
    struct Pixel {
        int x, y;
        const char* hex;
    };
    for (const Pixel& p : {Pixel{0, 0, "#505050"}, Pixel{1, 0, "#A0A0A0"}, Pixel{2, 0, "#FFFFFF"},
                           Pixel{3, 0, "#000000"}, Pixel{127, 127, "#505050"},
                           Pixel{127, 0, "#000000"}, Pixel{0, 127, "#000000"}}) {
        const std::string out =
            RunTool(convert + " '" + file + "' -crop 1x1+" + std::to_string(p.x) + "+" +
                    std::to_string(p.y) + " txt:- 2>&1");
        EXPECT_NE(out.find(p.hex), std::string::npos) << p.x << "," << p.y << ": " << out;
    }
}

} // namespace

namespace {

// A headered Super NES image of 64 KiB of varied bytes: tiles that use
// every colour of every format.
Bytes VariedRom() {
    Bytes rom = RomFile(0x10000, 512);
    std::uint32_t state = 12345;
    for (std::size_t i = 512; i < rom.size(); ++i) {
        state = state * 1103515245u + 12345u;
        rom[i] = static_cast<std::uint8_t>(state >> 16);
    }
    return rom;
}

// The image with the first `bytes` bytes of its tiles cleared, so that
// only a working insertion brings them back.
Bytes Cleared(Bytes rom, std::size_t bytes) {
    std::fill_n(rom.begin() + 512, bytes, std::uint8_t{0});
    return rom;
}

struct FormatCase {
    const char* name;
    std::size_t bytes; // of 256 tiles
};

constexpr FormatCase kPictureFormats[] = {
    {"SNES2", 4096}, {"SNES", 8192},   {"NES", 4096},    {"GB", 4096},
    {"GB1", 2048},   {"SNES8", 16384}, {"MODE7", 16384},
};

} // namespace

TEST(TilePictures, DumpToPngAndInsertItGivesTheSameTiles) {
    if (!testing_support::ProgramReadsPng()) {
        GTEST_SKIP() << "a build without PNG pictures";
    }
    const std::string identify = ImageMagickTool("identify");
    const Bytes rom = VariedRom();
    for (const FormatCase& f : kPictureFormats) {
        Workspace ws;
        ws.write("game.smc", rom);
        ws.enableLog();
        ASSERT_EQ(ws.run({"game.smc", "b", "0", "font.PNG", f.name}).status, 0) << f.name;
        const Bytes png = ws.readBytes("font.PNG").value();
        // An 8-bit indexed PNG: bit depth and colour type of its header.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 8) << f.name;
        EXPECT_EQ(png[25], 3) << f.name;
        EXPECT_NE(ws.log().find("Kelvarin_WritePNG(\"font.PNG\","), std::string::npos) << f.name;
        if (!identify.empty()) {
            EXPECT_EQ(RunTool(identify + " -format '%w %h %m' '" + ws.path("font.PNG") + "' 2>&1"),
                      "128 128 PNG")
                << f.name;
        }
        ws.write("game.smc", Cleared(rom, f.bytes));
        const auto result = ws.run({"game.smc", "f", "0", "font.PNG", f.name});
        EXPECT_EQ(result.output, "font.PNG: Graphics updated\n") << f.name;
        EXPECT_EQ(ws.readBytes("game.smc").value(), rom) << f.name;
    }
}

TEST(TilePictures, EightBitFormatsDumpAs256ColourBmps) {
    const Bytes rom = VariedRom();
    for (const char* format : {"SNES8", "MODE7"}) {
        Workspace ws;
        ws.write("game.smc", rom);
        ASSERT_EQ(ws.run({"game.smc", "b", "0", "font.bmp", format}).status, 0) << format;
        const Bytes bmp = ws.readBytes("font.bmp").value();
        ASSERT_EQ(bmp.size(), 54u + 1024 + 128 * 128) << format;
        EXPECT_EQ(bmp[28], 8) << format;                             // bits per pixel
        EXPECT_EQ(Slice(bmp, 46, 4), (Bytes{0, 1, 0, 0})) << format; // 256 colours
        EXPECT_EQ(Slice(bmp, 54 + 4 * 200, 4), (Bytes{200, 200, 200, 0})) << format;
        // MODE7 keeps one byte per pixel: tile 0 row 0 is the image's
        // first 8 bytes, stored in the last row of the file.
        if (std::string(format) == "MODE7") {
            EXPECT_EQ(Slice(bmp, 54 + 1024 + 127 * 128, 8), Slice(rom, 512, 8));
        }
        ws.write("game.smc", Cleared(rom, 16384));
        EXPECT_EQ(ws.run({"game.smc", "f", "0", "font.bmp", format}).status, 0) << format;
        EXPECT_EQ(ws.readBytes("game.smc").value(), rom) << format;
    }
}

// The picture `b` wrote, saved again by an editor in each form an editor
// offers, gives back the same tiles.
TEST(TilePictures, EditorsSavesOfTheDumpInsertTheSameTiles) {
    if (!testing_support::ProgramReadsPng()) {
        GTEST_SKIP() << "a build without PNG pictures";
    }
    const std::string convert = ImageMagickTool("convert");
    if (convert.empty()) {
        GTEST_SKIP() << "ImageMagick's convert was not found: install Debian's imagemagick "
                        "package to save pictures as an image editor would";
    }
    struct Save {
        const char* what;
        const char* options; // between the input and the output
        const char* output;
        int bmpBits; // bits per pixel the BMP must have (0: not checked)
    };
    const std::vector<Save> saves = {
        {"indexed PNG (palette reordered)", "", "PNG8:out.png", 0},
        {"grey PNG", "-colorspace Gray", "out.png", 0},
        {"RGB PNG", "", "PNG24:out.png", 0},
        {"RGBA PNG", "", "PNG32:out.png", 0},
        {"interlaced PNG", "-interlace PNG", "out.png", 0},
        {"24-bit BMP", "-type TrueColor", "BMP3:out.bmp", 24},
        {"32-bit BMP, V5 header", "-type TrueColorAlpha", "BMP:out.bmp", 32},
        {"BMP with the palette", "-compress None", "BMP3:out.bmp", 0},
        {"run-length BMP", "-compress RLE", "BMP3:out.bmp", 8},
    };
    const Bytes rom = VariedRom();
    // Each format from one of the two pictures `b` writes, in turn.
    bool fromPng = false;
    for (const FormatCase& f : kPictureFormats) {
        fromPng = !fromPng;
        for (const char* dump : {fromPng ? "font.png" : "font.bmp"}) {
            Workspace ws;
            ws.write("game.smc", rom);
            ASSERT_EQ(ws.run({"game.smc", "b", "0", dump, f.name}).status, 0);
            std::vector<Save> all = saves;
            if (std::string(f.name) == "GB1") {
                all.push_back({"1-bit BMP", "-type bilevel", "BMP3:out.bmp", 1});
            }
            for (const Save& s : all) {
                const std::string out =
                    std::strchr(s.output, ':') ? std::strchr(s.output, ':') + 1 : s.output;
                std::remove(ws.path(out).c_str());
                RunTool("cd '" + ws.dir() + "' && " + convert + " " + dump + " " + s.options + " " +
                        s.output + " 2>&1");
                const std::string what = std::string(f.name) + " from " + dump + ", " + s.what;
                ASSERT_TRUE(ws.exists(out)) << what;
                if (s.bmpBits) {
                    EXPECT_EQ(ws.readBytes(out).value().at(28), s.bmpBits) << what;
                }
                ws.write("game.smc", Cleared(rom, f.bytes));
                const auto result = ws.run({"game.smc", "f", "0", out, f.name});
                EXPECT_EQ(result.output, out + ": Graphics updated\n") << what;
                EXPECT_EQ(ws.readBytes("game.smc").value(), rom) << what;
            }
        }
    }
}

// A 16-colour BMP whose colours-used field says 0 (all of them), as some
// editors save it: read like the one `b` wrote.
TEST(TilePictures, ColoursUsedZeroReadsAsAllColours) {
    const Bytes rom = VariedRom();
    Workspace ws;
    ws.write("game.smc", rom);
    ASSERT_EQ(ws.run({"game.smc", "b", "0", "font.bmp", "SNES"}).status, 0);
    Bytes bmp = ws.readBytes("font.bmp").value();
    BmpBuilder::put(bmp, 46, 0, 4);
    ws.write("zero.bmp", bmp);
    ws.write("game.smc", Cleared(rom, 8192));
    EXPECT_EQ(ws.run({"game.smc", "f", "0", "zero.bmp", "SNES"}).status, 0);
    EXPECT_EQ(ws.readBytes("game.smc").value(), rom);
}

// A failed b or f logs its failure once, right before it is printed,
// whichever step found it: the picture's reader, the options, the
// tiles' checks against the image or the handler itself.
TEST(TileCommands, AFailureIsLoggedOnceWhereverItIsFound) {
    struct Case {
        std::vector<std::string> args;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{"game.smc", "f", "0", "missing.bmp"}, "SetLastError(KVERR_FILE_NOREAD,"},
        {{"game.smc", "f", "0", "pic.bmp", "SNES", "--budget", "4"},
         "SetLastError(KVERR_OPTION_REFUSED,"},
        {{"game.smc", "f", "FFF0h", "pic.bmp", "SNES"}, "SetLastError(KVERR_UNSUPPORTED,"},
        {{"game.smc", "f", "0", "pic.bmp", "SNES", "--tilemap", "snes:1000h", "--budget", "1"},
         "SetLastError(KVERR_TILES_BUDGET,"},
        {{"game.smc", "b", "0", "no/such/dir/out.bmp"}, "SetLastError(KVERR_FILE_NOCREATE,"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("game.smc", RomFile(0x10000));
        ws.write("pic.bmp", Picture(32, 32, PatternPixels(32, 32)).build());
        ws.enableLog();
        const auto result = ws.run(c.args);
        EXPECT_NE(result.status, 0) << c.logged;
        const std::string log = ws.log();
        EXPECT_EQ(CountOf(log, "SetLastError("), 1) << log;
        const std::size_t at = log.find(c.logged);
        ASSERT_NE(at, std::string::npos) << log;
        const std::size_t printed = log.find("Kelvarin_GetLastError(", at);
        EXPECT_NE(printed, std::string::npos) << log;
        EXPECT_EQ(log.find("Kelvarin_", at), printed) << log;
    }
}
