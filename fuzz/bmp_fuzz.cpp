// BMP files: any bytes load or fail with a message; a picture that loads
// has one colour number 0..15 per pixel, and writing it and reading it
// back gives the same pixels.
#include "fuzz_support.h"

#include "graphics/bmp_file.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::WriteScratch("in.bmp", std::span(data, size));
    std::vector<std::uint8_t> pixels;
    int width = -1;
    int height = -1;
    if (!Kelvarin_LoadBMP(path.c_str(), pixels, width, height)) {
        return 0;
    }
    if (width < 0 || height < 0 || width > graphics::kMaxBmpSide ||
        height > graphics::kMaxBmpSide ||
        pixels.size() != std::size_t(width) * std::size_t(height)) {
        __builtin_trap();
    }
    for (std::uint8_t p : pixels) {
        if (p > 15) {
            __builtin_trap();
        }
    }
    const std::string copy = fuzzing::ScratchPath("copy.bmp");
    if (!Kelvarin_WriteBMP(copy.c_str(), pixels, width, height)) {
        return 0; // sizes the writer refuses (a zero side, say)
    }
    std::vector<std::uint8_t> again;
    int againWidth = 0;
    int againHeight = 0;
    if (!Kelvarin_LoadBMP(copy.c_str(), again, againWidth, againHeight) || again != pixels ||
        againWidth != width || againHeight != height) {
        __builtin_trap();
    }
    return 0;
}
