// A picture as a file holds it (palette indices, grey levels or colours)
// and the step that turns its pixels into the colour numbers of a tile
// format. Indices are the truth: an indexed picture gives its indices,
// unless its palette is no palette `b` writes but a reordering of the
// format's colours with no colour twice (what an editor that reorders
// the palette saves); then, as grey and true-colour pictures are, it is
// read by colour through the format's colours. A pixel the format cannot
// hold is refused with its position, whatever the file format.
#pragma once

#include "graphics/game_palette.h"
#include "messages/diagnostic.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace graphics {

// The largest width and height read or written.
inline constexpr int kMaxPictureSide = 4096;

struct Picture {
    enum class Kind {
        Indexed, // `indices` holds one palette index per pixel
        Grey,    // `levels` holds one grey level of `bits` bits per pixel
        Colour,  // `levels` holds one 0xRRGGBB colour per pixel
    };
    Kind kind = Kind::Indexed;
    int width = 0;
    int height = 0;
    // Bits per stored index or grey level (1, 2, 4, 8 or 16).
    int bits = 8;
    // Rows from the top, one entry per pixel.
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> levels;
    // The colours (0xRRGGBB) of an indexed picture's palette, as stored.
    std::vector<std::uint32_t> palette;

    [[nodiscard]] std::size_t pixelCount() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

// A palette as BMP files store it: entries of blue, green, red and 0.
using PaletteEntries = std::span<const std::uint8_t>;

// 256 greys, entry i = (i, i, i): the palette of 8-bit tile formats.
extern const std::array<std::uint8_t, 1024> kPalette256;

// The palette `b` writes for pixels of a format `depth` bits deep whose
// highest colour number is `highest`: the 16-entry palettes chosen by the
// highest colour for depths up to 4, the 256 greys for depth 8.
PaletteEntries PaletteForPicture(int highest, int depth);

// The palette that grey and true-colour pictures are read through for a
// format `depth` bits deep: the one with the most colours that depth
// allows (its first 2^depth entries count).
PaletteEntries PaletteForReading(int depth);

// The palette `b` writes for a game's palette: its colours, then the
// entries that follow them in the four-colour palette (16 entries) or in
// the 256 greys (more than 16), as entries of blue, green, red and 0.
std::vector<std::uint8_t> PaletteWithGameColours(const GamePalette& game, std::size_t entries);

// The colours a picture is read through for one tile layout.
struct PictureColours {
    // One colour per colour number the tiles hold (2^depth of them, or
    // more when a tilemap's entries choose among several palettes).
    std::vector<std::uint32_t> colours;
    // The palettes `b` writes for these tiles (entries of blue, green,
    // red, 0): an indexed picture whose used entries are those of one of
    // them gives its indices.
    std::vector<std::vector<std::uint8_t>> written;
    // Set for a game's palette: colours match by the console's colour
    // word; unset, they match exactly.
    std::optional<PaletteSystem> system;
};

// The grey palettes of a format `depth` bits deep; `count` colour
// numbers above 2^depth (those of a tilemap's palettes) are the 256 greys.
PictureColours GreyPictureColours(int depth, std::size_t count = 0);
// A game's palette, as `b` writes it in 16 or 256 entries.
PictureColours GamePictureColours(const GamePalette& game);

// The colour numbers of `picture` read through `colours`, rows from the
// top; the failure (KVERR_TILES_PIXEL, the file field `file`, the
// format's name `formatName`) at the first pixel whose index or colour
// the format cannot hold, KVERR_TILES_COLOUR_TWICE for a colour that two
// of the entries hold.
Result<std::vector<std::uint8_t>> ColourNumbersOf(const Picture& picture,
                                                  const PictureColours& colours, const char* file,
                                                  const std::string& formatName);

// The same with the failure stored as the last error.
// The colour numbers of `picture` for tiles `depth` bits deep, rows from
// the top. False with the last error set (KVERR_TILES_PIXEL, the file
// field `file`, the format's name `formatName`) at the first pixel whose
// index or colour the format cannot hold.
[[nodiscard]] bool PictureColourNumbers(const Picture& picture, int depth, const char* file,
                                        const std::string& formatName,
                                        std::vector<std::uint8_t>& out);
// The same through `colours`. A colour that two of its entries hold
// cannot be told apart: KVERR_TILES_COLOUR_TWICE.
[[nodiscard]] bool PictureColourNumbers(const Picture& picture, const PictureColours& colours,
                                        const char* file, const std::string& formatName,
                                        std::vector<std::uint8_t>& out);

} // namespace graphics
