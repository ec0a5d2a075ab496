// Builds PNG files for the tests chunk by chunk (with zlib, not libpng),
// so that the reader meets files this program did not write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace graphics_testing {

struct PngBuilder {
    int width = 8;
    int height = 8;
    int bitDepth = 8;
    int colourType = 3; // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
    // Palette entries (red, green, blue) for colour type 3.
    std::vector<std::uint8_t> palette;
    // Rows from the top, samples packed as the file stores them, without
    // the filter byte.
    std::vector<std::vector<std::uint8_t>> rows;

    [[nodiscard]] std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<std::uint8_t> header;
        put32(header, static_cast<std::uint32_t>(width));
        put32(header, static_cast<std::uint32_t>(height));
        header.push_back(static_cast<std::uint8_t>(bitDepth));
        header.push_back(static_cast<std::uint8_t>(colourType));
        header.insert(header.end(), {0, 0, 0});
        chunk(out, "IHDR", header);
        if (!palette.empty()) {
            chunk(out, "PLTE", palette);
        }
        std::vector<std::uint8_t> raw;
        for (const auto& row : rows) {
            raw.push_back(0); // no filter
            raw.insert(raw.end(), row.begin(), row.end());
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> packed(size);
        compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(size);
        chunk(out, "IDAT", packed);
        chunk(out, "IEND", {});
        return out;
    }

    // Rows of one byte per sample from width x height values (rows from
    // the top), `channels` samples per pixel taken from each value's
    // bytes, highest first.
    static std::vector<std::vector<std::uint8_t>> ByteRows(const std::vector<std::uint32_t>& values,
                                                           int width, int height, int channels) {
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
                for (int c = channels - 1; c >= 0; --c) {
                    rows[y].push_back(static_cast<std::uint8_t>(v >> (8 * c)));
                }
            }
        }
        return rows;
    }

    // Rows of samples of `bits` bits (1, 2 or 4) packed from the left.
    static std::vector<std::vector<std::uint8_t>>
    PackedRows(const std::vector<std::uint8_t>& values, int width, int height, int bits) {
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            rows[y].assign((static_cast<std::size_t>(width) * bits + 7) / 8, 0);
            for (int x = 0; x < width; ++x) {
                const int bit = x * bits;
                rows[y][bit / 8] |= static_cast<std::uint8_t>(
                    values[static_cast<std::size_t>(y) * width + x] << (8 - bits - bit % 8));
            }
        }
        return rows;
    }

    static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }

    static void chunk(std::vector<std::uint8_t>& out, const char* type,
                      const std::vector<std::uint8_t>& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
        put32(out, static_cast<std::uint32_t>(crc));
    }
};

} // namespace graphics_testing
