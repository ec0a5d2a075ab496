// A picture as a file holds it (palette indices, grey levels or colours)
// and the step that turns its pixels into the colour numbers of a tile
// format. Indexed pictures give their indices; grey and true-colour
// pictures are matched against the palette that `b` writes for the
// format, so that a picture an editor converted comes back unchanged.
// An editor that saves an indexed picture may also reorder its palette:
// when the palette is no longer the one `b` wrote but still holds only
// that palette's colours, the pixels are read by colour too.
#pragma once

#include <array>
#include <cstdint>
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
    // A 16-colour 4-bit BMP: its indices are cut to the format's depth
    // when the tiles are written, as such files always were, instead of
    // being refused.
    bool cutToDepth = false;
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

// True when an indexed picture's palette is not the one `b` writes for
// its indices and a format `depth` bits deep, but every colour its
// pixels use is one of PaletteForReading(depth): an editor reordered it.
bool IsReorderedPalette(const Picture& picture, int depth);

// The colour numbers of `picture` for tiles `depth` bits deep, rows from
// the top. False with the last error set (KVERR_TILES_PIXEL, the file
// field `file`, the format's name `formatName`) at the first pixel whose
// index or colour the format cannot hold.
[[nodiscard]] bool PictureColourNumbers(const Picture& picture, int depth, const char* file,
                                        const std::string& formatName,
                                        std::vector<std::uint8_t>& out);

} // namespace graphics
