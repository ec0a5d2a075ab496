// The options of the tile commands:
//
//   --palette SYSTEM:ADDRESS     the game's palette (snes, gbc, gb, nes, gen)
//   --tiles N                    how many tiles (b: 256)
//   --width N                    the picture's width in tiles (b: 16)
//   --cells 8x8|8x16|16x16       the order of the tiles in the picture
//   --tilemap KIND:ADDRESS[:WxH] a map of entries (snes, gb, nes) drawn as
//                                its picture, or made from the picture
//   --budget N                   most tiles a map made by f may take
#pragma once

#include "common/option_words.h"
#include "graphics/game_palette.h"
#include "graphics/tile_arrangement.h"
#include "graphics/tilemap.h"
#include "messages/diagnostic.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace graphics {

struct PaletteOption {
    PaletteSystem system = PaletteSystem::Snes;
    std::int32_t address = 0;
};

struct TilemapOption {
    TilemapKind kind = TilemapKind::Snes;
    std::int32_t address = 0;
    std::optional<int> columns; // entries across and down, when given
    std::optional<int> rows;
};

struct TileOptions {
    std::optional<PaletteOption> palette;
    std::optional<int> tiles;
    std::optional<int> width;
    CellOrder cells = CellOrder::Tiles8x8;
    bool cellsGiven = false;
    std::optional<TilemapOption> tilemap;
    std::optional<int> budget;

    // True when nothing but what the commands always did is asked for.
    [[nodiscard]] bool plain() const {
        return !palette && !tiles && !width && !cellsGiven && !tilemap && !budget;
    }
};

// Reads the option words of `b` or `f` (`command`, for the messages).
// The failure (KVERR_OPTION_UNKNOWN, KVERR_OPTION_BAD) at the first word
// that names no option or whose value does not read, KVERR_OPTION_REFUSED
// for options that do not go together.
Result<TileOptions> ReadTileOptions(const std::vector<OptionWord>& words, const char* command);

} // namespace graphics
