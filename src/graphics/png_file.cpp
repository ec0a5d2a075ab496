/*
 * Converts between PNG data and Picture objects or 8-bit index pixels, using libpng on buffers in
 * memory and the platform layer for the files themselves. The Kelvarin_ functions at the end call
 * the logging layer, which calls the file layer, which calls EncodePng or DecodePng. These create
 * the libpng structures, hand a state object to a function that holds the setjmp, and destroy the
 * structures before they look at the outcome. Failures travel upwards as Diagnostic values and are
 * reported in the Kelvarin_ functions. Without KELVARIN_HAVE_PNG the codec is replaced by stubs
 * that refuse.
 */
#include "graphics/png_file.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#if defined(KELVARIN_HAVE_PNG)
#include <png.h>
#endif

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <new>

namespace graphics {

namespace {

// Referred to only in builds without libpng, hence the maybe_unused.
[[maybe_unused]] constexpr const char* kNoPngInThisBuild = "png pictures in this build";

#if defined(KELVARIN_HAVE_PNG)
// libpng reports errors by a long jump back to the setjmp of the call
// that started the work. The functions that hold a setjmp keep no object
// with a destructor of their own: everything that owns memory lives in
// the caller's frame, in the state passed in, so the jump skips nothing
// that needs cleaning up.

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng requires that its error handler does not return. The jump makes setjmp yield 1 in
// DecodeWithLibpng or EncodeWithLibpng, so libpng calls that can fail belong after the setjmp
// there. The message text is dropped.
void JumpOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

struct ReadState {
    std::span<const std::uint8_t> bytes;
    // Read position in `bytes`; it never passes their end, which ReadFromMemory relies on when it
    // subtracts.
    std::size_t at = 0;
    // Filled by the decoding.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<std::uint8_t> image;
    // Pointers into `image`, one per row; resizing `image` after they are set would leave them
    // dangling.
    std::vector<png_bytep> rows;
    std::vector<std::uint32_t> palette;
    PngFault fault = PngFault::None;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t size) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // Comparing with the bytes that remain avoids the overflow that `at + size` could have.
    // png_error does not return, so the copy runs only when the data is there.
    if (size > state->bytes.size() - state->at) {
        png_error(png, "file cut short");
    }
    std::memcpy(out, state->bytes.data() + state->at, size);
    state->at += size;
}

// Reads the header and, when the picture is one this program takes, the
// whole image (every pass of an interlaced one) as rows of raw samples:
// indices and grey levels of under 8 bits unpacked to a byte each,
// 16-bit samples as two bytes, high byte first.
void DecodeWithLibpng(png_structp png, png_infop info, ReadState& state) {
    // Reached a second time, with a value of 1, when libpng fails. `state` lives in the caller's
    // frame, so what was stored in it after the setjmp is still well defined, which would not hold
    // for changed local variables.
    if (setjmp(png_jmpbuf(png))) {
        if (state.fault == PngFault::None) {
            state.fault = PngFault::Invalid;
        }
        return;
    }
    png_set_read_fn(png, &state, ReadFromMemory);
    png_read_info(png, info);
    state.width = png_get_image_width(png, info);
    state.height = png_get_image_height(png, info);
    state.bitDepth = png_get_bit_depth(png, info);
    state.colourType = png_get_color_type(png, info);
    // Checked before any image memory is requested. With at most 4 bytes per pixel, the largest
    // image accepted takes 4096 * 4096 * 4 bytes, or 64 MiB.
    if (state.width > static_cast<png_uint_32>(kMaxPictureSide) ||
        state.height > static_cast<png_uint_32>(kMaxPictureSide)) {
        state.fault = PngFault::TooLarge;
        return;
    }
    // Picks out RGB and RGBA with 16-bit samples. Grey pictures of 16 bits pass, since the colour
    // bit is not set for them.
    if ((state.colourType & PNG_COLOR_MASK_COLOR) && !(state.colourType & PNG_COLOR_MASK_PALETTE) &&
        state.bitDepth != 8) {
        state.fault = PngFault::Unsupported;
        return;
    }
    png_colorp entries = nullptr;
    int entryCount = 0;
    // The entries belong to libpng and vanish with its structures, so they are copied. A
    // true-colour file may carry a palette as well; FillPicture ignores it.
    if (png_get_PLTE(png, info, &entries, &entryCount) != 0) {
        state.palette.resize(static_cast<std::size_t>(entryCount));
        for (int i = 0; i < entryCount; ++i) {
            state.palette[static_cast<std::size_t>(i)] = (std::uint32_t{entries[i].red} << 16) |
                                                         (std::uint32_t{entries[i].green} << 8) |
                                                         entries[i].blue;
        }
    }
    // Unpacking spreads the samples but does not scale them: a 4-bit grey 5 stays 5. `bitDepth`
    // was read earlier and keeps the file's value, which is needed to interpret such a level
    // later.
    if (state.bitDepth < 8) {
        png_set_packing(png);
    }
    png_set_interlace_handling(png);
    // Applies the transformations requested above, so both must be set before it, and the row size
    // must be asked for after it: a row of 8 one-bit pixels grows from 1 byte to 8.
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    state.image.assign(rowBytes * state.height, 0);
    state.rows.resize(state.height);
    for (png_uint_32 y = 0; y < state.height; ++y) {
        state.rows[y] = state.image.data() + rowBytes * y;
    }
    png_read_image(png, state.rows.data());
    // Reads on to the end of the file's chunks. An error here still makes the picture invalid,
    // although its pixels are already decoded.
    png_read_end(png, nullptr);
}

// Running out of memory sets both flags, because the error it raises ends in the setjmp branch
// that sets `failed`. `outOfMemory` must therefore be tested first.
struct WriteState {
    std::vector<std::uint8_t> out;
    std::vector<png_color> palette;
    std::vector<png_const_bytep> rows;
    bool failed = false;
    bool outOfMemory = false;
};

// An allocation failure must not unwind through libpng's frames: it is
// turned into libpng's error here and thrown again once libpng's work
// has been cleaned up.
void WriteToMemory(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    try {
        state->out.insert(state->out.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        state->outOfMemory = true;
    }
    // The error is raised after the catch block has ended, since a long jump out of the block
    // would skip the end of the exception's handling.
    if (state->outOfMemory) {
        png_error(png, "out of memory");
    }
}

// Passed because a null flush function makes libpng use its own, which would treat the WriteState
// pointer as a FILE.
void FlushNothing(png_structp) {}

void EncodeWithLibpng(png_structp png, png_infop info, WriteState& state, int width, int height) {
    // `out` may hold the beginning of a file at this point; the flag tells EncodePng not to return
    // it.
    if (setjmp(png_jmpbuf(png))) {
        state.failed = true;
        return;
    }
    png_set_write_fn(png, &state, WriteToMemory, FlushNothing);
    // At 8 bits per index a PNG row has the same layout as the caller's pixels, one byte each, so
    // the row pointers can refer to them directly.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, state.palette.data(), static_cast<int>(state.palette.size()));
    png_write_info(png, info);
    // The cast satisfies libpng's parameter type; the rows are only read.
    png_write_image(png, const_cast<png_bytepp>(state.rows.data()));
    png_write_end(png, info);
}

// PNG stores 16-bit samples high byte first: the bytes 0x12 0x34 give 0x1234.
std::uint32_t Sample16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

// The picture of decoded rows.
void FillPicture(const ReadState& state, Picture& picture) {
    // Runs after the libpng structures are gone and needs only `state`, whose row pointers refer
    // to its own image buffer.
    picture = Picture{};
    picture.width = static_cast<int>(state.width);
    picture.height = static_cast<int>(state.height);
    picture.bits = state.bitDepth;
    const std::size_t count = picture.pixelCount();
    const int type = state.colourType;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        picture.kind = Picture::Kind::Indexed;
        picture.palette = state.palette;
        picture.indices.resize(count);
        for (std::size_t y = 0; y < state.height; ++y) {
            std::copy_n(state.rows[y], state.width, picture.indices.begin() + y * state.width);
        }
        return;
    }
    const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
    // Gives 1 for grey, 2 for grey with alpha, 3 for RGB and 4 for RGBA. Alpha counts for the step
    // between pixels but its value is neither stored nor blended.
    const int channels = (colour ? 3 : 1) + ((type & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
    const int sampleBytes = state.bitDepth == 16 ? 2 : 1;
    picture.kind = colour ? Picture::Kind::Colour : Picture::Kind::Grey;
    picture.levels.resize(count);
    for (std::size_t y = 0; y < state.height; ++y) {
        const std::uint8_t* row = state.rows[y];
        for (std::size_t x = 0; x < state.width; ++x) {
            // In a 16-bit grey picture with alpha, pixel 3 starts at byte 3 * 2 * 2 = 12.
            const std::uint8_t* p = row + x * channels * sampleBytes;
            std::uint32_t value = 0;
            if (colour) {
                // One byte per channel is certain here, because DecodeWithLibpng turns away colour
                // samples of any other depth.
                value = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            } else {
                value = sampleBytes == 2 ? Sample16(p) : p[0];
            }
            picture.levels[y * state.width + x] = value;
        }
    }
}

const char* ColourTypeName(int type) {
    switch (type) {
    case PNG_COLOR_TYPE_RGB:
        return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return "RGBA";
    default:
        return "colour";
    }
}

#endif

constexpr const char* kNotAPng = "PNG file";

#if defined(KELVARIN_HAVE_PNG)
// Whether every chunk up to IEND lies within the file. libpng allocates
// room for a chunk from the length it claims before reading it, so a few
// bytes claiming a chunk of gigabytes would otherwise take that memory.
bool ChunksFitTheFile(std::span<const std::uint8_t> bytes) {
    // Starts after the 8-byte signature. The caller must have checked that those bytes exist, or
    // the subtraction in the loop condition would wrap.
    std::size_t at = 8;
    // 12 bytes are the least a chunk takes: length, type and checksum of 4 bytes each.
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 |
                                     std::uint32_t(bytes[at + 1]) << 16 |
                                     std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids
        // adding an untested length to `at`.
        if (length > bytes.size() - at - 12) {
            return false;
        }
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) {
            return true;
        }
        // An IHDR chunk with 13 bytes of data moves `at` from 8 to 33. Running out of bytes before
        // IEND gives false.
        at += 12 + std::size_t(length);
    }
    return false;
}
#endif

// On 64-bit systems this keeps the low 32 bits, which is enough for its use in log entries but
// cannot be turned back into a pointer.
std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

bool IsPngFileName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("\\/");
    // A dot before the last separator belongs to a directory name, so "a.png/b" has no extension.
    if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
        return false;
    }
    const std::string_view extension = path.substr(dot + 1);
    if (extension.size() != 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the unsigned char.
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i]))) != "png"[i]) {
            return false;
        }
    }
    return true;
}

#if defined(KELVARIN_HAVE_PNG)

std::optional<std::vector<std::uint8_t>> EncodePng(std::span<const std::uint8_t> pixels, int width,
                                                   int height, PaletteEntries palette) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    WriteState state;
    // Turns blue, green, red, 0 into libpng's red, green, blue. An incomplete last entry is
    // ignored, and entries past 256 are left out because a PNG palette cannot hold them.
    for (std::size_t i = 0; i + 3 < palette.size() && state.palette.size() < 256; i += 4) {
        state.palette.push_back(png_color{palette[i + 2], palette[i + 1], palette[i]});
    }
    state.rows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The pixels are not copied, so they must stay alive until EncodeWithLibpng returns.
        state.rows[static_cast<std::size_t>(y)] =
            pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (!png) {
        return std::nullopt;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    EncodeWithLibpng(png, info, state, width, height);
    // Success and failure both pass through here, and the throw below comes after it, so the
    // structures are released in each case.
    png_destroy_write_struct(&png, &info);
    if (state.outOfMemory) {
        throw std::bad_alloc();
    }
    if (state.failed) {
        return std::nullopt;
    }
    return std::move(state.out);
}

PngFault DecodePng(std::span<const std::uint8_t> bytes, Picture& picture, std::string& what,
                   PngChecksums checksums) {
    // Cleared first, so that a failed decoding leaves an empty picture rather than an earlier one.
    picture = Picture{};
    // The order matters: the signature test and ChunksFitTheFile both need the 8 bytes that the
    // first test establishes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0 || !ChunksFitTheFile(bytes)) {
        return PngFault::Invalid;
    }
    ReadState state;
    state.bytes = bytes;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (!png) {
        return PngFault::Invalid;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngFault::Invalid;
    }
    // Limits how many ancillary chunks, such as texts, libpng keeps in memory. ChunksFitTheFile
    // bounds the size of a chunk but not their number.
    png_set_chunk_cache_max(png, 1000);
    if (checksums == PngChecksums::Ignore) {
        // Accepts wrong checksums silently in critical and ancillary chunks alike. It has to be
        // set before decoding starts.
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        // The compressed data carries a checksum of its own besides those of the chunks, and
        // libpng versions that lack this option do not define the name.
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
    DecodeWithLibpng(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    switch (state.fault) {
    case PngFault::None:
        FillPicture(state, picture);
        break;
    case PngFault::TooLarge:
        what = FormatText("%u x %u pixel png (4096 x 4096 at most)",
                          static_cast<unsigned>(state.width), static_cast<unsigned>(state.height));
        break;
    case PngFault::Unsupported:
        what = FormatText("%d-bit %s png", state.bitDepth, ColourTypeName(state.colourType));
        break;
    // `what` is left unchanged for invalid data; ReadPngFile supplies its own text for that case.
    case PngFault::Invalid:
        break;
    }
    return state.fault;
}

#else

// Windows builds have no libpng: PNG pictures are refused with a clear
// message (see WritePngFile and ReadPngFile).
std::optional<std::vector<std::uint8_t>> EncodePng(std::span<const std::uint8_t>, int, int,
                                                   PaletteEntries) {
    return std::nullopt;
}

PngFault DecodePng(std::span<const std::uint8_t>, Picture& picture, std::string& what,
                   PngChecksums) {
    picture = Picture{};
    what = kNoPngInThisBuild;
    return PngFault::Unsupported;
}

#endif

namespace {

Diagnostic UnsupportedPng(const std::string& what) {
    return Diagnostic::of(KVERR_UNSUPPORTED, "filename", {what});
}

// A null `file` leaves the file field empty instead of building a string from a null pointer.
Diagnostic FileFault(MessageId code, const char* file, const std::string& data0 = "") {
    return Diagnostic::of(code, file ? std::optional<std::string>(file) : std::nullopt, {data0});
}

} // namespace

Status WritePngFile(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                    PaletteEntries palette) {
#if !defined(KELVARIN_HAVE_PNG)
    return UnsupportedPng(kNoPngInThisBuild);
#endif
    // The sign tests come first, so the conversions to size_t never see a negative side.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pixels.size()) {
        return UnsupportedPng(FormatText("%d x %d pixel png", width, height));
    }
    const std::size_t colours = palette.size() / 4;
    const auto image = pixels.first(static_cast<std::size_t>(width) * height);
    // Pixels beyond width * height are not looked at. A 64-byte palette has 16 colours, so a pixel
    // of 15 passes and one of 16 is refused.
    if (std::any_of(image.begin(), image.end(), [&](std::uint8_t v) { return v >= colours; })) {
        return UnsupportedPng(FormatText("colour above %zu in a png", colours - 1));
    }
    const auto bytes = EncodePng(image, width, height, palette);
    // A null name, a failed encoding and a failed write all give the same error. The test of
    // `bytes` must stay ahead of its use.
    if (!file || !bytes || !platform::WriteFileAtomically(file, *bytes)) {
        return FileFault(KVERR_FILE_NOCREATE, file);
    }
    return {};
}

Result<Picture> ReadPngFile(const char* file) {
    // The length is asked for before reading, so an oversized file is refused without being
    // loaded.
    const std::optional<std::int64_t> length = file ? platform::FileLength(file) : std::nullopt;
    if (!length) {
        return FileFault(KVERR_FILE_NOREAD, file);
    }
    if (*length > kMaxPngFileBytes) {
        return UnsupportedPng("png file of more than 256 MiB");
    }
    const std::optional<platform::Bytes> bytes = platform::ReadWholeFile(file);
    if (!bytes) {
        return FileFault(KVERR_FILE_NOREAD, file);
    }
    Picture picture;
    std::string what;
    switch (DecodePng(*bytes, picture, what)) {
    case PngFault::None:
        break;
    case PngFault::Invalid:
        return FileFault(KVERR_FILE_INVALID, file, kNotAPng);
    case PngFault::TooLarge:
    case PngFault::Unsupported:
        return UnsupportedPng(what);
    }
    LogDetailDecimal("width", picture.width);
    LogDetailDecimal("height", picture.height);
    LogDetailDecimal("bits", picture.bits);
    return picture;
}

Status WritePng(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                int depth) {
    LogEntry("Kelvarin_WritePNG",
             {file, messages::LogArg::Hex(AddressOf(pixels.data())), width, height, depth});
    std::size_t count = 0;
    if (width > 0 && height > 0) {
        // Clamped to the buffer so that first() below stays in range; a buffer that is too short
        // is refused later by WritePngFile.
        count = std::min(pixels.size(), static_cast<std::size_t>(width) * height);
    }
    const auto image = pixels.first(count);
    const int highest = image.empty() ? 0 : *std::max_element(image.begin(), image.end());
    LogDetailDecimal("highest_palette_index", highest);
    // Passes the full `pixels` and not the clamped `image`, so that WritePngFile checks the size
    // the caller really gave.
    return WritePngFile(file, pixels, width, height, PaletteForPicture(highest, depth));
}

// `into` is only logged by address; the picture comes back as the result.
Result<Picture> LoadPng(const char* file, const Picture& into) {
    LogEntry("Kelvarin_LoadPNG", {file, messages::LogArg::Hex(AddressOf(&into))});
    return ReadPngFile(file);
}

} // namespace graphics

int Kelvarin_WritePNG(const char* file, std::span<const std::uint8_t> pixels, int width, int height,
                      int depth) {
    const Status written = graphics::WritePng(file, pixels, width, height, depth);
    return written ? 1 : Report(written.diagnostic());
}

int Kelvarin_LoadPNG(const char* file, graphics::Picture& picture) {
    Result<graphics::Picture> read = graphics::LoadPng(file, picture);
    if (!read) {
        return Report(read.diagnostic());
    }
    // Assigned on success alone, so a failed load leaves the caller's picture as it was.
    picture = std::move(read).value();
    return 1;
}
