// 16-colour Windows BMP files: the pictures the tile commands exchange
// with image editors. Pixel values are the tiles' colour numbers; the
// palette written only makes them visible and is ignored on reading.
#pragma once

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
inline constexpr int kMaxBmpSide = 4096;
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

// The file work of the two library operations; both return 1, or 0 with
// the last error set.
int WriteBmpFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                 const BmpPalette& palette);
// Reads the pixels (rows from the top, one colour number per byte) into
// `pixels`, which grows to width x height, and the size into `width` and
// `height`.
int ReadBmpFile(const char* file, std::vector<std::uint8_t>& pixels, int& width, int& height,
                BmpPalette& palette);

} // namespace graphics

// Writes width x height colour numbers as a BMP with the palette chosen
// by their highest colour.
int Kelvarin_WriteBMP(const char* file, std::span<const std::uint8_t> pixels, int width,
                      int height);
// Reads a BMP into `pixels` (grown to its size) and its size into
// `width` and `height`.
int Kelvarin_LoadBMP(const char* file, std::vector<std::uint8_t>& pixels, int& width, int& height);
