// Builds BMP files for the tests field by field, so that each test shows
// the header it feeds the reader.
#pragma once

#include <algorithm>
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
    // Palette entries stored (0: the colours-used count, or 2^bits when
    // that is 0; none for 24 and 32 bits).
    std::uint32_t paletteEntries = 0;
    // 0: directly after the palette.
    std::uint32_t pixelOffset = 0;
    // Rows from the top, one colour number per pixel; missing pixels are 0.
    std::vector<std::uint8_t> pixels;
    // For 24 and 32 bits: rows from the top, 0xRRGGBB per pixel.
    std::vector<std::uint32_t> colours;
    // Stored instead of the packed rows when not empty (run-length data).
    std::vector<std::uint8_t> pixelData;
    // Byte stored in each row's padding.
    std::uint8_t padding = 0xEE;
    // Drop this many bytes from the end of the file.
    std::size_t truncate = 0;

    [[nodiscard]] std::uint32_t storedEntries() const {
        if (bitsPerPixel > 8) {
            return paletteEntries;
        }
        if (paletteEntries) {
            return paletteEntries;
        }
        return coloursUsed ? (coloursUsed & 0xFFFF) : (1u << bitsPerPixel);
    }

    [[nodiscard]] std::vector<std::uint8_t> build() const {
        const std::uint32_t paletteAt = 14 + infoSize;
        const std::uint32_t dataAt = pixelOffset ? pixelOffset : paletteAt + 4 * storedEntries();
        const int rows = height < 0 ? -height : height;
        const std::size_t bits = static_cast<std::size_t>(width > 0 ? width : 0) * bitsPerPixel;
        const std::size_t used = (bits + 7) / 8;
        const std::size_t stride = (used + 3) / 4 * 4;
        const std::size_t dataSize = pixelData.empty() ? stride * rows : pixelData.size();
        std::vector<std::uint8_t> out(dataAt + dataSize, 0);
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
        for (std::uint32_t i = 0; i < 4 * storedEntries(); ++i) {
            out[paletteAt + i] = static_cast<std::uint8_t>(0x40 + i); // ignored by the reader
        }
        if (!pixelData.empty()) {
            std::copy(pixelData.begin(), pixelData.end(), out.begin() + dataAt);
            out.resize(out.size() - truncate);
            return out;
        }
        for (int r = 0; r < rows; ++r) {
            const int imageRow = height < 0 ? r : rows - 1 - r;
            std::uint8_t* row = out.data() + dataAt + stride * r;
            for (std::size_t i = used; i < stride; ++i) {
                row[i] = padding;
            }
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(imageRow) * width + x;
                if (bitsPerPixel == 24 || bitsPerPixel == 32) {
                    const std::uint32_t rgb = at < colours.size() ? colours[at] : 0;
                    std::uint8_t* p = row + x * (bitsPerPixel / 8);
                    p[0] = static_cast<std::uint8_t>(rgb);
                    p[1] = static_cast<std::uint8_t>(rgb >> 8);
                    p[2] = static_cast<std::uint8_t>(rgb >> 16);
                    if (bitsPerPixel == 32) {
                        p[3] = 0xFF;
                    }
                    continue;
                }
                if (bitsPerPixel > 8) {
                    continue; // other depths: the rows stay 0
                }
                const unsigned mask = (1u << bitsPerPixel) - 1;
                const unsigned v = at < pixels.size() ? pixels[at] & mask : 0;
                const std::size_t bit = static_cast<std::size_t>(x) * bitsPerPixel;
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bitsPerPixel - bit % 8));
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
