// Generated images for the script tools: each holds a text of encoded
// strings and a pointer table that leads to them, in the layout of one
// kind of cartridge, with the table file that encodes its characters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace script_fixtures {

using Bytes = std::vector<std::uint8_t>;

// The table file of every fixture: printable ASCII (without the double
// quote) as itself, 00 the terminal code, 01 the line break.
inline std::string TableFile() {
    std::string table =
        "; ASCII with a terminal and a line break\r\n[00] terminal\r\n[01] newline\r\n";
    for (int c = 0x20; c < 0x7F; ++c) {
        if (c == '"') {
            continue;
        }
        char line[32];
        std::snprintf(line, sizeof line, "[%02X] \"%c\"\r\n", c, c);
        table += line;
    }
    return table;
}

// A text in the fixture table's codes, terminal included.
inline Bytes Encode(const std::string& text) {
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(c == '\n' ? 0x01 : std::uint8_t(c));
    }
    bytes.push_back(0x00);
    return bytes;
}

// The strings of every fixture. The first 18 are distinct and lie one
// after another, so that a table search finds their pointers; after them
// come a tail of the string before it, a repeat of that tail and a
// repeated string, whose pointers lead to bytes already placed (a walk
// over the table accepts them because they never lead backwards), and one
// two more new strings (an even count, for tables of string pairs).
inline std::vector<std::string> Texts() {
    return {"Welcome to the village.",
            "The inn is closed today.",
            "Line one\nLine two",
            "Wait ",
            "  Indented words",
            "How many coins?",
            "Ten.",
            "The bridge is out!",
            "Go north, then east.",
            "A sword, a shield.",
            "Thank you!",
            "See you again.",
            "Zz...",
            "The king awaits.",
            "Quest complete",
            "It is locked.",
            "Farewell",
            "You found a key.",
            "key.", // the tail of string 17
            "key.", // the same again
            "Sleep well.",
            "Sleep well.", // the same as string 20
            "Good night.",
            "The end."};
}

// Where each string of Texts() lies in a text block that starts at
// `base`, placed as the inserter places them: groups of `freq` strings
// one after another, a group whose bytes already stand in the block
// pointing at them, the last group as well.
inline std::vector<std::int32_t> Layout(std::int32_t base, Bytes& block, int freq = 1) {
    const std::vector<std::string> texts = Texts();
    std::vector<std::int32_t> at;
    for (std::size_t g = 0; g < texts.size(); g += std::size_t(freq)) {
        Bytes group;
        std::vector<std::int32_t> within;
        for (std::size_t i = g; i < g + std::size_t(freq) && i < texts.size(); ++i) {
            within.push_back(std::int32_t(group.size()));
            Bytes bytes = Encode(texts[i]);
            group.insert(group.end(), bytes.begin(), bytes.end());
        }
        std::int32_t offset = -1;
        auto found = std::search(block.begin(), block.end(), group.begin(), group.end());
        if (found != block.end()) {
            offset = std::int32_t(found - block.begin());
        }
        if (offset < 0) {
            offset = std::int32_t(block.size());
            block.insert(block.end(), group.begin(), group.end());
        }
        for (std::int32_t w : within) {
            at.push_back(base + offset + w);
        }
    }
    return at;
}

struct ScriptImage {
    std::string name;        // file name with the system's extension
    Bytes file;              // the whole file, copier header included
    std::int32_t header = 0; // copier header size
    std::int32_t textOffset = 0;
    std::vector<std::int32_t> stringOffsets; // image offset of each string
    std::int32_t textLength = 0;             // bytes of the text block

    // Writes `value` little-endian in `size` bytes at image offset `at`.
    void put(std::int32_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            file.at(std::size_t(header + at + i)) = std::uint8_t(value >> (8 * i));
        }
    }
    void putBytes(std::int32_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + header + at);
    }
    std::uint8_t& at(std::int32_t offset) { return file.at(std::size_t(header + offset)); }
};

inline ScriptImage MakeImage(const std::string& name, std::int32_t header, std::int32_t size,
                             std::int32_t textOffset, int freq = 1) {
    ScriptImage image;
    image.name = name;
    image.header = header;
    image.file.assign(std::size_t(header + size), 0x00);
    for (std::int32_t i = 0; i < header; ++i) {
        image.file[std::size_t(i)] = 0xAA; // a copier header the tools must not touch
    }
    Bytes block;
    std::vector<std::int32_t> offsets = Layout(textOffset, block, freq);
    image.putBytes(textOffset, block);
    image.textOffset = textOffset;
    image.stringOffsets = offsets;
    image.textLength = std::int32_t(block.size());
    return image;
}

// A headered Super NES image of 256 KiB in the LoROM style: text in bank
// 1 at 1A400h, one 2-byte pointer per string at 18000h holding the low 16
// bits of the string's offset (the bank is implied).
inline ScriptImage LoRomImage() {
    ScriptImage image = MakeImage("lorom.smc", 512, 0x40000, 0x1A400);
    for (std::size_t k = 0; k < image.stringOffsets.size(); ++k) {
        image.put(0x18000 + 2 * std::int32_t(k), std::uint32_t(image.stringOffsets[k]) & 0xFFFF, 2);
    }
    return image;
}

// The LoROM image as the cartridge maps it, with a valid LoROM FastROM
// header at 7FC0h: 32 KiB per bank from 8000h, so the text at offset
// 1A400h is CPU address 83A400h and each pointer holds A4xxh.
inline ScriptImage HeaderLoRomImage() {
    ScriptImage image = MakeImage("mapped.smc", 512, 0x40000, 0x1A400);
    const char title[] = "KELVARIN SCRIPT TEST ";
    for (std::int32_t i = 0; i < 21; ++i) {
        image.at(0x7FC0 + i) = std::uint8_t(title[i]);
    }
    image.putBytes(0x7FD5, {0x30, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0xCB, 0xED, 0x34, 0x12});
    image.put(0x7FFC, 0x8000, 2);
    for (std::size_t k = 0; k < image.stringOffsets.size(); ++k) {
        const std::uint32_t offset = std::uint32_t(image.stringOffsets[k]);
        image.put(0x18000 + 2 * std::int32_t(k), 0x8000u | (offset & 0x7FFF), 2);
    }
    return image;
}

// A LoROM image with split tables: the low bytes of the pointers at
// 18000h, their high bytes at 18100h. The text starts at 1A480h, so that
// its first strings lie in two 256-byte pages and their high bytes differ.
inline ScriptImage LoRomSplitImage() {
    ScriptImage image = MakeImage("split.smc", 512, 0x40000, 0x1A480);
    for (std::size_t k = 0; k < image.stringOffsets.size(); ++k) {
        std::uint32_t value = std::uint32_t(image.stringOffsets[k]) & 0xFFFF;
        image.at(0x18000 + std::int32_t(k)) = std::uint8_t(value);
        image.at(0x18100 + std::int32_t(k)) = std::uint8_t(value >> 8);
    }
    return image;
}

// A headered Super NES image of 256 KiB in the HiROM style: its code calls
// banks C0 and up (so CPU address C00000h is image offset 0), the text at
// C1A400h, one 3-byte CPU address per string at 28000h.
inline ScriptImage HiRomImage() {
    ScriptImage image = MakeImage("hirom.smc", 512, 0x40000, 0x1A400);
    for (std::int32_t i = 0; i < 16; ++i) {
        image.putBytes(0x3000 + 4 * i, {0x22, 0x00, std::uint8_t(0x80 + i), 0xC0});
    }
    for (std::size_t k = 0; k < image.stringOffsets.size(); ++k) {
        image.put(0x28000 + 3 * std::int32_t(k), 0xC00000u + std::uint32_t(image.stringOffsets[k]),
                  3);
    }
    return image;
}

// An NES image of 128 KiB: text in the 16 KiB bank at 14000h (an odd
// bank), seen by the CPU at 8000h, and split pointer tables: low bytes at
// 15800h, high bytes at 15900h.
inline ScriptImage NesImage() {
    ScriptImage image = MakeImage("game.nes", 16, 0x20000, 0x16000);
    for (std::size_t k = 0; k < image.stringOffsets.size(); ++k) {
        std::uint32_t cpu = 0x8000u + std::uint32_t(image.stringOffsets[k] - 0x14000);
        image.at(0x15800 + std::int32_t(k)) = std::uint8_t(cpu);
        image.at(0x15900 + std::int32_t(k)) = std::uint8_t(cpu >> 8);
    }
    return image;
}

// A Game Boy image of 128 KiB with a correct global checksum: text in the
// 16 KiB bank at 10000h, seen by the CPU at 4000h, with one 2-byte pointer
// per pair of strings at 11000h.
inline ScriptImage GameBoyImage() {
    ScriptImage image = MakeImage("game.gb", 0, 0x20000, 0x10800, 2);
    for (std::size_t k = 0; k < image.stringOffsets.size(); k += 2) {
        std::uint32_t cpu = 0x4000u + std::uint32_t(image.stringOffsets[k] - 0x10000);
        image.put(0x11000 + std::int32_t(k), cpu, 2);
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.file.size(); ++i) {
        if (i != 0x14E && i != 0x14F) {
            sum += image.file[i];
        }
    }
    image.file[0x14E] = std::uint8_t(sum >> 8);
    image.file[0x14F] = std::uint8_t(sum);
    return image;
}

} // namespace script_fixtures
