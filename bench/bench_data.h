// Generated inputs for the benchmarks and the command timings: images of
// pseudo-random bytes, a script of many strings with repeats and tails,
// the ASCII character table that encodes it, and 65816 code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_data {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMiB = 1024 * 1024;

// A small fast generator, so that every run sees the same inputs.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A value in 0..n-1.
    std::uint32_t below(std::uint32_t n) { return std::uint32_t(next() % n); }

  private:
    std::uint64_t state_;
};

// `size` pseudo-random bytes: no pointer table and no text in them.
inline Bytes RandomImage(std::size_t size, std::uint64_t seed) {
    Random rng(seed);
    Bytes image(size);
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t v = rng.next();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            image[i + k] = std::uint8_t(v >> (8 * k));
        }
    }
    return image;
}

// A copy of `image` with `runs` short runs of changed bytes scattered
// over it.
inline Bytes ScatteredChanges(const Bytes& image, std::size_t runs, std::uint64_t seed) {
    Random rng(seed);
    Bytes changed = image;
    for (std::size_t r = 0; r < runs && !changed.empty(); ++r) {
        std::size_t at = rng.below(std::uint32_t(changed.size()));
        std::size_t length = 1 + rng.below(24);
        for (std::size_t k = 0; k < length && at + k < changed.size(); ++k) {
            changed[at + k] = std::uint8_t(~changed[at + k]);
        }
    }
    return changed;
}

// The character table of the generated scripts: printable ASCII as
// itself (without the double quote, the semicolon and the underscore,
// which script lines give other meanings), 00 the terminal, 01 the line
// break.
inline std::string TableFile() {
    std::string table = "[00] terminal\r\n[01] newline\r\n";
    for (int c = 0x20; c < 0x7F; ++c) {
        if (c == '"' || c == ';' || c == '_' || c == '[') {
            continue;
        }
        char line[32];
        std::snprintf(line, sizeof line, "[%02X] \"%c\"\r\n", c, c);
        table += line;
    }
    return table;
}

// The encoded bytes of a text in that table, terminal included.
inline Bytes Encode(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0x00);
    return bytes;
}

// Texts of a game script: sentences of words, about `totalBytes` of
// encoded text in `count` strings. Every fifth string repeats an earlier
// one and every tenth is the tail of an earlier one, as names, answers and
// menu items recur in a game's text. `vocabulary` (at most 58) words are
// drawn from.
inline std::vector<std::string> ScriptTexts(std::size_t count, std::size_t totalBytes,
                                            std::uint64_t seed, std::uint32_t vocabulary = 58) {
    static const char* const kWords[] = {
        "the",    "king",   "sword",  "village", "north", "cave",  "dragon", "gold",   "potion",
        "you",    "must",   "find",   "a",       "key",   "door",  "is",     "locked", "inn",
        "rest",   "night",  "castle", "guard",   "open",  "gate",  "thank",  "hero",   "journey",
        "begins", "beware", "forest", "dark",    "light", "ship",  "sail",   "east",   "west",
        "shop",   "buy",    "sell",   "coins",   "magic", "spell", "healer", "temple", "old",
        "man",    "says",   "wait",   "storm",   "tower", "climb", "stairs", "ring",   "crown",
        "lost",   "found",  "river",  "bridge"};
    const std::uint32_t kWordCount =
        std::min<std::uint32_t>(vocabulary, std::uint32_t(sizeof kWords / sizeof kWords[0]));
    Random rng(seed);
    const std::size_t average = totalBytes / count;
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        if (n >= 10 && n % 5 == 0) {
            texts.push_back(texts[rng.below(std::uint32_t(n))]);
            continue;
        }
        if (n >= 10 && n % 10 == 3) {
            const std::string& earlier = texts[rng.below(std::uint32_t(n))];
            texts.push_back(earlier.substr(rng.below(std::uint32_t(earlier.size()))));
            if (texts.back().empty()) {
                texts.back() = earlier;
            }
            continue;
        }
        std::string s;
        const std::size_t length = average / 2 + rng.below(std::uint32_t(average));
        while (s.size() < length) {
            std::string word = kWords[rng.below(kWordCount)];
            if (s.empty()) {
                word[0] = char(word[0] - 'a' + 'A');
            } else {
                s += ' ';
            }
            s += word;
        }
        s += rng.below(4) == 0 ? "?" : ".";
        texts.push_back(s);
    }
    return texts;
}

// An insertion script for `texts`: one unsplit table of 3-byte entries at
// `table`, the text at `textAddress`.
inline std::string InsertionScript(const std::vector<std::string>& texts, std::uint32_t table,
                                   std::uint32_t textAddress) {
    char header[160];
    std::snprintf(header, sizeof header,
                  "load \"table.txt\"\r\npointertable %Xh\r\npointersize 3\r\ntextaddress %Xh\r\n",
                  table, textAddress);
    std::string script = header;
    for (std::size_t n = 0; n < texts.size(); ++n) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "[%04zX]\r\n", n);
        script += marker;
        script += texts[n];
        script += "\r\n";
    }
    return script;
}

// 65816 code of `routines` routines of 32 bytes from `offset` on: each
// loads and stores, branches over two bytes, calls the next routine with
// a long call and returns; so a walk that follows calls reaches them all.
// Addresses are image offsets (mapping base 0).
inline void PutCode(Bytes& image, std::size_t offset, std::size_t routines) {
    for (std::size_t r = 0; r < routines; ++r) {
        std::size_t at = offset + 32 * r;
        std::uint32_t next = std::uint32_t(at + 32);
        // clang-format off
        const std::uint8_t routine[32] = {
            0xE2, 0x30,                   // sep #$30: 8-bit A, X and Y
            0xA9, 0x01,                   // lda #$01
            0x8D, 0x00, 0x21,             // sta $2100
            0xAD, 0x10, 0x42,             // lda $4210
            0xD0, 0x02,                   // bne +2
            0xEA, 0xEA,                   // nop nop
            0x22, std::uint8_t(next), std::uint8_t(next >> 8), std::uint8_t(next >> 16), // jsl
            0xA2, 0x00,                   // ldx #$00
            0xE8,                         // inx
            0xE0, 0x10,                   // cpx #$10
            0xD0, 0xFB,                   // bne -5 (to inx)
            0xC2, 0x20,                   // rep #$20
            0xE2, 0x20,                   // sep #$20
            0xEA, 0xEA,                   // nop nop
            0x6B,                         // rtl
        };
        // clang-format on
        for (std::size_t k = 0; k < 32 && at + k < image.size(); ++k) {
            image[at + k] = routine[k];
        }
    }
}

// A LoROM image whose every byte is straight-line 65816 code with 16-bit
// registers (loads, stores, immediates, register steps: no branch, call
// or width change), behind a valid internal header at 7FC0h: listed from
// image offset 8000h, the rest of the image is one run.
inline Bytes StraightLoRomCode(std::size_t size, std::uint32_t seed) {
    Bytes image(size, 0xEA);
    std::uint32_t state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return std::uint8_t(state >> 16);
    };
    // Opcodes and their operand sizes with 16-bit registers.
    static constexpr std::uint8_t kOps[][2] = {
        {0xEA, 0}, {0xE8, 0}, {0x18, 0}, {0x38, 0}, {0xAD, 2}, {0x8D, 2}, {0xA5, 1},
        {0x85, 1}, {0xA2, 2}, {0xA9, 2}, {0xBD, 2}, {0x9D, 2}, {0xAF, 3}, {0xB7, 1}};
    std::size_t at = 0;
    while (at + 4 < size) {
        const auto& op = kOps[next() % (sizeof kOps / sizeof kOps[0])];
        image[at++] = op[0];
        for (int k = 0; k < op[1]; ++k) {
            image[at++] = next();
        }
    }
    const std::size_t header = 0x7FC0;
    const char title[] = "BENCH LOROM CODE     ";
    std::copy(title, title + 21, image.begin() + std::ptrdiff_t(header));
    image[header + 0x15] = 0x20; // LoROM
    image[header + 0x16] = 0x00;
    image[header + 0x17] = 0x0C;
    image[header + 0x18] = 0x00;
    image[header + 0x19] = 0x01;
    image[header + 0x1A] = 0x33;
    image[header + 0x1B] = 0x00;
    image[header + 0x1C] = 0xFF; // checksum complement and checksum
    image[header + 0x1D] = 0xFF;
    image[header + 0x1E] = 0x00;
    image[header + 0x1F] = 0x00;
    image[header + 0x3C] = 0x00; // reset vector 8000h
    image[header + 0x3D] = 0x80;
    return image;
}

// `image` behind the 512-byte copier header that images named .smc carry.
inline Bytes WithCopierHeader(const Bytes& image) {
    Bytes file(512 + image.size(), 0);
    std::copy(image.begin(), image.end(), file.begin() + 512);
    return file;
}

} // namespace bench_data
