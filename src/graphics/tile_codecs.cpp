#include "graphics/tile_codecs.h"

#include <cassert>

namespace graphics {

namespace {

// bit(b, x): the pixel-x bit of a row byte, most significant bit first.
int Bit(std::uint8_t b, int x) {
    return (b >> (7 - x)) & 1;
}

void SetBit(std::uint8_t& b, int x, int value) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> x);
    b = static_cast<std::uint8_t>(value ? (b | mask) : (b & ~mask));
}

} // namespace

int TileSize(TileFormat format) {
    switch (format) {
    case TileFormat::Planar2:
    case TileFormat::Interleaved2:
    case TileFormat::Interleaved2Swapped:
    case TileFormat::Packed2Words:
        return 16;
    case TileFormat::Interleaved4:
    case TileFormat::Packed4:
        return 32;
    case TileFormat::Mono1:
        return 8;
    case TileFormat::Interleaved8:
    case TileFormat::Linear8:
        return 64;
    case TileFormat::None:
        break;
    }
    return 0;
}

int ColourDepth(TileFormat format) {
    switch (format) {
    case TileFormat::Mono1:
        return 1;
    case TileFormat::Interleaved4:
    case TileFormat::Packed4:
        return 4;
    case TileFormat::Planar2:
    case TileFormat::Interleaved2:
    case TileFormat::Interleaved2Swapped:
    case TileFormat::Packed2Words:
        return 2;
    case TileFormat::Interleaved8:
    case TileFormat::Linear8:
        return 8;
    case TileFormat::None:
        break;
    }
    return 0;
}

bool IsTileFormat(TileFormat format) {
    return TileSize(format) != 0;
}

int DecodeTilePixel(std::span<const std::uint8_t> t, int x, int y, TileFormat format) {
    assert(x >= 0 && x < 8 && y >= 0 && y < 8);
    assert(t.size() >= static_cast<std::size_t>(TileSize(format)));
    switch (format) {
    case TileFormat::Planar2:
        return 2 * Bit(t[y], x) + Bit(t[y + 8], x);
    case TileFormat::Interleaved2:
        return Bit(t[2 * y], x) + 2 * Bit(t[2 * y + 1], x);
    case TileFormat::Interleaved4:
        return Bit(t[2 * y], x) + 2 * Bit(t[2 * y + 1], x) + 4 * Bit(t[2 * y + 16], x) +
               8 * Bit(t[2 * y + 17], x);
    case TileFormat::Mono1:
        return Bit(t[y], x);
    case TileFormat::Interleaved2Swapped: {
        const int p0 = Bit(t[2 * y], x);
        const int p1 = Bit(t[2 * y + 1], x);
        return (2 * p1) ^ (3 * p0);
    }
    case TileFormat::Packed4: {
        const std::uint8_t b = t[4 * y + x / 2];
        return (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
    }
    case TileFormat::Packed2Words: {
        const unsigned w = t[2 * y] + 256u * t[2 * y + 1];
        return static_cast<int>((w >> (14 - 2 * x)) & 3u);
    }
    case TileFormat::Interleaved8: {
        int v = 0;
        for (int pair = 0; pair < 4; ++pair) {
            v |= Bit(t[16 * pair + 2 * y], x) << (2 * pair);
            v |= Bit(t[16 * pair + 2 * y + 1], x) << (2 * pair + 1);
        }
        return v;
    }
    case TileFormat::Linear8:
        return t[8 * y + x];
    case TileFormat::None:
        break;
    }
    return 0;
}

void EncodeTilePixel(std::span<std::uint8_t> t, int x, int y, TileFormat format, int v) {
    assert(x >= 0 && x < 8 && y >= 0 && y < 8);
    assert(t.size() >= static_cast<std::size_t>(TileSize(format)));
    v &= (1 << ColourDepth(format)) - 1;
    const int b0 = v & 1;
    const int b1 = (v >> 1) & 1;
    switch (format) {
    case TileFormat::Planar2:
        SetBit(t[y], x, b1);
        SetBit(t[y + 8], x, b0);
        break;
    case TileFormat::Interleaved2:
        SetBit(t[2 * y], x, b0);
        SetBit(t[2 * y + 1], x, b1);
        break;
    case TileFormat::Interleaved4:
        SetBit(t[2 * y], x, b0);
        SetBit(t[2 * y + 1], x, b1);
        SetBit(t[2 * y + 16], x, (v >> 2) & 1);
        SetBit(t[2 * y + 17], x, (v >> 3) & 1);
        break;
    case TileFormat::Mono1:
        SetBit(t[y], x, b0);
        break;
    case TileFormat::Interleaved2Swapped:
        SetBit(t[2 * y], x, b0);
        SetBit(t[2 * y + 1], x, b1 ^ b0);
        break;
    case TileFormat::Packed4: {
        std::uint8_t& b = t[4 * y + x / 2];
        b = static_cast<std::uint8_t>((x % 2 == 0) ? ((b & 0x0F) | (v << 4)) : ((b & 0xF0) | v));
        break;
    }
    case TileFormat::Packed2Words: {
        unsigned w = t[2 * y] + 256u * t[2 * y + 1];
        const int shift = 14 - 2 * x;
        w = (w & ~(3u << shift)) | (static_cast<unsigned>(v) << shift);
        t[2 * y] = static_cast<std::uint8_t>(w & 0xFF);
        t[2 * y + 1] = static_cast<std::uint8_t>(w >> 8);
        break;
    }
    case TileFormat::Interleaved8:
        for (int pair = 0; pair < 4; ++pair) {
            SetBit(t[16 * pair + 2 * y], x, (v >> (2 * pair)) & 1);
            SetBit(t[16 * pair + 2 * y + 1], x, (v >> (2 * pair + 1)) & 1);
        }
        break;
    case TileFormat::Linear8:
        t[8 * y + x] = static_cast<std::uint8_t>(v);
        break;
    case TileFormat::None:
        break;
    }
}

} // namespace graphics
