// PNG files for the tile commands, through libpng. `b` writes an 8-bit
// indexed PNG with the palette the BMP path chooses; `f` reads indexed
// (1, 2, 4, 8 bits), greyscale (1 to 16 bits, with or without alpha) and
// RGB or RGBA (8 bits) files, interlaced or not. Alpha and transparency
// are ignored: a pixel is its colour.
#pragma once

#include "graphics/picture.h"
#include "messages/diagnostic.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace graphics {

// The largest PNG file read, in bytes.
inline constexpr std::int64_t kMaxPngFileBytes = std::int64_t{256} << 20;

// The whole file for width x height colour numbers as 8-bit indices into
// `palette` (entries of blue, green, red, 0). nullopt when libpng fails.
std::optional<std::vector<std::uint8_t>> EncodePng(std::span<const std::uint8_t> pixels, int width,
                                                   int height, PaletteEntries palette);

// Why a PNG held in memory did not decode.
enum class PngFault {
    None,
    Invalid,     // not a PNG, cut short, or damaged
    TooLarge,    // wider or taller than kMaxPictureSide
    Unsupported, // 16-bit colour
};

// Whether the chunks' checksums are checked: always when reading files;
// the fuzz target skips them to reach past the chunk layer.
enum class PngChecksums { Check, Ignore };

// Decodes a PNG held in memory into `picture`. On a fault `picture` is
// left empty; `what` names an unsupported kind or a size.
PngFault DecodePng(std::span<const std::uint8_t> bytes, Picture& picture, std::string& what,
                   PngChecksums checksums = PngChecksums::Check);

// The file work of the two library operations; both return their
// failure.
Status WritePngFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                    PaletteEntries palette);
Result<Picture> ReadPngFile(const char* file);

// The two library operations, logged as they are, with their failure
// returned: the tile commands call these. `into` is only logged.
Status WritePng(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                int depth);
Result<Picture> LoadPng(const char* file, const Picture& into);

// True when `path` names a PNG file: its extension is "png", in any case.
bool IsPngFileName(std::string_view path);

} // namespace graphics

// The library-level calls: 1, or 0 with the failure stored as the last
// error.
// Writes width x height colour numbers of a format `depth` bits deep as
// an 8-bit indexed PNG with the palette `b` writes for that depth.
int Kelvarin_WritePNG(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                      int depth);
// Reads a PNG into `picture`.
int Kelvarin_LoadPNG(const char* file, graphics::Picture& picture);
