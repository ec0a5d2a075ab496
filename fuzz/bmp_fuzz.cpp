// BMP files: any bytes load or fail with a message; a picture that loads
// has one index (within its depth) or colour per pixel, and an indexed
// one written again (16 or 256 colours) and read back gives the same
// indices.
#include "fuzz_support.h"

#include "graphics/bmp_file.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::WriteScratch("in.bmp", std::span(data, size));
    graphics::Picture picture;
    if (!Kelvarin_LoadBMP(path.c_str(), picture)) {
        return 0;
    }
    const int width = picture.width;
    const int height = picture.height;
    if (width < 0 || height < 0 || width > graphics::kMaxBmpSide ||
        height > graphics::kMaxBmpSide) {
        __builtin_trap();
    }
    const std::size_t count = picture.pixelCount();
    if (picture.kind != graphics::Picture::Kind::Indexed) {
        if (picture.levels.size() != count ||
            std::any_of(picture.levels.begin(), picture.levels.end(),
                        [](std::uint32_t rgb) { return rgb > 0xFFFFFF; })) {
            __builtin_trap();
        }
        return 0;
    }
    const std::vector<std::uint8_t>& pixels = picture.indices;
    if (pixels.size() != count) {
        __builtin_trap();
    }
    for (std::uint8_t p : pixels) {
        if (picture.bits < 8 && p >= (1u << picture.bits)) {
            __builtin_trap();
        }
    }
    const std::string copy = fuzzing::ScratchPath("copy.bmp");
    const bool small = graphics::HighestColour(pixels) <= 15;
    const int written = small ? Kelvarin_WriteBMP(copy.c_str(), pixels, width, height)
                              : Kelvarin_WriteBMP256(copy.c_str(), pixels, width, height);
    if (!written) {
        return 0; // sizes the writer refuses (a zero side, say)
    }
    graphics::Picture again;
    if (!Kelvarin_LoadBMP(copy.c_str(), again) || again.indices != pixels || again.width != width ||
        again.height != height) {
        __builtin_trap();
    }
    return 0;
}
