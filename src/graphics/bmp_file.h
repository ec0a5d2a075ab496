// Windows BMP files: the pictures the tile commands exchange with image
// editors. `b` writes 16-colour files (256-colour ones for 8-bit tile
// formats) whose pixel values are the tiles' colour numbers; the palette
// only makes them visible. Reading takes what editors save: 1, 2, 4 and
// 8 bits with a palette, run-length encoded or not, and 24 and 32 bits.
#pragma once

#include "graphics/picture.h"
#include "messages/diagnostic.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace graphics {

// 16 palette entries of blue, green, red and 0.
using BmpPalette = std::array<std::uint8_t, 64>;

// A grey ramp of 16 steps, for pictures with colours above 4.
extern const BmpPalette kBmpPalette16;
// Colours 0..3 from black to white, for a highest colour of 3 or 4.
extern const BmpPalette kBmpPalette4;
// Colour 1 white and 2, 3 greys, for a highest colour of 0..2.
extern const BmpPalette kBmpPalette2;

// The largest width and height read or written.
inline constexpr int kMaxBmpSide = kMaxPictureSide;
// Offset of the pixel rows in the files this program writes.
inline constexpr int kBmpPixelOffset = 118;

// The largest colour number of the pixels (0 when there are none).
int HighestColour(std::span<const std::uint8_t> pixels);
// The palette that shows a picture whose highest colour is `highest`.
const BmpPalette& PaletteForHighest(int highest);

// Bytes per stored pixel row: two pixels per byte, padded to 4 bytes.
std::int64_t BmpRowBytes(int width);

// The whole file for width x height pixels (all 0..15, rows from the
// top): header, palette and rows from the bottom up.
std::vector<std::uint8_t> EncodeBmp(std::span<const std::uint8_t> pixels, int width, int height,
                                    const BmpPalette& palette);

// The whole 8-bit file for width x height pixels with a 256-entry
// palette: header, palette and rows from the bottom up.
std::vector<std::uint8_t> EncodeBmp256(std::span<const std::uint8_t> pixels, int width, int height,
                                       std::span<const std::uint8_t, 1024> palette);

// The file work of the library operations; each returns its failure.
Status WriteBmpFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                    const BmpPalette& palette);
// Writes an 8-bit BMP with the 256 greys of 8-bit tile formats.
Status WriteBmp256File(const char* file, std::span<const std::uint8_t> pixels, int width,
                       int height);
// The same with the palette given (256 entries of blue, green, red, 0).
Status WriteBmp256File(const char* file, std::span<const std::uint8_t> pixels, int width,
                       int height, std::span<const std::uint8_t, 1024> palette);
// Reads a BMP: its indices, or for 24 and 32 bits its colours, rows from
// the top.
Result<Picture> ReadBmpFile(const char* file);

// The library operations below, logged as they are, with their failure
// returned: the tile commands call these. `into` is only logged (the
// places the library call fills).
Status WriteBmp(const char* file, std::span<const std::uint8_t> pixels, int width, int height);
Status WriteBmp256(const char* file, std::span<const std::uint8_t> pixels, int width, int height);
Result<Picture> LoadBmp(const char* file, const Picture& into);

} // namespace graphics

// The library-level calls: 1, or 0 with the failure stored as the last
// error.
// Writes width x height colour numbers as a BMP with the palette chosen
// by their highest colour.
int Kelvarin_WriteBMP(const char* file, std::span<const std::uint8_t> pixels, int width,
                      int height);
// Writes width x height colour numbers (0..255) as an 8-bit BMP with
// 256 greys, for the 8-bit tile formats.
int Kelvarin_WriteBMP256(const char* file, std::span<const std::uint8_t> pixels, int width,
                         int height);
// Reads a BMP into `picture`.
int Kelvarin_LoadBMP(const char* file, graphics::Picture& picture);
