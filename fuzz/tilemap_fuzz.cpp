// Tilemaps and game palettes read from ROM bytes: any map entries over
// any tiles draw a picture; that picture made back into tiles and a map
// draws the same picture again with no more tiles than the map named,
// and its colour numbers read back through the game's palette `b` writes
// for it, as an indexed picture, unchanged.
#include "fuzz_support.h"

#include "graphics/game_palette.h"
#include "graphics/picture.h"
#include "graphics/tile_blocks.h"
#include "graphics/tilemap.h"
#include "rom/image_view.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

// The position in this list is part of the input format, because the choice byte picks an entry by
// index. A choice of 0x15 sets bit 0 for the Snes kind, and 0x15 >> 1 is 10, which modulo 5 gives
// entry 0. Reordering or adding formats changes what saved inputs exercise.
constexpr std::array<graphics::TileFormat, 5> kFormats = {
    graphics::TileFormat::Interleaved2, graphics::TileFormat::Interleaved4,
    graphics::TileFormat::Interleaved8, graphics::TileFormat::Planar2,
    graphics::TileFormat::Interleaved2Swapped};

// Turns the entries into one place per map cell, then decodes the tiles at those places into a
// buffer with one byte per pixel, 64 to a tile. The first drawing and the rebuilt one both come
// through here, so their pixels can be compared directly.
std::vector<std::uint8_t> Draw(graphics::TilemapKind kind, std::span<const std::uint8_t> entries,
                               int columns, int rows, graphics::TileFormat format,
                               std::vector<std::uint8_t> tiles) {
    rom::MemoryImageView store(std::move(tiles));
    graphics::TileCache cache(store);
    const int depth = graphics::ColourDepth(format);
    const auto places = graphics::DrawTilemap(kind, entries, columns, rows, depth);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(64 * columns * rows));
    if (places.size() != static_cast<std::size_t>(columns * rows) ||
        !graphics::DecodePlacedTiles(pixels, 8 * columns, 8 * rows, 0, format, cache, places)) {
        __builtin_trap();
    }
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::uint8_t choice = in.byte();
    const auto kind = (choice & 1) ? graphics::TilemapKind::Snes : graphics::TilemapKind::NameTable;
    const graphics::TileFormat format = kFormats[(choice >> 1) % kFormats.size()];
    const int depth = graphics::ColourDepth(format);
    // Both sides stay between 1 and 8 cells, so a picture has at most 64 by 64 pixels.
    const int columns = 1 + in.byte() % 8;
    const int rows = 1 + in.byte() % 8;
    const auto entryBytes = static_cast<std::size_t>(graphics::TilemapEntryBytes(kind));
    const auto entries = in.take(entryBytes * static_cast<std::size_t>(columns * rows));
    // An input too short for the whole map ends here. A 3 by 2 map of two-byte entries needs 12
    // bytes.
    if (entries.size() < entryBytes * static_cast<std::size_t>(columns * rows)) {
        return 0;
    }
    const auto rest = in.rest();
    const std::vector<std::uint8_t> tiles(rest.begin(), rest.end());
    const std::vector<std::uint8_t> pixels = Draw(kind, entries, columns, rows, format, tiles);

    graphics::TilemapBuild build;
    std::size_t at = 0;
    if (!graphics::BuildTilemap(kind, pixels, 8 * columns, 8 * rows, depth, entries, build, at)) {
        __builtin_trap(); // a drawn map keeps each tile in one palette
    }
    std::set<unsigned> named;
    for (std::size_t e = 0; e + entryBytes <= entries.size(); e += entryBytes) {
        // Only the tile number counts, so the upper six bits of a two-byte entry are masked off.
        // Bytes 05 44 read as 0x4405 and name tile 5, the same tile as 05 00.
        named.insert(entryBytes == 2 ? (entries[e] | (entries[e + 1] << 8)) & 0x3FFu : entries[e]);
    }
    // Fewer tiles are fine, since different numbers can name tiles with equal pixels.
    if (build.tiles > static_cast<int>(named.size())) {
        __builtin_trap();
    }
    const auto bytes = static_cast<std::size_t>(build.tiles * graphics::TileSize(format));
    rom::MemoryImageView made(std::vector<std::uint8_t>(bytes, 0));
    graphics::TileCache cache(made);
    std::vector<std::uint8_t> madeTiles;
    if (build.tiles > 0) {
        // The built tiles are encoded as a strip one tile wide, stacked downwards. With no tiles
        // this is skipped and the map is drawn over an empty store.
        if (!graphics::EncodeTileBlock(build.tilePixels, 8, 8 * build.tiles, 0, format, cache)) {
            __builtin_trap();
        }
        madeTiles = made.saved();
    }
    // Pixels are compared rather than entries, because the rebuilt map may number its tiles
    // differently.
    if (Draw(kind, build.entries, columns, rows, format, madeTiles) != pixels) {
        __builtin_trap();
    }

    // The game's palette from the tile bytes, and the picture `b` would
    // write with it, read back by index.
    const auto system = static_cast<graphics::PaletteSystem>((choice >> 4) % 5);
    // Colours per palette times palettes, capped at 256 because a pixel is one byte. At depth 2,
    // eight palettes would give 4 * 8 = 32.
    const int colours =
        std::min(256, (depth >= 8 ? 256 : 1 << depth) * graphics::TilemapPalettes(kind, depth));
    if (system == graphics::PaletteSystem::GbShades && colours > 4) {
        return 0;
    }
    std::vector<std::uint8_t> paletteBytes(graphics::PaletteBytes(system, colours), 0);
    // The palette reuses the leading tile bytes; when there are too few, the remainder stays zero.
    std::copy_n(tiles.begin(), std::min(tiles.size(), paletteBytes.size()), paletteBytes.begin());
    const graphics::GamePalette game = graphics::DecodeGamePalette(
        system, paletteBytes, colours, format == graphics::TileFormat::Interleaved2Swapped);
    if (game.colours.size() != static_cast<std::size_t>(colours)) {
        __builtin_trap();
    }
    graphics::Picture picture;
    picture.kind = graphics::Picture::Kind::Indexed;
    picture.width = 8 * columns;
    picture.height = 8 * rows;
    picture.indices = pixels;
    const std::vector<std::uint8_t> written = graphics::PaletteWithGameColours(game, 256);
    for (std::size_t n = 0; n < 256; ++n) {
        // Each colour takes four bytes, of which the third becomes the high byte and the fourth is
        // dropped: 10 20 30 00 gives 0x302010.
        picture.palette.push_back((std::uint32_t{written[4 * n + 2]} << 16) |
                                  (std::uint32_t{written[4 * n + 1]} << 8) | written[4 * n]);
    }
    std::vector<std::uint8_t> numbers;
    // Palette entries may share a colour, so the numbers survive only if they are taken from the
    // indices and not matched by colour.
    if (!graphics::PictureColourNumbers(picture, graphics::GamePictureColours(game), "f", "F",
                                        numbers) ||
        numbers != pixels) {
        __builtin_trap();
    }
    return 0;
}
