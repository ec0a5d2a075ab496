// Building BPS and UPS patches by hand in tests, a plain linear BPS
// encoder to compare the real one with, and generated source/target
// pairs shaped like translation work.
#pragma once

#include "ips/patch_codec.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace checksummed_fixtures {

using patchcodec::Bytes;

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A patch body ("BPS1"/"UPS1" through the last action or record) with the
// three CRC32s after it: of `source`, of `target` and of the patch so far.
inline Bytes Seal(Bytes body, const Bytes& source, const Bytes& target) {
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(source));
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(target));
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(body));
    return body;
}

// The start of a BPS patch: magic, sizes, empty metadata.
inline Bytes BpsHead(std::uint64_t sourceSize, std::uint64_t targetSize) {
    Bytes out = Text("BPS1");
    patchcodec::AppendNumber(out, sourceSize);
    patchcodec::AppendNumber(out, targetSize);
    patchcodec::AppendNumber(out, 0);
    return out;
}

// The simplest BPS encoder: SourceRead wherever the target still equals
// the source at the same offset, TargetRead for everything else.
inline Bytes LinearBps(const Bytes& source, const Bytes& target) {
    Bytes out = BpsHead(source.size(), target.size());
    std::size_t i = 0;
    while (i < target.size()) {
        std::size_t j = i;
        while (j < target.size() && j < source.size() && source[j] == target[j]) {
            ++j;
        }
        const bool same = j > i;
        if (!same) {
            while (j < target.size() && (j >= source.size() || source[j] != target[j])) {
                ++j;
            }
        }
        patchcodec::AppendNumber(out, (j - i - 1) << 2 | (same ? 0 : 1));
        if (!same) {
            out.insert(out.end(), target.begin() + std::ptrdiff_t(i),
                       target.begin() + std::ptrdiff_t(j));
        }
        i = j;
    }
    return Seal(out, source, target);
}

// A UPS patch: XOR runs over the longer of the two files.
inline Bytes MakeUps(const Bytes& source, const Bytes& target) {
    Bytes out = Text("UPS1");
    patchcodec::AppendNumber(out, source.size());
    patchcodec::AppendNumber(out, target.size());
    const std::size_t n = std::max(source.size(), target.size());
    auto at = [](const Bytes& b, std::size_t i) { return i < b.size() ? b[i] : std::uint8_t(0); };
    std::size_t last = 0;
    for (std::size_t i = 0; i < n;) {
        if (at(source, i) == at(target, i)) {
            ++i;
            continue;
        }
        patchcodec::AppendNumber(out, i - last);
        while (i < n && at(source, i) != at(target, i)) {
            out.push_back(at(source, i) ^ at(target, i));
            ++i;
        }
        out.push_back(0);
        ++i;
        last = i;
    }
    return Seal(out, source, target);
}

struct Pair {
    std::string name;
    Bytes source;
    Bytes target;
};

// Bytes that look like a cartridge image: code-like noise with runs of
// text and tile data, repeatable from `seed`.
inline Bytes RomLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = std::min<std::size_t>(size - i, 16 + random() % 240);
        switch (random() % 4) {
        case 0: // text: letters and spaces
            for (std::size_t k = 0; k < run; ++k) {
                out[i + k] = std::uint8_t(random() % 5 == 0 ? ' ' : 'a' + random() % 26);
            }
            break;
        case 1: // padding
            std::fill_n(out.begin() + std::ptrdiff_t(i), run, std::uint8_t(0xFF));
            break;
        default: // code and data
            for (std::size_t k = 0; k < run; ++k) {
                out[i + k] = std::uint8_t(random());
            }
        }
        i += run;
    }
    return out;
}

inline void Overwrite(Bytes& out, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), out.begin() + std::ptrdiff_t(at));
}

// The generated pairs the round trips run on and bench/README.md lists.
// `scale` multiplies the image sizes (1: 256 KiB images).
inline std::vector<Pair> GeneratedPairs(std::size_t scale = 1) {
    const std::size_t size = 256 * 1024 * scale;
    std::vector<Pair> pairs;
    std::mt19937 random(7);
    const Bytes rom = RomLike(size, 1);
    auto text = [&](std::size_t n) {
        Bytes t(n);
        for (auto& b : t) {
            b = std::uint8_t(random() % 6 == 0 ? ' ' : 'A' + random() % 26);
        }
        return t;
    };
    { // equal sizes: strings translated in place
        Pair p{"equal size, text edited in place", rom, rom};
        for (int k = 0; k < 200; ++k) {
            Overwrite(p.target, random() % (size - 64), text(8 + random() % 40));
        }
        pairs.push_back(std::move(p));
    }
    { // relocated blocks: text moved to free space, pointers changed
        Pair p{"relocated blocks", rom, rom};
        for (int k = 0; k < 8; ++k) {
            const std::size_t from = random() % (size / 2);
            const std::size_t len = 4096 + random() % 4096;
            const std::size_t to = size / 2 + random() % (size / 2 - len);
            Overwrite(p.target, to,
                      Bytes(rom.begin() + std::ptrdiff_t(from),
                            rom.begin() + std::ptrdiff_t(from + len)));
            p.target[from] ^= 0x5A; // the old place is reused
        }
        pairs.push_back(std::move(p));
    }
    { // grown image: the original, then new banks built from its pieces
        Pair p{"grown image", rom, rom};
        for (int k = 0; k < 32; ++k) {
            const std::size_t from = random() % (size - 8192);
            Append(p.target, Bytes(rom.begin() + std::ptrdiff_t(from),
                                   rom.begin() + std::ptrdiff_t(from + 8192)));
            Append(p.target, text(256));
        }
        p.target.resize(size * 2, 0xFF);
        pairs.push_back(std::move(p));
    }
    { // shrunk image
        Pair p{"shrunk image", rom, Bytes(rom.begin(), rom.begin() + std::ptrdiff_t(size / 2))};
        Overwrite(p.target, 1000, text(100));
        pairs.push_back(std::move(p));
    }
    { // repeated data: a new font tile pattern written many times
        Pair p{"repeated data", rom, rom};
        const Bytes tile = text(64);
        for (std::size_t k = 0; k < 512; ++k) {
            Overwrite(p.target, size / 4 + k * 64, tile);
        }
        pairs.push_back(std::move(p));
    }
    { // a translated script: a quarter of the image rewritten in words
        // of a small vocabulary, as new text repeats its names and words
        std::vector<Bytes> words;
        for (int k = 0; k < 300; ++k) {
            words.push_back(text(2 + random() % 8));
        }
        Bytes script;
        while (script.size() < size / 4) {
            script.push_back(random() % 12 == 0 ? 0x00 : ' ');
            const std::size_t pick = std::min(random() % 300, random() % 300);
            Append(script, words[pick]);
        }
        script.resize(size / 4);
        Pair p{"translated script", rom, rom};
        Overwrite(p.target, size / 2, script);
        pairs.push_back(std::move(p));
    }
    pairs.push_back({"empty source", Bytes{}, RomLike(size / 4, 3)});
    pairs.push_back({"empty target", rom, Bytes{}});
    return pairs;
}

} // namespace checksummed_fixtures
