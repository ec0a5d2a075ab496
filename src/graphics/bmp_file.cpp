/*
 * Builds 4-bit and 8-bit BMP files in memory from one byte per pixel, and passes reading on to
 * ReadBmpFile. Kelvarin_WriteBMP calls WriteBmp, which logs the call and picks a palette by the
 * highest colour; WriteBmpFile then checks the picture and writes what EncodeBmp laid out. The
 * 256-colour functions follow the same path with kPalette256. Pixels come in with the top row
 * first, while the file holds the bottom row first. Failures travel up as a Status and become an
 * int in the Kelvarin_ functions.
 */
#include "graphics/bmp_file.h"

#include "graphics/bmp_fields.h"

#include "messages/diagnostic.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace graphics {

using bmp::FileFault;
using bmp::Put16;
using bmp::Put32;
using bmp::Unsupported;

namespace {

// Builds a palette from 16 entries of blue, green, red.
constexpr BmpPalette MakePalette(const std::array<std::array<std::uint8_t, 3>, 16>& entries) {
    // Entry i fills bytes 4 * i to 4 * i + 3, the last of them 0; entry 3, for example, takes
    // bytes 12 to 15.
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
    // The 4 own entries and the 12 dim colours must add up to 16, the size MakePalette takes.
    std::array<Colour, 16> entries{};
    for (std::size_t i = 0; i < 4; ++i) {
        entries[i] = first[i];
    }
    for (std::size_t i = 0; i < kDimColours.size(); ++i) {
        entries[4 + i] = kDimColours[i];
    }
    return MakePalette(entries);
}

constexpr const char* kNot16Colours = "256 color bmp";

} // namespace

// Greys that grow brighter with the index, so a pixel's value can be judged by its brightness.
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

// White comes second, so a picture of values 0 and 1 shows in black and white. The greys after it
// serve a picture whose highest value is 2, which gets this palette too.
const BmpPalette kBmpPalette2 = MakeSmallPalette(
    {{{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x50, 0x50, 0x50}, {0xA0, 0xA0, 0xA0}}});

// An empty picture needs its own answer, because max_element would return the end, which must not
// be read.
int HighestColour(std::span<const std::uint8_t> pixels) {
    if (pixels.empty()) {
        return 0;
    }
    return *std::max_element(pixels.begin(), pixels.end());
}

// A highest value up to 2 gives kBmpPalette2, 3 and 4 give kBmpPalette4, and 5 or more gives
// kBmpPalette16.
const BmpPalette& PaletteForHighest(int highest) {
    if (highest >= 5) {
        return kBmpPalette16;
    }
    if (highest >= 3) {
        return kBmpPalette4;
    }
    return kBmpPalette2;
}

// Two pixels share a byte, and a row is padded to a multiple of 4: width 5 needs 3 bytes and takes
// 4, width 9 needs 5 and takes 8. Widening before the addition keeps the largest int from
// overflowing.
std::int64_t BmpRowBytes(int width) {
    const std::int64_t packed = (static_cast<std::int64_t>(width) + 1) / 2;
    return (packed + 3) / 4 * 4;
}

namespace {

// Bytes per stored row of one byte per pixel, padded to 4 bytes.
std::size_t StoredRowBytes8(int width) {
    // Width 5 gives 8 bytes, and width 8 gives 8 as well.
    return (static_cast<std::size_t>(width) + 3) / 4 * 4;
}

} // namespace

// Checks nothing itself: width and height must not be negative, and `pixels` must hold width *
// height bytes. WriteBmpFile makes sure of this before it calls.
std::vector<std::uint8_t> EncodeBmp(std::span<const std::uint8_t> pixels, int width, int height,
                                    const BmpPalette& palette) {
    const auto rowBytes = static_cast<std::size_t>(BmpRowBytes(width));
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(height);
    // The zero fill matters: it supplies the header fields not set below and the row padding, and
    // the pixel loop ORs its nibbles into it.
    std::vector<std::uint8_t> out(kBmpPixelOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, kBmpPixelOffset);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    // A positive height tells readers that the bottom row comes first, so it has to agree with the
    // loop below, which starts at height - 1.
    Put32(out, 22, static_cast<std::uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, 4);
    Put32(out, 46, 16);
    // The palette starts at 54, after the 14-byte file header and the 40-byte information header.
    std::copy(palette.begin(), palette.end(), out.begin() + 54);
    // The bottom row first; the left pixel of a pair in the high nibble.
    std::size_t at = kBmpPixelOffset;
    for (int r = height - 1; r >= 0; --r, at += rowBytes) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r) * width;
        for (int x = 0; x < width; ++x) {
            // The mask keeps a value above 15 from spilling into the neighbouring pixel's half of
            // the byte.
            const auto nibble = static_cast<std::uint8_t>(row[x] & 0x0F);
            // Pixels 3 and 10 become 30h and 0Ah, together the byte 3Ah. An odd width leaves the
            // low half of its last pixel byte zero.
            out[at + x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
        }
    }
    return out;
}

// Has the same preconditions as EncodeBmp. Any byte value is a valid index here, so pixels are
// copied without a mask.
std::vector<std::uint8_t> EncodeBmp256(std::span<const std::uint8_t> pixels, int width, int height,
                                       std::span<const std::uint8_t, 1024> palette) {
    const std::size_t rowBytes = StoredRowBytes8(width);
    // 54 header bytes and 1024 palette bytes put the first pixel at 1078.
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
        // Copies `width` bytes only; the padding up to rowBytes stays zero from the fill.
        std::copy_n(pixels.data() + static_cast<std::size_t>(r) * width, width, out.begin() + at);
    }
    return out;
}

Status WriteBmp256File(const char* file, std::span<const std::uint8_t> pixels, int width,
                       int height) {
    return WriteBmp256File(file, pixels, width, height, kPalette256);
}

Status WriteBmp256File(const char* file, std::span<const std::uint8_t> pixels, int width,
                       int height, std::span<const std::uint8_t, 1024> palette) {
    // The signs are tested before the product, since a negative side would turn into a huge
    // size_t. A side of 0 passes and gives a file without pixel data.
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pixels.size()) {
        return Unsupported(FormatText("%d x %d pixel bmp", width, height));
    }
    if (!file) {
        return FileFault(KVERR_FILE_NOCREATE, file);
    }
    // Pixels beyond width * height are left out, so a larger buffer is accepted.
    const auto bytes = EncodeBmp256(pixels.first(static_cast<std::size_t>(width) * height), width,
                                    height, palette);
    if (!platform::WriteFileAtomically(file, bytes)) {
        return FileFault(KVERR_FILE_NOCREATE, file);
    }
    return {};
}

// Refuses in a fixed order: size, then colours, then a null file name. With several things wrong,
// the first of these is the one reported.
Status WriteBmpFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                    const BmpPalette& palette) {
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pixels.size()) {
        return Unsupported(FormatText("%d x %d pixel bmp", width, height));
    }
    const auto image = pixels.first(static_cast<std::size_t>(width) * height);
    // Checked before the file is touched, so that a refused picture
    // leaves an existing file as it was.
    if (HighestColour(image) > 15) {
        return Unsupported(kNot16Colours);
    }
    if (!file) {
        return FileFault(KVERR_FILE_NOCREATE, file);
    }
    const auto bytes = EncodeBmp(image, width, height, palette);
    if (!platform::WriteFileAtomically(file, bytes)) {
        return FileFault(KVERR_FILE_NOCREATE, file);
    }
    return {};
}

namespace {

// Keeps the low 32 bits of the pointer. The result serves only as a number in the log and must not
// be turned back into a pointer.
std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

Status WriteBmp(const char* file, std::span<const std::uint8_t> pixels, int width, int height) {
    LogEntry("Kelvarin_WriteBMP",
             {file, messages::LogArg::Hex(AddressOf(pixels.data())), width, height});
    std::size_t count = 0;
    if (width > 0 && height > 0) {
        // WriteBmpFile has not checked the size yet, so the count is limited to what the span
        // holds: an 8 x 8 picture with 10 pixels looks at 10 of them and is refused later. A
        // negative side leaves the count at 0.
        count = std::min(pixels.size(), static_cast<std::size_t>(width) * height);
    }
    const int highest = HighestColour(pixels.first(count));
    LogDetailDecimal("highest_palette_index", highest);
    // A highest value above 15 still selects a palette here, but WriteBmpFile then refuses the
    // picture.
    return WriteBmpFile(file, pixels, width, height, PaletteForHighest(highest));
}

Status WriteBmp256(const char* file, std::span<const std::uint8_t> pixels, int width, int height) {
    LogEntry("Kelvarin_WriteBMP256",
             {file, messages::LogArg::Hex(AddressOf(pixels.data())), width, height});
    std::size_t count = 0;
    if (width > 0 && height > 0) {
        count = std::min(pixels.size(), static_cast<std::size_t>(width) * height);
    }
    // The highest colour is only logged here; unlike in WriteBmp it has no say in the palette.
    LogDetailDecimal("highest_palette_index", HighestColour(pixels.first(count)));
    return WriteBmp256File(file, pixels, width, height);
}

// `into` only lends its addresses to the log entry. The picture that was read comes back as the
// result, and `into` is left unchanged.
Result<Picture> LoadBmp(const char* file, const Picture& into) {
    LogEntry("Kelvarin_LoadBMP", {file, messages::LogArg::Hex(AddressOf(&into.indices)),
                                  messages::LogArg::Hex(AddressOf(&into.width)),
                                  messages::LogArg::Hex(AddressOf(&into.height))});
    return ReadBmpFile(file);
}

} // namespace graphics

// Returns 1 on success; otherwise the diagnostic goes to Report, whose value is returned.
int Kelvarin_WriteBMP(const char* file, std::span<const std::uint8_t> pixels, int width,
                      int height) {
    const Status written = graphics::WriteBmp(file, pixels, width, height);
    return written ? 1 : Report(written.diagnostic());
}

int Kelvarin_WriteBMP256(const char* file, std::span<const std::uint8_t> pixels, int width,
                         int height) {
    const Status written = graphics::WriteBmp256(file, pixels, width, height);
    return written ? 1 : Report(written.diagnostic());
}

int Kelvarin_LoadBMP(const char* file, graphics::Picture& picture) {
    Result<graphics::Picture> read = graphics::LoadBmp(file, picture);
    if (!read) {
        return Report(read.diagnostic());
    }
    // Reached only after a successful read, so a failed one leaves the caller's picture as it was.
    picture = std::move(read).value();
    return 1;
}
