// The tile commands: b draws 256 tiles from a ROM address into a
// 128 x 128-pixel picture; f writes a picture's pixels back as tiles and
// saves the image. The picture is a PNG when its name ends in .png (in
// any case), a BMP otherwise.
//
//   kelvarin <rom> b <address> <bmpfile> [format]
//   kelvarin <rom> f <address> <bmpfile> [format]
#include "graphics/tile_commands.h"
#include "console/console.h"
#include "graphics/bmp_file.h"
#include "graphics/picture.h"
#include "graphics/png_file.h"
#include "graphics/rom_tiles.h"
#include "graphics/tile_formats.h"
#include "messages/error_record.h"
#include "rom/rom_save.h"

#include <cctype>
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

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The colour numbers of the picture in `file` for tiles of the named
// format; ends the run when the picture cannot be read or holds a pixel
// the format cannot.
std::vector<std::uint8_t> LoadPictureOrFail(const char* file, const std::string& format, int& width,
                                            int& height) {
    graphics::Picture picture;
    const int loaded = graphics::IsPngFileName(file) ? Kelvarin_LoadPNG(file, picture)
                                                     : Kelvarin_LoadBMP(file, picture);
    if (!loaded) {
        FailAndExit();
    }
    width = picture.width;
    height = picture.height;
    if (picture.cutToDepth) {
        // A 16-colour BMP: its indices go to the tiles as they are, cut to
        // the format's depth there, as such pictures always did.
        return std::move(picture.indices);
    }
    const graphics::TileFormat tileFormat = FindTileFormat(format.c_str());
    if (tileFormat == graphics::TileFormat::None) {
        FailAndExit();
    }
    std::vector<std::uint8_t> pixels;
    if (!graphics::PictureColourNumbers(picture, graphics::ColourDepth(tileFormat), file,
                                        UpperCase(format), pixels)) {
        FailAndExit();
    }
    return pixels;
}

constexpr int kDumpSide = 128; // 16 x 16 tiles

} // namespace

int HandleTilesInsert(int argc, char** argv) {
    const char* romFile = argv[1];
    const char* bmpFile = argv[4];
    const std::string format = TileFormatName(argc, argv);

    // The picture is read before the image, so that a bad picture never
    // loads it.
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> pixels = LoadPictureOrFail(bmpFile, format, width, height);
    LoadRomOrFail(romFile);
    const int tiles = (width / 8) * (height / 8);
    if (!Kelvarin_EncodeTiles(pixels, width, height, ParseAddress(argv[3]), tiles,
                              format.c_str())) {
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
    if (!Kelvarin_DecodeTiles(pixels, kDumpSide, kDumpSide, ParseAddress(argv[3]),
                              format.c_str())) {
        FailAndExit();
    }
    // The format is known to be good here: the decoding looked it up.
    const int depth = graphics::ColourDepth(graphics::LookUpTileFormat(format));
    int written = 0;
    if (graphics::IsPngFileName(bmpFile)) {
        written = Kelvarin_WritePNG(bmpFile, pixels, kDumpSide, kDumpSide, depth);
    } else if (depth >= 8) {
        written = Kelvarin_WriteBMP256(bmpFile, pixels, kDumpSide, kDumpSide);
    } else {
        written = Kelvarin_WriteBMP(bmpFile, pixels, kDumpSide, kDumpSide);
    }
    if (!written) {
        FailAndExit();
    }
    return 0;
}
