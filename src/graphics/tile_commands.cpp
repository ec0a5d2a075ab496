// The tile commands: b draws 256 tiles from a ROM address into a
// 128 x 128-pixel BMP; f writes a BMP's pixels back as tiles and saves
// the image.
//
//   kelvarin <rom> b <address> <bmpfile> [format]
//   kelvarin <rom> f <address> <bmpfile> [format]
#include "graphics/tile_commands.h"
#include "console/console.h"
#include "graphics/bmp_file.h"
#include "graphics/rom_tiles.h"
#include "graphics/tile_formats.h"
#include "messages/error_record.h"
#include "rom/rom_save.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The format argument, or the default of the ROM file's extension ("???"
// when it has none, which then fails as an unknown format).
std::string TileFormatName(int argc, char** argv) {
    if (argc > 5 && argv[5] != nullptr) {
        return argv[5];
    }
    std::string name;
    FormatFromExtension(argv[1], name);
    return name;
}

constexpr int kDumpSide = 128; // 16 x 16 tiles

} // namespace

int HandleTilesInsert(int argc, char** argv) {
    const char* romFile = argv[1];
    const char* bmpFile = argv[4];
    const std::string format = TileFormatName(argc, argv);

    // The picture is read before the image, so that a bad picture never
    // loads it.
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    if (!Kelvarin_LoadBMP(bmpFile, pixels, width, height)) {
        FailAndExit();
    }
    LoadRomOrFail(romFile);
    const int tiles = (width / 8) * (height / 8);
    if (!Kelvarin_EncodeTiles(pixels, width, height, ParseNumber(argv[3]), tiles, format.c_str())) {
        FailAndExit();
    }
    if (!Kelvarin_SaveROM(romFile)) {
        FailAndExit();
    }
    Kelvarin_SetErrorFile(bmpFile);
    PrintMessage(KVMSG_TILES_SUCCESS);
    return 0;
}

int HandleTilesDump(int argc, char** argv) {
    const char* romFile = argv[1];
    const char* bmpFile = argv[4];
    const std::string format = TileFormatName(argc, argv);

    LoadRomOrFail(romFile);
    std::vector<std::uint8_t> pixels(kDumpSide * kDumpSide);
    if (!Kelvarin_DecodeTiles(pixels, kDumpSide, kDumpSide, ParseNumber(argv[3]), format.c_str())) {
        FailAndExit();
    }
    if (!Kelvarin_WriteBMP(bmpFile, pixels, kDumpSide, kDumpSide)) {
        FailAndExit();
    }
    return 0;
}
