/*
 * Computes MD5 and SHA-1 digests of a byte span held in memory and turns digests into hexadecimal
 * text. Both functions hand ForEachBlock a lambda that mixes one 64-byte block into the local
 * state `h`, so blocks must arrive in message order, the padded tail last. The two differ in byte
 * order throughout: MD5 reads words, stores the length and writes its result little-endian, SHA-1
 * big-endian. No state outlives a call.
 */
#include "ips/digests.h"

#include <bit>
#include <cstddef>

namespace digests {

namespace {

// Both digests take the message in 64-byte blocks, padded with a 1 bit,
// zeros and the message's length in bits in the last 8 bytes (MD5 little-
// endian, SHA-1 big-endian).
template <class Block>
void ForEachBlock(std::span<const std::uint8_t> bytes, bool bigEndianLength, const Block& block) {
    // Whole blocks are passed straight from the input; only the remaining 0 to 63 bytes are
    // copied, into `tail`. An empty message has no whole block but still yields one tail block,
    // made of padding alone.
    const std::size_t whole = bytes.size() / 64;
    for (std::size_t k = 0; k < whole; ++k) {
        block(bytes.data() + 64 * k);
    }
    std::uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - 64 * whole;
    for (std::size_t i = 0; i < rest; ++i) {
        tail[i] = bytes[64 * whole + i];
    }
    tail[rest] = 0x80;
    // The tail needs room for the rest, the 0x80 byte and the 8 length bytes. A rest of 55 gives
    // exactly 64 and fits one block; a rest of 56 would need 65, so the padding runs on into a
    // second block.
    const std::size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        // Byte i of the length counts from the least significant. In a 64-byte tail the lowest
        // byte goes to index 63 for SHA-1 and to index 56 for MD5, so a 3-byte message stores its
        // 24 bits there.
        const std::size_t at = bigEndianLength ? tailSize - 1 - i : tailSize - 8 + i;
        tail[at] = std::uint8_t(bits >> (8 * i));
    }
    block(tail);
    if (tailSize == 128) {
        block(tail + 64);
    }
}

// One constant for each of the 64 steps, used in step order. A change to any entry changes the
// digests.
constexpr std::uint32_t kMd5Table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// The row is the round, i / 16, and the column is i % 4: step 17 rotates left by 9.
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

Md5 ComputeMd5(std::span<const std::uint8_t> bytes) {
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    ForEachBlock(bytes, false, [&](const std::uint8_t* block) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            // Each byte is widened to 32 bits unsigned before the shift; as a plain int, a byte of
            // 0x80 or more shifted by 24 would not fit.
            m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
                   std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            int g = 0;
            // `g` picks the message word, and within each round of 16 steps every word is used
            // once in a different order: step 16 takes word 1, step 17 word 6.
            switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
            }
            const std::uint32_t next = d;
            d = c;
            c = b;
            b = b + std::rotl(a + f + kMd5Table[i] + m[g], kMd5Shifts[i / 16][i % 4]);
            a = next;
        }
        // The block's result is added to the state it started from, wrapping at 32 bits, and the
        // next block begins with that sum.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    });
    Md5 digest{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Lowest byte of each word first: a word 0x67452301 is written as 01 23 45 67.
        digest[i] = std::uint8_t(h[i / 4] >> (8 * (i % 4)));
    }
    return digest;
}

Sha1 ComputeSha1(std::span<const std::uint8_t> bytes) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    ForEachBlock(bytes, true, [&](const std::uint8_t* block) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
                   std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
        }
        for (int i = 16; i < 80; ++i) {
            // Stretches the 16 words of the block to 80, each from earlier ones, so this loop has
            // to run upwards.
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    });
    Sha1 digest{};
    for (std::size_t i = 0; i < 20; ++i) {
        // Highest byte of each word first, the reverse of MD5: the shifts run 24, 16, 8, 0.
        digest[i] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
}

std::string ToHex(std::span<const std::uint8_t> digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
        // High half first and always two digits, so 0x0A gives "0a" and a SHA-1 digest gives 40
        // characters.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

} // namespace digests
