// The tile commands: b draws tiles from a ROM address into a picture
// (256 tiles of 8 x 8 pixels in a 128 x 128-pixel picture unless the
// options say otherwise); f writes a picture's pixels back as tiles and
// saves the image. The picture is a PNG when its name ends in .png (in
// any case), a BMP otherwise.
//
//   kelvarin <rom> b <address> <bmpfile> [format] [options]
//   kelvarin <rom> f <address> <bmpfile> [format] [options]
//
// The options (tile_options.h) give the game's palette, the number and
// arrangement of the tiles, and a tilemap.
#include "graphics/tile_commands.h"
#include "common/option_words.h"
#include "console/console.h"
#include "graphics/bmp_file.h"
#include "graphics/game_palette.h"
#include "graphics/picture.h"
#include "graphics/png_file.h"
#include "graphics/rom_tiles.h"
#include "graphics/tile_formats.h"
#include "graphics/tile_options.h"
#include "graphics/tilemap.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "rom/rom_save.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The command's parameters (address, picture, format) and options.
struct TileCommandLine {
    const char* romFile = nullptr;
    const char* address = nullptr;
    const char* pictureFile = nullptr;
    std::string format;
    graphics::TileOptions options;
};

Result<TileCommandLine> ReadCommandLine(const CommandLine& given) {
    TileCommandLine line;
    line.romFile = given.image().c_str();
    // The driver has checked that the address and the picture are there.
    line.address = given.parameter(0);
    line.pictureFile = given.parameter(1);
    // The format argument, or the default of the ROM file's extension
    // ("???" when it has none, which then fails as an unknown format).
    if (given.has(2)) {
        line.format = given.parameter(2);
    } else {
        FormatFromExtension(line.romFile, line.format);
    }
    Result<graphics::TileOptions> options =
        graphics::ReadTileOptions(given.options(), given.command().substr(0, 1).c_str());
    if (!options) {
        return options.diagnostic();
    }
    line.options = std::move(options).value();
    return line;
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

Diagnostic Refusal(const char* option, const std::string& why) {
    return Diagnostic::of(KVERR_OPTION_REFUSED, "unknown", {option, why});
}

Result<graphics::Picture> LoadPicture(const char* file) {
    const graphics::Picture into;
    return graphics::IsPngFileName(file) ? graphics::LoadPng(file, into)
                                         : graphics::LoadBmp(file, into);
}

// Saves the image with the tiles queued; a failure comes back as the
// image reported it.
Status Save(const char* romFile) {
    if (!Kelvarin_SaveROM(romFile)) {
        return ReportedLastError();
    }
    return {};
}

// Colour numbers the tiles of the command line use: 2^depth, or those of
// every palette a Super NES tilemap's entries choose among.
int ColourCount(const TileCommandLine& line, int depth) {
    const int own = depth >= 8 ? 256 : 1 << depth;
    if (line.options.tilemap) {
        return std::min(256, own * graphics::TilemapPalettes(line.options.tilemap->kind, depth));
    }
    return own;
}

// The game's palette the options name, read from the image; nullopt
// without the option.
Result<std::optional<graphics::GamePalette>> ReadGamePalette(const TileCommandLine& line,
                                                             graphics::TileFormat format) {
    if (!line.options.palette) {
        return std::optional<graphics::GamePalette>();
    }
    const graphics::PaletteOption& option = *line.options.palette;
    const int depth = graphics::ColourDepth(format);
    const int count = ColourCount(line, depth);
    if (option.system == graphics::PaletteSystem::GbShades && count > 4) {
        return Refusal("palette", FormatText("Game Boy shades hold 4 colours, and %s tiles use %d",
                                             UpperCase(line.format).c_str(), count));
    }
    const auto bytes = static_cast<std::int32_t>(graphics::PaletteBytes(option.system, count));
    const Result<std::vector<std::uint8_t>> data =
        graphics::ReadGraphicsData(option.address, bytes, "palette");
    if (!data) {
        return data.diagnostic();
    }
    graphics::GamePalette palette = graphics::DecodeGamePalette(
        option.system, data.value(), count, format == graphics::TileFormat::Interleaved2Swapped);
    LogDetail("palette",
              FormatText("%s, %d colours", graphics::PaletteSystemName(option.system), count));
    return std::optional<graphics::GamePalette>(std::move(palette));
}

constexpr int kDumpSide = 128; // 16 x 16 tiles

// Writes the picture `b` drew: with the game's palette when there is
// one, else with the grey palettes as always.
// `colours`: the colour numbers the tiles can use (more than 2^depth for
// a Super NES tilemap's palettes, which take the 256 greys whatever
// colours the picture uses, so that a copy in true colour reads back
// through the same greys).
Status WritePicture(const char* file, const std::vector<std::uint8_t>& pixels, int width,
                    int height, int depth, int colours,
                    const std::optional<graphics::GamePalette>& game) {
    const int highest = graphics::HighestColour(pixels);
    const bool wide = highest >= 16 || colours > 16;
    const bool png = graphics::IsPngFileName(file);
    if (game) {
        const bool small = depth <= 4 && !wide;
        const std::vector<std::uint8_t> palette =
            graphics::PaletteWithGameColours(*game, small ? 16 : 256);
        LogEntry("Kelvarin_WritePicture", {file,
                                           messages::LogArg::Hex(static_cast<std::uint32_t>(
                                               reinterpret_cast<std::uintptr_t>(pixels.data()))),
                                           width, height, static_cast<int>(palette.size() / 4)});
        LogDetailDecimal("highest_palette_index", highest);
        if (png) {
            return graphics::WritePngFile(file, pixels, width, height, palette);
        }
        if (small) {
            graphics::BmpPalette entries{};
            std::copy(palette.begin(), palette.end(), entries.begin());
            return graphics::WriteBmpFile(file, pixels, width, height, entries);
        }
        return graphics::WriteBmp256File(file, pixels, width, height,
                                         std::span<const std::uint8_t, 1024>(palette.data(), 1024));
    }
    // Colours past 15 (a tilemap's palettes) need the 256 greys.
    const int paletteDepth = wide ? 8 : depth;
    if (png) {
        return graphics::WritePng(file, pixels, width, height, paletteDepth);
    }
    if (paletteDepth >= 8) {
        return graphics::WriteBmp256(file, pixels, width, height);
    }
    return graphics::WriteBmp(file, pixels, width, height);
}

// The places of the tiles `b` draws, and the picture's size in pixels.
Result<std::vector<graphics::TilePlace>> DumpPlaces(const TileCommandLine& line, int depth,
                                                    int& width, int& height) {
    const graphics::TileOptions& options = line.options;
    if (options.tilemap) {
        const graphics::TilemapOption& map = *options.tilemap;
        const int columns = map.columns.value_or(32);
        const int rows = map.rows.value_or(32);
        const auto bytes =
            static_cast<std::int32_t>(columns * rows * graphics::TilemapEntryBytes(map.kind));
        const Result<std::vector<std::uint8_t>> entries =
            graphics::ReadGraphicsData(map.address, bytes, "tilemap");
        if (!entries) {
            return entries.diagnostic();
        }
        width = 8 * columns;
        height = 8 * rows;
        return graphics::DrawTilemap(map.kind, entries.value(), columns, rows, depth);
    }
    const int count = options.tiles.value_or(256);
    const int columns = options.width.value_or(16);
    if (columns % graphics::CellColumns(options.cells) != 0) {
        return Refusal("width",
                       FormatText("cells of 16 x 16 pixels need an even width, not %d", columns));
    }
    const int rows = graphics::ArrangedRows(count, columns, options.cells);
    if (rows > graphics::kMaxPictureSide / 8) {
        return Refusal("tiles",
                       FormatText("%d tiles %d across make a picture %d tiles high (512 at most)",
                                  count, columns, rows));
    }
    width = 8 * columns;
    height = 8 * rows;
    return graphics::ArrangeTiles(count, columns, options.cells);
}

// f with a tilemap: the picture's tiles become the fewest tiles the map's
// entries can name, written with the new map.
Status InsertThroughTilemap(const TileCommandLine& line, const std::vector<std::uint8_t>& pixels,
                            int width, int height, int depth, std::int32_t address) {
    const graphics::TileOptions& options = line.options;
    const graphics::TilemapOption& map = *options.tilemap;
    const char* bmpFile = line.pictureFile;
    const int columns = width / 8;
    const int rows = height / 8;
    if ((map.columns && *map.columns != columns) || (map.rows && *map.rows != rows)) {
        return Refusal("tilemap",
                       FormatText("the map is %d x %d entries, the picture %d x %d tiles",
                                  map.columns.value_or(columns), map.rows.value_or(rows), columns,
                                  rows));
    }
    const int limit = graphics::TilemapTileLimit(map.kind);
    const int budget = options.budget.value_or(limit);
    if (budget > limit) {
        return Refusal("budget", FormatText("the map's entries name at most %d tiles", limit));
    }
    const auto mapBytes =
        static_cast<std::int32_t>(columns * rows * graphics::TilemapEntryBytes(map.kind));
    const Result<std::vector<std::uint8_t>> previous =
        graphics::ReadGraphicsData(map.address, mapBytes, "tilemap");
    if (!previous) {
        return previous.diagnostic();
    }
    graphics::TilemapBuild build;
    std::size_t at = 0;
    if (!graphics::BuildTilemap(map.kind, pixels, width, height, depth, previous.value(), build,
                                at)) {
        const int own = depth >= 8 ? 256 : 1 << depth;
        const auto x = static_cast<int>(at % static_cast<std::size_t>(width));
        const auto y = static_cast<int>(at / static_cast<std::size_t>(width));
        const std::size_t first = static_cast<std::size_t>(y / 8 * 8) * width + x / 8 * 8;
        return Diagnostic::of(KVERR_TILES_MIXED_PALETTES, bmpFile,
                              {FormatText("(%d, %d)", x, y), FormatText("%d", pixels[at] / own),
                               FormatText("%d", pixels[first] / own)});
    }
    LogDetailDecimal("tiles", build.tiles);
    if (build.tiles > budget) {
        return Diagnostic::of(KVERR_TILES_BUDGET, bmpFile,
                              {FormatText("%d", build.tiles), FormatText("%d", budget),
                               FormatText("%d", build.tiles - budget)});
    }
    if (Status encoded = graphics::EncodeTiles(build.tilePixels, 8, 8 * build.tiles, address,
                                               build.tiles, line.format.c_str());
        !encoded) {
        return encoded;
    }
    return graphics::WriteGraphicsData(build.entries, map.address, "tilemap");
}

// f with the options that arrange the tiles or give the game's palette.
Status InsertArranged(const TileCommandLine& line, const graphics::Picture& picture,
                      graphics::TileFormat tileFormat) {
    const graphics::TileOptions& options = line.options;
    const int depth = graphics::ColourDepth(tileFormat);
    const int width = picture.width;
    const int height = picture.height;
    // The game's palette lies in the image: the colours are read once it
    // is loaded.
    if (Status loaded = LoadCurrentImage(line.romFile); !loaded) {
        return loaded;
    }
    const Result<std::optional<graphics::GamePalette>> game = ReadGamePalette(line, tileFormat);
    if (!game) {
        return game.diagnostic();
    }
    const int colours = ColourCount(line, depth);
    const graphics::PictureColours reading =
        game.value() ? graphics::GamePictureColours(*game.value())
                     : graphics::GreyPictureColours(depth, static_cast<std::size_t>(colours));
    const Result<std::vector<std::uint8_t>> pixels =
        graphics::ColourNumbersOf(picture, reading, line.pictureFile, UpperCase(line.format));
    if (!pixels) {
        return pixels.diagnostic();
    }
    const Result<std::int32_t> read = ReadAddress(line.address);
    if (!read) {
        return read.diagnostic();
    }
    const std::int32_t address = read.value();
    if (options.tilemap) {
        return InsertThroughTilemap(line, pixels.value(), width, height, depth, address);
    }
    const int columns = width / 8;
    const int rows = height / 8;
    if (options.width && *options.width != columns) {
        return Refusal("width",
                       FormatText("f takes the width from the picture: %d tiles", columns));
    }
    const int available = graphics::TilesInPicture(columns, rows, options.cells);
    const int count = options.tiles.value_or(available);
    if (count > available) {
        return Refusal("tiles", FormatText("the picture holds %d tiles in its cells, not %d",
                                           available, count));
    }
    const std::vector<graphics::TilePlace> places =
        graphics::ArrangeTiles(count, columns, options.cells);
    return graphics::EncodePlacedImageTiles(pixels.value(), width, height, address, places,
                                            line.format.c_str());
}

} // namespace

Status HandleTilesInsert(const CommandLine& given) {
    const Result<TileCommandLine> read = ReadCommandLine(given);
    if (!read) {
        return read.diagnostic();
    }
    const TileCommandLine& line = read.value();
    const char* bmpFile = line.pictureFile;
    const std::string& format = line.format;

    // The picture is read before the image, so that a bad picture never
    // loads it.
    const Result<graphics::Picture> picture = LoadPicture(bmpFile);
    if (!picture) {
        return picture.diagnostic();
    }
    const Result<graphics::TileFormat> tileFormat = graphics::TileFormatNamed(format.c_str());
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    if (line.options.plain()) {
        const int depth = graphics::ColourDepth(tileFormat.value());
        const Result<std::vector<std::uint8_t>> pixels = graphics::ColourNumbersOf(
            picture.value(), graphics::GreyPictureColours(depth), bmpFile, UpperCase(format));
        if (!pixels) {
            return pixels.diagnostic();
        }
        if (Status loaded = LoadCurrentImage(line.romFile); !loaded) {
            return loaded;
        }
        const Result<std::int32_t> address = ReadAddress(line.address);
        if (!address) {
            return address.diagnostic();
        }
        const int width = picture.value().width;
        const int height = picture.value().height;
        const int tiles = (width / 8) * (height / 8);
        if (Status encoded = graphics::EncodeTiles(pixels.value(), width, height, address.value(),
                                                   tiles, format.c_str());
            !encoded) {
            return encoded;
        }
    } else if (Status inserted = InsertArranged(line, picture.value(), tileFormat.value());
               !inserted) {
        return inserted;
    }
    if (Status saved = Save(line.romFile); !saved) {
        return saved;
    }
    PrintNotice(Diagnostic::of(KVMSG_TILES_SUCCESS, bmpFile));
    return {};
}

Status HandleTilesDump(const CommandLine& given) {
    const Result<TileCommandLine> read = ReadCommandLine(given);
    if (!read) {
        return read.diagnostic();
    }
    const TileCommandLine& line = read.value();
    const char* bmpFile = line.pictureFile;
    const std::string& format = line.format;

    if (Status loaded = LoadCurrentImage(line.romFile); !loaded) {
        return loaded;
    }
    if (line.options.plain()) {
        const Result<std::int32_t> address = ReadAddress(line.address);
        if (!address) {
            return address.diagnostic();
        }
        std::vector<std::uint8_t> pixels(kDumpSide * kDumpSide);
        if (Status decoded = graphics::DecodeTiles(pixels, kDumpSide, kDumpSide, address.value(),
                                                   format.c_str());
            !decoded) {
            return decoded;
        }
        // The format is known to be good here: the decoding looked it up.
        const int depth = graphics::ColourDepth(graphics::LookUpTileFormat(format));
        return WritePicture(bmpFile, pixels, kDumpSide, kDumpSide, depth, 0, std::nullopt);
    }
    const Result<graphics::TileFormat> tileFormat = graphics::TileFormatNamed(format.c_str());
    if (!tileFormat) {
        return tileFormat.diagnostic();
    }
    const int depth = graphics::ColourDepth(tileFormat.value());
    const Result<std::optional<graphics::GamePalette>> game =
        ReadGamePalette(line, tileFormat.value());
    if (!game) {
        return game.diagnostic();
    }
    int width = 0;
    int height = 0;
    const Result<std::vector<graphics::TilePlace>> places = DumpPlaces(line, depth, width, height);
    if (!places) {
        return places.diagnostic();
    }
    const Result<std::int32_t> address = ReadAddress(line.address);
    if (!address) {
        return address.diagnostic();
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    if (Status decoded = graphics::DecodePlacedImageTiles(pixels, width, height, address.value(),
                                                          places.value(), format.c_str());
        !decoded) {
        return decoded;
    }
    return WritePicture(bmpFile, pixels, width, height, depth, ColourCount(line, depth),
                        game.value());
}
