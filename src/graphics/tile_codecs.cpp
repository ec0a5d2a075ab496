/*
 * Converts single pixels between tile bytes and colour numbers, with one pair of small functions
 * for each bit layout. The public functions find the layout's row by its code and call through the
 * function pointers in it. The checks on coordinates and size and the cut of a colour to the
 * layout's depth happen there, once, so the layout functions do none of this themselves and must
 * be reached through that path. Encoding changes a pixel in place, so the tile's old bytes must be
 * present first.
 */
#include "graphics/tile_codecs.h"

#include <array>
#include <cassert>
#include <cstddef>

namespace graphics {

namespace {

// bit(b, x): the pixel-x bit of a row byte, most significant bit first.
int Bit(std::uint8_t b, int x) {
    return (b >> (7 - x)) & 1;
}

// Any nonzero value sets the bit and zero clears it; the other seven bits stay. For x = 2 the mask
// is 0x20.
void SetBit(std::uint8_t& b, int x, int value) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> x);
    b = static_cast<std::uint8_t>(value ? (b | mask) : (b & ~mask));
}

// One bit layout each: its code, bytes per tile, bits per pixel, and the
// two directions of one pixel. Adding a layout is a row and its two
// functions (and a format name in tile_formats.cpp).
struct TileLayout {
    TileFormat format;
    int size;
    int depth;
    int (*decode)(std::span<const std::uint8_t> t, int x, int y);
    void (*encode)(std::span<std::uint8_t> t, int x, int y, int v);
};

int DecodePlanar2(std::span<const std::uint8_t> t, int x, int y) {
    return 2 * Bit(t[y], x) + Bit(t[y + 8], x);
}
void EncodePlanar2(std::span<std::uint8_t> t, int x, int y, int v) {
    SetBit(t[y], x, (v >> 1) & 1);
    SetBit(t[y + 8], x, v & 1);
}

int DecodeInterleaved2(std::span<const std::uint8_t> t, int x, int y) {
    return Bit(t[2 * y], x) + 2 * Bit(t[2 * y + 1], x);
}
void EncodeInterleaved2(std::span<std::uint8_t> t, int x, int y, int v) {
    SetBit(t[2 * y], x, v & 1);
    SetBit(t[2 * y + 1], x, (v >> 1) & 1);
}

int DecodeInterleaved4(std::span<const std::uint8_t> t, int x, int y) {
    // The second pair of planes repeats the arrangement of the first 16 bytes further on: row 3
    // uses bytes 6, 7, 22 and 23.
    return Bit(t[2 * y], x) + 2 * Bit(t[2 * y + 1], x) + 4 * Bit(t[2 * y + 16], x) +
           8 * Bit(t[2 * y + 17], x);
}
void EncodeInterleaved4(std::span<std::uint8_t> t, int x, int y, int v) {
    SetBit(t[2 * y], x, v & 1);
    SetBit(t[2 * y + 1], x, (v >> 1) & 1);
    SetBit(t[2 * y + 16], x, (v >> 2) & 1);
    SetBit(t[2 * y + 17], x, (v >> 3) & 1);
}

int DecodeMono1(std::span<const std::uint8_t> t, int x, int y) {
    return Bit(t[y], x);
}
void EncodeMono1(std::span<std::uint8_t> t, int x, int y, int v) {
    SetBit(t[y], x, v & 1);
}

int DecodeInterleaved2Swapped(std::span<const std::uint8_t> t, int x, int y) {
    const int p0 = Bit(t[2 * y], x);
    const int p1 = Bit(t[2 * y + 1], x);
    // With p0 set the result is 3 when p1 is clear and 2 ^ 3 = 1 when it is set; with p0 clear it
    // is 0 or 2.
    return (2 * p1) ^ (3 * p0);
}
void EncodeInterleaved2Swapped(std::span<std::uint8_t> t, int x, int y, int v) {
    const int b0 = v & 1;
    SetBit(t[2 * y], x, b0);
    // The inverse of the decoding: colour 1 stores both bits, colour 3 only the first, and colour
    // 2 only the second.
    SetBit(t[2 * y + 1], x, ((v >> 1) & 1) ^ b0);
}

int DecodePacked4(std::span<const std::uint8_t> t, int x, int y) {
    const std::uint8_t b = t[4 * y + x / 2];
    return (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
}
void EncodePacked4(std::span<std::uint8_t> t, int x, int y, int v) {
    std::uint8_t& b = t[4 * y + x / 2];
    // The colour is merged without a mask, so it must already be within 0 to 15; a larger one
    // would spill into the neighbouring pixel or be lost.
    b = static_cast<std::uint8_t>((x % 2 == 0) ? ((b & 0x0F) | (v << 4)) : ((b & 0xF0) | v));
}

int DecodePacked2Words(std::span<const std::uint8_t> t, int x, int y) {
    const unsigned w = t[2 * y] + 256u * t[2 * y + 1];
    // Pixel 0 sits in the word's top two bits (shift 14) and pixel 7 in the lowest (shift 0), so
    // the left four pixels come from the row's second byte.
    return static_cast<int>((w >> (14 - 2 * x)) & 3u);
}
void EncodePacked2Words(std::span<std::uint8_t> t, int x, int y, int v) {
    unsigned w = t[2 * y] + 256u * t[2 * y + 1];
    const int shift = 14 - 2 * x;
    // The old two bits are cleared before the new ones go in; as with the nibbles, the colour must
    // already fit.
    w = (w & ~(3u << shift)) | (static_cast<unsigned>(v) << shift);
    t[2 * y] = static_cast<std::uint8_t>(w & 0xFF);
    t[2 * y + 1] = static_cast<std::uint8_t>(w >> 8);
}

int DecodeInterleaved8(std::span<const std::uint8_t> t, int x, int y) {
    int v = 0;
    for (int pair = 0; pair < 4; ++pair) {
        // Each pair of planes supplies two more bits of the colour, lowest first. The last pair in
        // row 7 reads bytes 62 and 63, the end of the 64-byte tile.
        v |= Bit(t[16 * pair + 2 * y], x) << (2 * pair);
        v |= Bit(t[16 * pair + 2 * y + 1], x) << (2 * pair + 1);
    }
    return v;
}
void EncodeInterleaved8(std::span<std::uint8_t> t, int x, int y, int v) {
    for (int pair = 0; pair < 4; ++pair) {
        SetBit(t[16 * pair + 2 * y], x, (v >> (2 * pair)) & 1);
        SetBit(t[16 * pair + 2 * y + 1], x, (v >> (2 * pair + 1)) & 1);
    }
}

int DecodeLinear8(std::span<const std::uint8_t> t, int x, int y) {
    return t[8 * y + x];
}
void EncodeLinear8(std::span<std::uint8_t> t, int x, int y, int v) {
    t[8 * y + x] = static_cast<std::uint8_t>(v);
}

// The order of rows is free, since lookup goes by the code in each row. The size must not exceed
// kMaxTileBytes, which is all the tile cache holds.
constexpr TileLayout kTileLayouts[] = {
    {TileFormat::Planar2, 16, 2, DecodePlanar2, EncodePlanar2},
    {TileFormat::Interleaved2, 16, 2, DecodeInterleaved2, EncodeInterleaved2},
    {TileFormat::Interleaved4, 32, 4, DecodeInterleaved4, EncodeInterleaved4},
    {TileFormat::Mono1, 8, 1, DecodeMono1, EncodeMono1},
    {TileFormat::Interleaved2Swapped, 16, 2, DecodeInterleaved2Swapped, EncodeInterleaved2Swapped},
    {TileFormat::Packed4, 32, 4, DecodePacked4, EncodePacked4},
    {TileFormat::Packed2Words, 16, 2, DecodePacked2Words, EncodePacked2Words},
    {TileFormat::Interleaved8, 64, 8, DecodeInterleaved8, EncodeInterleaved8},
    {TileFormat::Linear8, 64, 8, DecodeLinear8, EncodeLinear8},
};

// The rows by code: one slot per code, the slots without a layout empty.
constexpr int kCodeSlots = 16;
constexpr std::array<const TileLayout*, kCodeSlots> IndexLayouts() {
    std::array<const TileLayout*, kCodeSlots> slots{};
    for (const TileLayout& layout : kTileLayouts) {
        // Every code must be below kCodeSlots, and this runs at compile time, so a larger one
        // stops the build. Two rows with the same code would leave only the later one reachable.
        slots[static_cast<std::size_t>(layout.format)] = &layout;
    }
    return slots;
}
constexpr std::array<const TileLayout*, kCodeSlots> kLayoutByCode = IndexLayouts();

const TileLayout* LayoutOf(TileFormat format) {
    // A negative code becomes a huge unsigned number, so the single comparison below rejects it
    // too. An unused code within range, such as 2, finds a null slot.
    const auto code = static_cast<std::size_t>(format);
    return code < kLayoutByCode.size() ? kLayoutByCode[code] : nullptr;
}

} // namespace

int TileSize(TileFormat format) {
    const TileLayout* layout = LayoutOf(format);
    return layout ? layout->size : 0;
}

int ColourDepth(TileFormat format) {
    const TileLayout* layout = LayoutOf(format);
    return layout ? layout->depth : 0;
}

bool IsTileFormat(TileFormat format) {
    return LayoutOf(format) != nullptr;
}

int DecodeTilePixel(std::span<const std::uint8_t> t, int x, int y, TileFormat format) {
    assert(x >= 0 && x < 8 && y >= 0 && y < 8);
    const TileLayout* layout = LayoutOf(format);
    if (!layout) {
        // An unknown format gives colour 0, which a caller cannot tell from a real pixel;
        // IsTileFormat makes the difference.
        return 0;
    }
    assert(t.size() >= static_cast<std::size_t>(layout->size));
    return layout->decode(t, x, y);
}

void EncodeTilePixel(std::span<std::uint8_t> t, int x, int y, TileFormat format, int v) {
    assert(x >= 0 && x < 8 && y >= 0 && y < 8);
    const TileLayout* layout = LayoutOf(format);
    if (!layout) {
        return;
    }
    assert(t.size() >= static_cast<std::size_t>(layout->size));
    // At depth 4 the mask is 15, so colour 18 is stored as 2. The packed encoders rely on this
    // cut.
    layout->encode(t, x, y, v & ((1 << layout->depth) - 1));
}

} // namespace graphics
