// PNG files: any bytes decode or fail with a fault; a picture that
// decodes has one sample per pixel within its depth, turns into colour
// numbers or names a pixel, and an indexed one written again reads back
// with the same indices.
#include "fuzz_support.h"

#include "graphics/picture.h"
#include "graphics/png_file.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    graphics::Picture picture;
    std::string what;
    // Checksums are skipped so that changed bytes reach the decoding
    // instead of stopping at the chunk they are in.
    if (graphics::DecodePng(std::span(data, size), picture, what, graphics::PngChecksums::Ignore) !=
        graphics::PngFault::None) {
        if (picture.pixelCount() != 0) {
            __builtin_trap();
        }
        return 0;
    }
    if (picture.width <= 0 || picture.height <= 0 || picture.width > graphics::kMaxPictureSide ||
        picture.height > graphics::kMaxPictureSide) {
        __builtin_trap();
    }
    const std::size_t count = picture.pixelCount();
    const bool indexed = picture.kind == graphics::Picture::Kind::Indexed;
    if ((indexed ? picture.indices.size() : picture.levels.size()) != count) {
        __builtin_trap();
    }
    for (std::uint32_t level : picture.levels) {
        const bool colour = picture.kind == graphics::Picture::Kind::Colour;
        if (level >= (colour ? (1u << 24) : (1u << picture.bits))) {
            __builtin_trap();
        }
    }
    // The checks below copy the picture several times; the largest
    // pictures are decoded but not checked further, which keeps the
    // memory of a long run within its limit.
    if (count > (std::size_t{1} << 18)) {
        return 0;
    }
    for (int depth : {1, 2, 4, 8}) {
        std::vector<std::uint8_t> numbers;
        if (graphics::PictureColourNumbers(picture, depth, "in.png", "FUZZ", numbers)) {
            for (std::uint8_t n : numbers) {
                if (depth < 8 && n >= (1u << depth)) {
                    __builtin_trap();
                }
            }
        }
    }
    if (indexed) {
        const auto again = graphics::EncodePng(picture.indices, picture.width, picture.height,
                                               graphics::kPalette256);
        graphics::Picture back;
        if (!again || graphics::DecodePng(*again, back, what) != graphics::PngFault::None ||
            back.indices != picture.indices) {
            __builtin_trap();
        }
    }
    return 0;
}
