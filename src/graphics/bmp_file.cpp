#include "graphics/bmp_file.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>

namespace graphics {

namespace {

// Builds a palette from 16 entries of blue, green, red.
constexpr BmpPalette MakePalette(const std::array<std::array<std::uint8_t, 3>, 16>& entries) {
    BmpPalette palette{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        palette[4 * i] = entries[i][0];
        palette[4 * i + 1] = entries[i][1];
        palette[4 * i + 2] = entries[i][2];
        palette[4 * i + 3] = 0;
    }
    return palette;
}

using Colour = std::array<std::uint8_t, 3>;

// Entries 4..15 of the two small palettes: dim colours.
constexpr std::array<Colour, 12> kDimColours = {{{0x50, 0x00, 0x00},
                                                 {0x50, 0x50, 0x00},
                                                 {0x50, 0xA0, 0x00},
                                                 {0x50, 0xFF, 0x00},
                                                 {0x00, 0x50, 0x00},
                                                 {0x00, 0x50, 0x50},
                                                 {0x00, 0x50, 0xA0},
                                                 {0x00, 0x50, 0xFF},
                                                 {0x00, 0x00, 0x50},
                                                 {0x50, 0x00, 0x50},
                                                 {0xA0, 0x00, 0x50},
                                                 {0xFF, 0x00, 0x50}}};

// A small palette: four entries of its own, then the dim colours.
constexpr BmpPalette MakeSmallPalette(const std::array<Colour, 4>& first) {
    std::array<Colour, 16> entries{};
    for (std::size_t i = 0; i < 4; ++i) {
        entries[i] = first[i];
    }
    for (std::size_t i = 0; i < kDimColours.size(); ++i) {
        entries[4 + i] = kDimColours[i];
    }
    return MakePalette(entries);
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

std::uint32_t Get16(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

std::int32_t GetSigned32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Get32(p));
}

// A failure of the reading or writing, with the file field the message
// shows: the file's name, or the word "filename" for what the format
// cannot hold.
int FailFile(MessageId code, const char* file, const std::string& data0 = "") {
    return Kelvarin_SetLastError(code, file, 0, 0, data0);
}

int FailUnsupported(const std::string& what) {
    return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "filename", 0, 0, what);
}

constexpr const char* kNotABitmap = "bitmap file";
constexpr const char* kNot16Colours = "256 color bmp";

} // namespace

const BmpPalette kBmpPalette16 = MakePalette({{{0x00, 0x00, 0x00},
                                               {0x18, 0x18, 0x18},
                                               {0x30, 0x30, 0x30},
                                               {0x40, 0x40, 0x40},
                                               {0x50, 0x50, 0x50},
                                               {0x60, 0x60, 0x60},
                                               {0x70, 0x70, 0x70},
                                               {0x80, 0x80, 0x80},
                                               {0x90, 0x90, 0x90},
                                               {0xA0, 0xA0, 0xA0},
                                               {0xB0, 0xB0, 0xB0},
                                               {0xC0, 0xC0, 0xC0},
                                               {0xD0, 0xD0, 0xD0},
                                               {0xE0, 0xE0, 0xE0},
                                               {0xF0, 0xF0, 0xF0},
                                               {0xFF, 0xFF, 0xFF}}});

const BmpPalette kBmpPalette4 = MakeSmallPalette(
    {{{0x00, 0x00, 0x00}, {0x50, 0x50, 0x50}, {0xA0, 0xA0, 0xA0}, {0xFF, 0xFF, 0xFF}}});

const BmpPalette kBmpPalette2 = MakeSmallPalette(
    {{{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x50, 0x50, 0x50}, {0xA0, 0xA0, 0xA0}}});

int HighestColour(std::span<const std::uint8_t> pixels) {
    if (pixels.empty()) {
        return 0;
    }
    return *std::max_element(pixels.begin(), pixels.end());
}

const BmpPalette& PaletteForHighest(int highest) {
    if (highest >= 5) {
        return kBmpPalette16;
    }
    if (highest >= 3) {
        return kBmpPalette4;
    }
    return kBmpPalette2;
}

std::int64_t BmpRowBytes(int width) {
    const std::int64_t packed = (static_cast<std::int64_t>(width) + 1) / 2;
    return (packed + 3) / 4 * 4;
}

namespace {

// Bytes per stored row of one byte per pixel, padded to 4 bytes.
std::size_t StoredRowBytes8(int width) {
    return (static_cast<std::size_t>(width) + 3) / 4 * 4;
}

} // namespace

std::vector<std::uint8_t> EncodeBmp(std::span<const std::uint8_t> pixels, int width, int height,
                                    const BmpPalette& palette) {
    const auto rowBytes = static_cast<std::size_t>(BmpRowBytes(width));
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> out(kBmpPixelOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, kBmpPixelOffset);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    Put32(out, 22, static_cast<std::uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, 4);
    Put32(out, 46, 16);
    std::copy(palette.begin(), palette.end(), out.begin() + 54);
    // The bottom row first; the left pixel of a pair in the high nibble.
    std::size_t at = kBmpPixelOffset;
    for (int r = height - 1; r >= 0; --r, at += rowBytes) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r) * width;
        for (int x = 0; x < width; ++x) {
            const auto nibble = static_cast<std::uint8_t>(row[x] & 0x0F);
            out[at + x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
        }
    }
    return out;
}

std::vector<std::uint8_t> EncodeBmp256(std::span<const std::uint8_t> pixels, int width, int height,
                                       std::span<const std::uint8_t, 1024> palette) {
    const std::size_t rowBytes = StoredRowBytes8(width);
    const std::size_t pixelOffset = 54 + palette.size();
    std::vector<std::uint8_t> out(pixelOffset + rowBytes * static_cast<std::size_t>(height), 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, static_cast<std::uint32_t>(pixelOffset));
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    Put32(out, 22, static_cast<std::uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, 8);
    Put32(out, 46, 256);
    std::copy(palette.begin(), palette.end(), out.begin() + 54);
    std::size_t at = pixelOffset;
    for (int r = height - 1; r >= 0; --r, at += rowBytes) {
        std::copy_n(pixels.data() + static_cast<std::size_t>(r) * width, width, out.begin() + at);
    }
    return out;
}

int WriteBmp256File(const char* file, std::span<const std::uint8_t> pixels, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pixels.size()) {
        return FailUnsupported(FormatText("%d x %d pixel bmp", width, height));
    }
    if (!file) {
        return FailFile(KVERR_FILE_NOCREATE, file);
    }
    const auto bytes = EncodeBmp256(pixels.first(static_cast<std::size_t>(width) * height), width,
                                    height, kPalette256);
    if (!platform::WriteFileAtomically(file, bytes)) {
        return FailFile(KVERR_FILE_NOCREATE, file);
    }
    return 1;
}

int WriteBmpFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                 const BmpPalette& palette) {
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pixels.size()) {
        return FailUnsupported(FormatText("%d x %d pixel bmp", width, height));
    }
    const auto image = pixels.first(static_cast<std::size_t>(width) * height);
    // Checked before the file is touched, so that a refused picture
    // leaves an existing file as it was.
    if (HighestColour(image) > 15) {
        return FailUnsupported(kNot16Colours);
    }
    if (!file) {
        return FailFile(KVERR_FILE_NOCREATE, file);
    }
    const auto bytes = EncodeBmp(image, width, height, palette);
    if (!platform::WriteFileAtomically(file, bytes)) {
        return FailFile(KVERR_FILE_NOCREATE, file);
    }
    return 1;
}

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

// A 16-colour 4-bit uncompressed file: the kind this program writes and
// always read, with its indices cut to the format's depth.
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
    const std::uint32_t width = static_cast<std::uint32_t>(std::popcount(mask >> shift));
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

} // namespace

int ReadBmpFile(const char* file, Picture& picture) {
    platform::RandomAccessFile in;
    if (!file || !in.open(file, platform::RandomAccessFile::Mode::Read)) {
        return FailFile(KVERR_FILE_NOREAD, file);
    }
    std::array<std::uint8_t, 54> header{};
    const std::size_t got = in.readAt(0, header.data(), header.size());
    if (got < 2 || header[0] != 'B' || header[1] != 'M' || got < header.size()) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    BmpHeader h;
    h.width = GetSigned32(&header[18]);
    h.height = GetSigned32(&header[22]);
    h.infoSize = Get32(&header[14]);
    h.bitsPerPixel = Get16(&header[28]);
    h.compression = Get32(&header[30]);
    h.coloursUsed = Get32(&header[46]);
    h.pixelOffset = Get32(&header[10]);
    LogDetailDecimal("width", h.width);
    LogDetailDecimal("height", h.height);
    LogDetailDecimal("palcount", h.coloursUsed & 0xFFFF);
    // An older 12-byte header has none of the fields read below (its
    // palette lies where the colour count would be), so it is named first.
    if (h.infoSize < 40) {
        return FailUnsupported(FormatText("bmp with a %u-byte header", h.infoSize));
    }
    const bool classic = IsClassic(h);
    const bool indexed = IsIndexedDepth(h.bitsPerPixel);
    if (!indexed && h.bitsPerPixel != 24 && h.bitsPerPixel != 32) {
        return FailUnsupported(FormatText("%u-bit bmp", h.bitsPerPixel));
    }
    // Colours used: 0 means all that the depth can index.
    std::uint32_t colours = 0;
    if (indexed) {
        const std::uint32_t most = 1u << h.bitsPerPixel;
        colours = classic ? 16 : (h.coloursUsed == 0 ? most : h.coloursUsed);
        if (colours > most) {
            return FailUnsupported(
                FormatText("%u-bit bmp with %u colours", h.bitsPerPixel, h.coloursUsed));
        }
    }
    const bool runLength = (h.compression == kRle8 && h.bitsPerPixel == 8) ||
                           (h.compression == kRle4 && h.bitsPerPixel == 4);
    const bool bitFields = h.compression == kBitFields && h.bitsPerPixel == 32;
    if (h.compression != kNoCompression && !runLength && !bitFields) {
        return FailUnsupported(FormatText("compressed bmp (method %u)", h.compression));
    }
    if (h.width < 0 || h.height == INT_MIN) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    // A negative height marks rows stored from the top down.
    const bool topDown = h.height < 0;
    const int rows = topDown ? -h.height : h.height;
    if (h.width > kMaxBmpSide || rows > kMaxBmpSide) {
        return FailUnsupported(
            FormatText("%d x %d pixel bmp (4096 x 4096 at most)", h.width, rows));
    }

    // The palette (or the three colour masks of a 40-byte header) follows
    // the information header, whatever its size.
    const std::int64_t paletteOffset = 14 + static_cast<std::int64_t>(h.infoSize);
    std::uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::int64_t tableEnd = paletteOffset;
    std::vector<std::uint32_t> paletteColours;
    if (indexed) {
        std::vector<std::uint8_t> palette(4 * static_cast<std::size_t>(colours));
        if (in.readAt(paletteOffset, palette.data(), palette.size()) != palette.size()) {
            return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        tableEnd += static_cast<std::int64_t>(palette.size());
        for (std::size_t i = 0; i + 3 < palette.size(); i += 4) {
            paletteColours.push_back((std::uint32_t{palette[i + 2]} << 16) |
                                     (std::uint32_t{palette[i + 1]} << 8) | palette[i]);
        }
    } else if (bitFields) {
        // Inside the larger headers, after the 40 bytes; after a 40-byte one.
        std::array<std::uint8_t, 12> maskBytes{};
        if (in.readAt(54, maskBytes.data(), maskBytes.size()) != maskBytes.size()) {
            return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        for (int i = 0; i < 3; ++i) {
            masks[i] = Get32(&maskBytes[4 * i]);
        }
        if (h.infoSize == 40) {
            tableEnd += 12;
        }
    }
    std::int64_t pixelOffset = h.pixelOffset;
    if (pixelOffset == 0) {
        pixelOffset = tableEnd;
    }

    picture = Picture{};
    picture.width = h.width;
    picture.height = rows;
    picture.bits = indexed ? static_cast<int>(h.bitsPerPixel) : 8;
    picture.cutToDepth = classic;
    picture.palette = std::move(paletteColours);
    const std::size_t count = picture.pixelCount();

    if (runLength) {
        // Runs of one index make the stream much shorter than the pixels;
        // runs of single pixels make it at most about twice as long.
        const std::int64_t available = in.length() - pixelOffset;
        const std::int64_t most = 2 * static_cast<std::int64_t>(count) + 4 * rows + 16;
        if (available <= 0) {
            return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        std::vector<std::uint8_t> stream(static_cast<std::size_t>(std::min(available, most)));
        if (in.readAt(pixelOffset, stream.data(), stream.size()) != stream.size()) {
            return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        std::vector<std::uint8_t> stored(count, 0);
        if (!UnpackRunLength(stream, h.compression == kRle4, h.width, rows, stored)) {
            return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
        }
        picture.kind = Picture::Kind::Indexed;
        picture.indices.assign(count, 0);
        for (int i = 0; i < rows; ++i) {
            const int r = topDown ? i : rows - 1 - i;
            std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(i) * h.width, h.width,
                        picture.indices.begin() + static_cast<std::ptrdiff_t>(r) * h.width);
        }
        return 1;
    }

    const std::size_t rowBytes = StoredRowBytes(h.width, h.bitsPerPixel);
    std::vector<std::uint8_t> stored(rowBytes * static_cast<std::size_t>(rows));
    if (in.readAt(pixelOffset, stored.data(), stored.size()) != stored.size()) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    if (indexed) {
        picture.kind = Picture::Kind::Indexed;
        picture.indices.assign(count, 0);
    } else {
        picture.kind = Picture::Kind::Colour;
        picture.levels.assign(count, 0);
    }
    for (int i = 0; i < rows; ++i) {
        const int r = topDown ? i : rows - 1 - i;
        const std::uint8_t* source = stored.data() + static_cast<std::size_t>(i) * rowBytes;
        const std::size_t first = static_cast<std::size_t>(r) * h.width;
        for (int x = 0; x < h.width; ++x) {
            if (indexed) {
                picture.indices[first + x] = PackedIndex(source, x, h.bitsPerPixel);
            } else if (h.bitsPerPixel == 24) {
                const std::uint8_t* p = source + 3 * x;
                picture.levels[first + x] =
                    (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            } else {
                const std::uint32_t word = Get32(source + 4 * x);
                picture.levels[first + x] = (Channel(word, masks[0]) << 16) |
                                            (Channel(word, masks[1]) << 8) |
                                            Channel(word, masks[2]);
            }
        }
    }
    return 1;
}

} // namespace graphics

namespace {

std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

int Kelvarin_WriteBMP(const char* file, std::span<const std::uint8_t> pixels, int width,
                      int height) {
    LogEntry("Kelvarin_WriteBMP",
             {file, messages::LogArg::Hex(AddressOf(pixels.data())), width, height});
    std::size_t count = 0;
    if (width > 0 && height > 0) {
        count = std::min(pixels.size(), static_cast<std::size_t>(width) * height);
    }
    const int highest = graphics::HighestColour(pixels.first(count));
    LogDetailDecimal("highest_palette_index", highest);
    return graphics::WriteBmpFile(file, pixels, width, height,
                                  graphics::PaletteForHighest(highest));
}

int Kelvarin_WriteBMP256(const char* file, std::span<const std::uint8_t> pixels, int width,
                         int height) {
    LogEntry("Kelvarin_WriteBMP256",
             {file, messages::LogArg::Hex(AddressOf(pixels.data())), width, height});
    std::size_t count = 0;
    if (width > 0 && height > 0) {
        count = std::min(pixels.size(), static_cast<std::size_t>(width) * height);
    }
    LogDetailDecimal("highest_palette_index", graphics::HighestColour(pixels.first(count)));
    return graphics::WriteBmp256File(file, pixels, width, height);
}

int Kelvarin_LoadBMP(const char* file, graphics::Picture& picture) {
    LogEntry("Kelvarin_LoadBMP", {file, messages::LogArg::Hex(AddressOf(&picture.indices)),
                                  messages::LogArg::Hex(AddressOf(&picture.width)),
                                  messages::LogArg::Hex(AddressOf(&picture.height))});
    graphics::Picture read;
    if (!graphics::ReadBmpFile(file, read)) {
        return 0;
    }
    picture = std::move(read);
    return 1;
}
