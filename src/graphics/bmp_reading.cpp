// Reading BMP files as editors save them: the header's fields, the
// palette, and the pixel rows of every depth, stored plainly or as
// run-length data, into a Picture.
#include "graphics/bmp_file.h"

#include "common/little_endian.h"
#include "graphics/bmp_fields.h"
#include "messages/diagnostic.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>

namespace graphics {

using bmp::FileFault;
using bmp::GetSigned32;
using bmp::kNotABitmap;
using bmp::Unsupported;

namespace {

// The fields of a BMP header that the reading uses.
struct BmpHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t infoSize = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t pixelOffset = 0;
};

constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

// A 16-colour 4-bit uncompressed file: the kind this program writes, read
// with its 16 palette entries whatever its colour count says.
bool IsClassic(const BmpHeader& h) {
    return (h.coloursUsed & 0xFFFF) == 16 && h.bitsPerPixel == 4 && h.compression == kNoCompression;
}

bool IsIndexedDepth(std::uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// Bytes of one stored row of `width` pixels of `bits` bits, padded to 4.
std::size_t StoredRowBytes(int width, std::uint32_t bits) {
    const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * bits;
    return static_cast<std::size_t>((rowBits + 31) / 32 * 4);
}

// Index `x` of a packed row of `bits`-bit indices, leftmost pixel in the
// top bits of a byte.
std::uint8_t PackedIndex(const std::uint8_t* row, int x, std::uint32_t bits) {
    const std::uint32_t perByte = 8 / bits;
    const std::uint8_t b = row[x / perByte];
    const std::uint32_t shift = 8 - bits * (x % perByte + 1);
    return static_cast<std::uint8_t>((b >> shift) & ((1u << bits) - 1));
}

// A colour channel picked from a pixel word by its mask, scaled to 8 bits.
std::uint32_t Channel(std::uint32_t word, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    // The span from the mask's lowest to its highest bit: a mask with gaps
    // (which no editor writes) still gives a channel of at most 8 bits.
    const std::uint32_t width = static_cast<std::uint32_t>(std::bit_width(mask >> shift));
    const std::uint32_t value = (word & mask) >> shift;
    if (width >= 8) {
        return value >> (width - 8);
    }
    const std::uint32_t top = (1u << width) - 1;
    return value * 255 / top;
}

// Unpacks run-length encoded indices (RLE8 or RLE4) into `indices`, rows
// in the order stored. Pixels the stream skips or never reaches stay 0.
// False when the stream ends before its end-of-picture mark, or runs
// past the picture.
bool UnpackRunLength(std::span<const std::uint8_t> stream, bool fourBits, int width, int rows,
                     std::vector<std::uint8_t>& indices) {
    std::size_t at = 0;
    int x = 0;
    int row = 0;
    auto put = [&](std::uint8_t index) {
        if (x >= width || row >= rows) {
            return false;
        }
        indices[static_cast<std::size_t>(row) * width + x] = index;
        ++x;
        return true;
    };
    while (at + 1 < stream.size()) {
        const std::uint8_t count = stream[at];
        const std::uint8_t value = stream[at + 1];
        at += 2;
        if (count > 0) {
            // A run: `count` pixels of one index, or of two alternating ones.
            for (int i = 0; i < count; ++i) {
                const std::uint8_t index =
                    fourBits ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F)
                             : value;
                if (!put(index)) {
                    return false;
                }
            }
            continue;
        }
        switch (value) {
        case 0: // end of the row
            x = 0;
            ++row;
            break;
        case 1: // end of the picture
            return true;
        case 2: { // move right and down
            if (at + 1 >= stream.size()) {
                return false;
            }
            x += stream[at];
            row += stream[at + 1];
            at += 2;
            if (x > width || row > rows) {
                return false;
            }
            break;
        }
        default: { // `value` indices stored as they are, padded to a 16-bit word
            const std::size_t bytes = fourBits ? (value + 1u) / 2 : value;
            if (at + bytes > stream.size()) {
                return false;
            }
            for (int i = 0; i < value; ++i) {
                const std::uint8_t b = stream[at + (fourBits ? i / 2 : i)];
                const std::uint8_t index =
                    fourBits ? static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b;
                if (!put(index)) {
                    return false;
                }
            }
            at += bytes + (bytes % 2);
            break;
        }
        }
    }
    return false;
}

// What the header says about the rest of the file, checked.
struct BmpLayout {
    BmpHeader h;
    bool indexed = false;      // palette indices of 1, 2, 4 or 8 bits
    std::uint32_t colours = 0; // palette entries of an indexed file
    bool runLength = false;    // RLE8 or RLE4 pixel data
    bool bitFields = false;    // 32-bit pixels with colour masks
    bool topDown = false;      // rows stored from the top down
    int rows = 0;
};

// Reads and checks the header; the failure when the file is no BMP this
// program reads.
Status ReadLayout(platform::RandomAccessFile& in, const char* file, BmpLayout& layout) {
    std::array<std::uint8_t, 54> header{};
    const std::size_t got = in.readAt(0, header.data(), header.size());
    if (got < 2 || header[0] != 'B' || header[1] != 'M' || got < header.size()) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    BmpHeader& h = layout.h;
    h.width = GetSigned32(&header[18]);
    h.height = GetSigned32(&header[22]);
    h.infoSize = ReadLittle32(&header[14]);
    h.bitsPerPixel = ReadLittle16(&header[28]);
    h.compression = ReadLittle32(&header[30]);
    h.coloursUsed = ReadLittle32(&header[46]);
    h.pixelOffset = ReadLittle32(&header[10]);
    LogDetailDecimal("width", h.width);
    LogDetailDecimal("height", h.height);
    LogDetailDecimal("palcount", h.coloursUsed & 0xFFFF);
    // An older 12-byte header has none of the fields read below (its
    // palette lies where the colour count would be), so it is named first.
    if (h.infoSize < 40) {
        return Unsupported(FormatText("bmp with a %u-byte header", h.infoSize));
    }
    const bool classic = IsClassic(h);
    layout.indexed = IsIndexedDepth(h.bitsPerPixel);
    if (!layout.indexed && h.bitsPerPixel != 24 && h.bitsPerPixel != 32) {
        return Unsupported(FormatText("%u-bit bmp", h.bitsPerPixel));
    }
    // Colours used: 0 means all that the depth can index.
    if (layout.indexed) {
        const std::uint32_t most = 1u << h.bitsPerPixel;
        layout.colours = classic ? 16 : (h.coloursUsed == 0 ? most : h.coloursUsed);
        if (layout.colours > most) {
            return Unsupported(
                FormatText("%u-bit bmp with %u colours", h.bitsPerPixel, h.coloursUsed));
        }
    }
    layout.runLength = (h.compression == kRle8 && h.bitsPerPixel == 8) ||
                       (h.compression == kRle4 && h.bitsPerPixel == 4);
    layout.bitFields = h.compression == kBitFields && h.bitsPerPixel == 32;
    if (h.compression != kNoCompression && !layout.runLength && !layout.bitFields) {
        return Unsupported(FormatText("compressed bmp (method %u)", h.compression));
    }
    if (h.width < 0 || h.height == INT_MIN) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    // A negative height marks rows stored from the top down.
    layout.topDown = h.height < 0;
    layout.rows = layout.topDown ? -h.height : h.height;
    if (h.width > kMaxBmpSide || layout.rows > kMaxBmpSide) {
        return Unsupported(
            FormatText("%d x %d pixel bmp (4096 x 4096 at most)", h.width, layout.rows));
    }
    return {};
}

// What follows the information header: the palette of an indexed file,
// or the three colour masks of a bit-field one.
struct ColourTable {
    std::vector<std::uint32_t> palette;
    std::uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::int64_t end = 0; // where the pixels begin when the header names no place
};

// Reads the palette or the masks; a failure when the file ends before
// them.
Status ReadColourTable(platform::RandomAccessFile& in, const char* file, const BmpLayout& layout,
                       ColourTable& table) {
    const std::int64_t paletteOffset = 14 + static_cast<std::int64_t>(layout.h.infoSize);
    table.end = paletteOffset;
    if (layout.indexed) {
        std::vector<std::uint8_t> palette(4 * static_cast<std::size_t>(layout.colours));
        if (in.readAt(paletteOffset, palette.data(), palette.size()) != palette.size()) {
            return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        table.end += static_cast<std::int64_t>(palette.size());
        for (std::size_t i = 0; i + 3 < palette.size(); i += 4) {
            table.palette.push_back((std::uint32_t{palette[i + 2]} << 16) |
                                    (std::uint32_t{palette[i + 1]} << 8) | palette[i]);
        }
    } else if (layout.bitFields) {
        // Inside the larger headers, after the 40 bytes; after a 40-byte one.
        std::array<std::uint8_t, 12> maskBytes{};
        if (in.readAt(54, maskBytes.data(), maskBytes.size()) != maskBytes.size()) {
            return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        for (int i = 0; i < 3; ++i) {
            table.masks[i] = ReadLittle32(&maskBytes[4 * i]);
        }
        if (layout.h.infoSize == 40) {
            table.end += 12;
        }
    }
    return {};
}

// The pixels of a run-length file as indices, top row first.
Status ReadRunLengthPixels(platform::RandomAccessFile& in, const char* file,
                           const BmpLayout& layout, std::int64_t pixelOffset, Picture& picture) {
    const int width = layout.h.width;
    const int rows = layout.rows;
    const std::size_t count = picture.pixelCount();
    // Runs of one index make the stream much shorter than the pixels;
    // runs of single pixels make it at most about twice as long.
    const std::int64_t available = in.length() - pixelOffset;
    const std::int64_t most = 2 * static_cast<std::int64_t>(count) + 4 * rows + 16;
    if (available <= 0) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(std::min(available, most)));
    if (in.readAt(pixelOffset, stream.data(), stream.size()) != stream.size()) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    std::vector<std::uint8_t> stored(count, 0);
    if (!UnpackRunLength(stream, layout.h.compression == kRle4, width, rows, stored)) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    picture.kind = Picture::Kind::Indexed;
    picture.indices.assign(count, 0);
    for (int i = 0; i < rows; ++i) {
        const int r = layout.topDown ? i : rows - 1 - i;
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(i) * width, width,
                    picture.indices.begin() + static_cast<std::ptrdiff_t>(r) * width);
    }
    return {};
}

// The pixels of a file stored plainly, as indices or colours, top row
// first.
Status ReadStoredPixels(platform::RandomAccessFile& in, const char* file, const BmpLayout& layout,
                        const ColourTable& table, std::int64_t pixelOffset, Picture& picture) {
    const BmpHeader& h = layout.h;
    const int rows = layout.rows;
    const std::size_t count = picture.pixelCount();
    const std::size_t rowBytes = StoredRowBytes(h.width, h.bitsPerPixel);
    std::vector<std::uint8_t> stored(rowBytes * static_cast<std::size_t>(rows));
    if (in.readAt(pixelOffset, stored.data(), stored.size()) != stored.size()) {
        return FileFault(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    if (layout.indexed) {
        picture.kind = Picture::Kind::Indexed;
        picture.indices.assign(count, 0);
    } else {
        picture.kind = Picture::Kind::Colour;
        picture.levels.assign(count, 0);
    }
    for (int i = 0; i < rows; ++i) {
        const int r = layout.topDown ? i : rows - 1 - i;
        const std::uint8_t* source = stored.data() + static_cast<std::size_t>(i) * rowBytes;
        const std::size_t first = static_cast<std::size_t>(r) * h.width;
        for (int x = 0; x < h.width; ++x) {
            if (layout.indexed) {
                picture.indices[first + x] = PackedIndex(source, x, h.bitsPerPixel);
            } else if (h.bitsPerPixel == 24) {
                const std::uint8_t* p = source + 3 * x;
                picture.levels[first + x] =
                    (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            } else {
                const std::uint32_t word = ReadLittle32(source + 4 * x);
                picture.levels[first + x] = (Channel(word, table.masks[0]) << 16) |
                                            (Channel(word, table.masks[1]) << 8) |
                                            Channel(word, table.masks[2]);
            }
        }
    }
    return {};
}

} // namespace

Result<Picture> ReadBmpFile(const char* file) {
    platform::RandomAccessFile in;
    if (!file || !in.open(file, platform::RandomAccessFile::Mode::Read)) {
        return FileFault(KVERR_FILE_NOREAD, file);
    }
    BmpLayout layout;
    if (Status read = ReadLayout(in, file, layout); !read) {
        return read.diagnostic();
    }
    ColourTable table;
    if (Status read = ReadColourTable(in, file, layout, table); !read) {
        return read.diagnostic();
    }
    const std::int64_t pixelOffset =
        layout.h.pixelOffset != 0 ? std::int64_t(layout.h.pixelOffset) : table.end;

    Picture picture;
    picture.width = layout.h.width;
    picture.height = layout.rows;
    picture.bits = layout.indexed ? static_cast<int>(layout.h.bitsPerPixel) : 8;
    picture.palette = std::move(table.palette);
    const Status pixels = layout.runLength
                              ? ReadRunLengthPixels(in, file, layout, pixelOffset, picture)
                              : ReadStoredPixels(in, file, layout, table, pixelOffset, picture);
    if (!pixels) {
        return pixels.diagnostic();
    }
    return picture;
}

} // namespace graphics
