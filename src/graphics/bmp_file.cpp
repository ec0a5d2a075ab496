#include "graphics/bmp_file.h"

#include "common/little_endian.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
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

std::int32_t GetSigned32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(ReadLittle32(p));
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

int ReadBmpFile(const char* file, std::vector<std::uint8_t>& pixels, int& width, int& height,
                BmpPalette& palette) {
    platform::RandomAccessFile in;
    if (!file || !in.open(file, platform::RandomAccessFile::Mode::Read)) {
        return FailFile(KVERR_FILE_NOREAD, file);
    }
    std::array<std::uint8_t, 54> header{};
    const std::size_t got = in.readAt(0, header.data(), header.size());
    if (got < 2 || header[0] != 'B' || header[1] != 'M' || got < header.size()) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    const std::int32_t fileWidth = GetSigned32(&header[18]);
    const std::int32_t fileHeight = GetSigned32(&header[22]);
    const std::uint32_t colours = ReadLittle16(&header[46]);
    LogDetailDecimal("width", fileWidth);
    LogDetailDecimal("height", fileHeight);
    LogDetailDecimal("palcount", colours);
    // An older 12-byte header has none of the fields read below (its
    // palette lies where the colour count would be), so it is named first.
    const std::uint32_t infoSize = ReadLittle32(&header[14]);
    if (infoSize < 40) {
        return FailUnsupported(FormatText("bmp with a %u-byte header", infoSize));
    }
    if (colours != 16) {
        return FailUnsupported(kNot16Colours);
    }
    const std::uint32_t bitsPerPixel = ReadLittle16(&header[28]);
    if (bitsPerPixel != 4) {
        return FailUnsupported(FormatText("%u-bit bmp", bitsPerPixel));
    }
    const std::uint32_t compression = ReadLittle32(&header[30]);
    if (compression != 0) {
        return FailUnsupported(FormatText("compressed bmp (method %u)", compression));
    }
    if (fileWidth < 0 || fileHeight == INT_MIN) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    // A negative height marks rows stored from the top down.
    const bool topDown = fileHeight < 0;
    const int rows = topDown ? -fileHeight : fileHeight;
    if (fileWidth > kMaxBmpSide || rows > kMaxBmpSide) {
        return FailUnsupported(
            FormatText("%d x %d pixel bmp (4096 x 4096 at most)", fileWidth, rows));
    }

    // The palette follows the information header, whatever its size.
    const std::int64_t paletteOffset = 14 + static_cast<std::int64_t>(infoSize);
    if (in.readAt(paletteOffset, palette.data(), palette.size()) != palette.size()) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }
    std::int64_t pixelOffset = ReadLittle32(&header[10]);
    if (pixelOffset == 0) {
        pixelOffset = paletteOffset + static_cast<std::int64_t>(palette.size());
    }
    const auto rowBytes = static_cast<std::size_t>(BmpRowBytes(fileWidth));
    std::vector<std::uint8_t> stored(rowBytes * static_cast<std::size_t>(rows));
    if (in.readAt(pixelOffset, stored.data(), stored.size()) != stored.size()) {
        return FailFile(KVERR_FILE_INVALID, file, kNotABitmap);
    }

    pixels.assign(static_cast<std::size_t>(fileWidth) * static_cast<std::size_t>(rows), 0);
    for (int i = 0; i < rows; ++i) {
        const int r = topDown ? i : rows - 1 - i;
        const std::uint8_t* source = stored.data() + static_cast<std::size_t>(i) * rowBytes;
        std::uint8_t* target = pixels.data() + static_cast<std::size_t>(r) * fileWidth;
        for (int x = 0; x < fileWidth; ++x) {
            const std::uint8_t b = source[x / 2];
            target[x] = static_cast<std::uint8_t>(x % 2 == 0 ? b >> 4 : b & 0x0F);
        }
    }
    width = fileWidth;
    height = rows;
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

int Kelvarin_LoadBMP(const char* file, std::vector<std::uint8_t>& pixels, int& width, int& height) {
    LogEntry("Kelvarin_LoadBMP",
             {file, messages::LogArg::Hex(AddressOf(&pixels)),
              messages::LogArg::Hex(AddressOf(&width)), messages::LogArg::Hex(AddressOf(&height))});
    graphics::BmpPalette palette{};
    int readWidth = 0;
    int readHeight = 0;
    if (!graphics::ReadBmpFile(file, pixels, readWidth, readHeight, palette)) {
        return 0;
    }
    width = readWidth;
    height = readHeight;
    return 1;
}
