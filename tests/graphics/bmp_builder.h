// Builds BMP files for the tests field by field, so that each test shows
// the header it feeds the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graphics_testing {

struct BmpBuilder {
    std::string signature = "BM";
    std::int32_t width = 8;
    std::int32_t height = 8; // negative: rows stored from the top down
    std::uint16_t bitsPerPixel = 4;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 16;
    std::uint32_t infoSize = 40;
    // 0: directly after the palette.
    std::uint32_t pixelOffset = 0;
    // Rows from the top, one colour number per pixel; missing pixels are 0.
    std::vector<std::uint8_t> pixels;
    // Byte stored in each row's padding.
    std::uint8_t padding = 0xEE;
    // Drop this many bytes from the end of the file.
    std::size_t truncate = 0;

    [[nodiscard]] std::vector<std::uint8_t> build() const {
        const std::uint32_t paletteAt = 14 + infoSize;
        const std::uint32_t dataAt = pixelOffset ? pixelOffset : paletteAt + 64;
        const int rows = height < 0 ? -height : height;
        const std::size_t used = width > 0 ? (static_cast<std::size_t>(width) + 1) / 2 : 0;
        const std::size_t stride = (used + 3) / 4 * 4;
        std::vector<std::uint8_t> out(dataAt + stride * rows, 0);
        out[0] = static_cast<std::uint8_t>(signature[0]);
        out[1] = static_cast<std::uint8_t>(signature[1]);
        put(out, 2, static_cast<std::uint32_t>(out.size()), 4);
        put(out, 10, dataAt, 4);
        put(out, 14, infoSize, 4);
        put(out, 18, static_cast<std::uint32_t>(width), 4);
        put(out, 22, static_cast<std::uint32_t>(height), 4);
        put(out, 26, 1, 2);
        put(out, 28, bitsPerPixel, 2);
        put(out, 30, compression, 4);
        put(out, 46, coloursUsed, 4);
        for (std::uint32_t i = 0; i < 64; ++i) {
            out[paletteAt + i] = static_cast<std::uint8_t>(0x40 + i); // ignored by the reader
        }
        for (int r = 0; r < rows; ++r) {
            const int imageRow = height < 0 ? r : rows - 1 - r;
            std::uint8_t* row = out.data() + dataAt + stride * r;
            for (std::size_t i = used; i < stride; ++i) {
                row[i] = padding;
            }
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(imageRow) * width + x;
                const std::uint8_t v = at < pixels.size() ? pixels[at] & 0x0F : 0;
                row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
            }
        }
        out.resize(out.size() - truncate);
        return out;
    }

    static void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
};

// width x height pixels whose colour is (3x + y) mod 16.
inline std::vector<std::uint8_t> PatternPixels(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>((3 * x + y) % 16);
        }
    }
    return pixels;
}

} // namespace graphics_testing
