/*
 * Converts between a background map's packed entries and pictures. DrawTilemap decodes entries
 * into places, each with a tile, position, flips and colour base; BuildTilemap goes the other way,
 * cutting a picture into 8x8 tiles, storing equal ones once and writing the entries that name
 * them. Both take the entry size and palette count from the same small functions, which keeps the
 * two directions in step.
 */
#include "graphics/tilemap.h"

#include "common/ascii.h"

#include <array>
#include <map>

namespace graphics {

std::optional<TilemapKind> TilemapKindNamed(std::string_view name) {
    if (EqualsIgnoringCase(name, "snes")) {
        return TilemapKind::Snes;
    }
    if (EqualsIgnoringCase(name, "gb") || EqualsIgnoringCase(name, "nes")) {
        return TilemapKind::NameTable;
    }
    return std::nullopt;
}

int TilemapEntryBytes(TilemapKind kind) {
    return kind == TilemapKind::Snes ? 2 : 1;
}

int TilemapTileLimit(TilemapKind kind) {
    return kind == TilemapKind::Snes ? 1024 : 256;
}

int TilemapPalettes(TilemapKind kind, int depth) {
    // At 8 bits per pixel one palette already spans all 256 colour numbers, so the palette bits
    // choose nothing.
    return kind == TilemapKind::Snes && depth < 8 ? 8 : 1;
}

std::vector<TilePlace> DrawTilemap(TilemapKind kind, std::span<const std::uint8_t> entries,
                                   int columns, int rows, int depth) {
    std::vector<TilePlace> places;
    const std::size_t size = static_cast<std::size_t>(TilemapEntryBytes(kind));
    const int palettes = TilemapPalettes(kind, depth);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::size_t at =
                (static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(c)) *
                size;
            // Entries that run short end the list early: the places decoded so far are returned
            // and half an entry is dropped.
            if (at + size > entries.size()) {
                return places;
            }
            TilePlace place;
            place.column = c;
            place.row = r;
            if (kind == TilemapKind::Snes) {
                // Low byte first: the bytes 05 48 make 4805h, which is tile 5, flipped across,
                // palette 2; at depth 4 its colour base is 2 << 4 = 32.
                const unsigned word = entries[at] | (unsigned{entries[at + 1]} << 8);
                place.tile = word & 0x3FF;
                place.flipX = (word & 0x4000) != 0;
                place.flipY = (word & 0x8000) != 0;
                if (palettes > 1) {
                    place.colourBase = static_cast<int>((word >> 10) & 7) << depth;
                }
            } else {
                place.tile = entries[at];
            }
            places.push_back(place);
        }
    }
    return places;
}

namespace {

using TilePixels = std::array<std::uint8_t, 64>;

// Mirroring twice restores a tile, so when a mirrored tile equals a stored one, the stored one
// drawn with the same flips gives the tile. BuildTilemap relies on this to turn its search flags
// into entry bits.
TilePixels Flipped(const TilePixels& tile, bool acrossX, bool downY) {
    TilePixels out{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            out[static_cast<std::size_t>(8 * y + x)] =
                tile[static_cast<std::size_t>(8 * (downY ? 7 - y : y) + (acrossX ? 7 - x : x))];
        }
    }
    return out;
}

} // namespace

bool BuildTilemap(TilemapKind kind, std::span<const std::uint8_t> pixels, int width, int height,
                  int depth, std::span<const std::uint8_t> previous, TilemapBuild& out,
                  std::size_t& at) {
    // After a false return `out` holds a partial map; `at` is written only in that case.
    out = TilemapBuild{};
    const int columns = width / 8;
    const int rows = height / 8;
    const int palettes = TilemapPalettes(kind, depth);
    const int colours = depth >= 8 ? 256 : 1 << depth;
    const bool flips = kind == TilemapKind::Snes;
    const std::size_t size = static_cast<std::size_t>(TilemapEntryBytes(kind));
    // Each distinct tile by its pixels, with the number it was given.
    std::map<TilePixels, int> known;
    out.entries.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * size,
                       0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            TilePixels tile{};
            int palette = -1;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const std::size_t p =
                        static_cast<std::size_t>(8 * r + y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(8 * c + x);
                    const int v = pixels[p];
                    // At depth 4 a pixel of 37 is colour 5 of palette 2. With a single palette the
                    // value is kept whole and no mismatch can arise.
                    const int pal = palettes > 1 ? v / colours : 0;
                    if (palette >= 0 && pal != palette) {
                        at = p;
                        return false;
                    }
                    palette = pal;
                    tile[static_cast<std::size_t>(8 * y + x)] =
                        static_cast<std::uint8_t>(palettes > 1 ? v % colours : v);
                }
            }
            int number = -1;
            bool acrossX = false;
            bool downY = false;
            // The plain form is tried first, so a tile that is its own mirror image gets no flip
            // bits when it recurs. Bit 0 of `flip` mirrors across, bit 1 down.
            for (int flip = 0; flip < (flips ? 4 : 1) && number < 0; ++flip) {
                const auto found = known.find(Flipped(tile, (flip & 1) != 0, (flip & 2) != 0));
                if (found != known.end()) {
                    number = found->second;
                    acrossX = (flip & 1) != 0;
                    downY = (flip & 2) != 0;
                }
            }
            if (number < 0) {
                // Numbers follow first appearance from 0, matching the order in tilePixels. The
                // key leaves out the palette, so one shape used in two palettes is stored once.
                number = out.tiles++;
                known.emplace(tile, number);
                out.tilePixels.insert(out.tilePixels.end(), tile.begin(), tile.end());
            }
            const std::size_t e = (static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                                   static_cast<std::size_t>(c)) *
                                  size;
            if (kind == TilemapKind::Snes) {
                // Where `previous` is too short the priority is 0. Tile 5, palette 2, flipped
                // across, with an old priority bit set, gives 6805h, stored as 05 68.
                const unsigned old =
                    e + 1 < previous.size() ? previous[e] | (unsigned{previous[e + 1]} << 8) : 0;
                const unsigned word = (static_cast<unsigned>(number) & 0x3FF) |
                                      (static_cast<unsigned>(palette) << 10) | (old & 0x2000) |
                                      (acrossX ? 0x4000u : 0u) | (downY ? 0x8000u : 0u);
                out.entries[e] = static_cast<std::uint8_t>(word & 0xFF);
                out.entries[e + 1] = static_cast<std::uint8_t>(word >> 8);
            } else {
                out.entries[e] = static_cast<std::uint8_t>(number & 0xFF);
            }
        }
    }
    return true;
}

} // namespace graphics
