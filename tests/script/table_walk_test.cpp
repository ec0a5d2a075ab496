// The search and the walk over tables that games really hold: strings of
// one length found from any string of theirs, short tables, and walks
// that stop at an entry out of order or at padding saying so.
#include "dump_translation.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

void Put16(Bytes& image, std::size_t at, std::uint32_t value) {
    image[at] = std::uint8_t(value);
    image[at + 1] = std::uint8_t(value >> 8);
}

// Twenty strings of one length at 18000h of a LoROM image (CPU 03:8000),
// their table at 10000h.
Bytes EqualLengths() {
    Bytes image(0x40000, 0);
    for (int i = 0; i < 20; ++i) {
        Put16(image, 0x10000 + 2 * std::size_t(i), 0x8000u + 8u * unsigned(i));
        const Bytes s =
            script_fixtures::Encode("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
        std::copy(s.begin(), s.end(), image.begin() + 0x18000 + 8 * i);
    }
    return image;
}

// Strings at 2000h of a plain image with their table of 2-byte offsets at
// 100h; `place` gives each string's address from the previous end.
Bytes Plain(int count, const std::function<std::size_t(int, std::size_t)>& place,
            std::vector<std::size_t>& addresses) {
    Bytes image(0x10000, 0);
    std::size_t at = 0x2000;
    for (int i = 0; i < count; ++i) {
        at = place(i, at);
        const Bytes s = script_fixtures::Encode("Words " + std::to_string(i) +
                                                std::string(std::size_t(i), '+'));
        std::copy(s.begin(), s.end(), image.begin() + std::ptrdiff_t(at));
        addresses.push_back(at);
        at += s.size();
    }
    for (int i = 0; i < count; ++i) {
        Put16(image, 0x100 + 2 * std::size_t(i), std::uint32_t(addresses[std::size_t(i)]));
    }
    return image;
}

// Twelve strings at 8000h of a Genesis image, their pointers big-endian
// 4-byte values in records of 6 bytes at 1000h (two other bytes each).
Bytes BigEndianRecords() {
    Bytes image(0x20000, 0);
    std::size_t at = 0x8000;
    for (int i = 0; i < 12; ++i) {
        const std::size_t record = 0x1000 + 6 * std::size_t(i);
        for (int b = 0; b < 4; ++b) {
            image[record + std::size_t(b)] = std::uint8_t(at >> (8 * (3 - b)));
        }
        image[record + 4] = 0xAB;
        image[record + 5] = 0xCD;
        const Bytes s = script_fixtures::Encode("Words " + std::to_string(i) +
                                                std::string(std::size_t(i), '+'));
        std::copy(s.begin(), s.end(), image.begin() + std::ptrdiff_t(at));
        at += s.size();
    }
    return image;
}

struct WalkCase {
    const char* name;
    std::vector<std::string> command; // after the image's name
    Bytes image;
    std::string image_name;
    std::size_t strings;       // strings the dump holds
    std::string first_string;  // the comment of string 0
    std::string second_string; // the comment of string 1
    std::string warning;       // a part of the line on standard error
};

std::string CommentOf(const std::string& dump, int i) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "[%04X] ;", unsigned(i));
    std::size_t p = dump.find(marker);
    if (p == std::string::npos) {
        return "<none>";
    }
    p = dump.find("\r\n", p) + 2;
    return dump.substr(p, dump.find("\r\n", p) - p);
}

// The dump with each M line replaced by the comment above it.
std::string CommentsAsText(const std::string& dump) {
    return dump_translation::Appending(dump, "");
}

std::size_t Markers(const std::string& dump) {
    std::size_t n = 0;
    for (std::size_t p = dump.find("\r\n["); p != std::string::npos;
         p = dump.find("\r\n[", p + 1)) {
        ++n;
    }
    return n;
}

TEST(TableWalk, SearchAndWalkOfRealTables) {
    std::vector<std::size_t> ten;
    std::vector<std::size_t> swapped;
    std::vector<std::size_t> padded;
    Bytes tenImage = Plain(
        10, [](int, std::size_t at) { return at; }, ten);
    Bytes swappedImage = Plain(
        20, [](int, std::size_t at) { return at; }, swapped);
    // Entries 4 and 5 out of order.
    Put16(swappedImage, 0x108, std::uint32_t(swapped[5]));
    Put16(swappedImage, 0x10A, std::uint32_t(swapped[4]));
    // Each string starts at an even address, an FFh byte before it where
    // the one before ends at an odd one.
    Bytes paddedImage = Plain(
        20, [](int, std::size_t at) { return at + at % 2; }, padded);
    for (std::size_t i = 1; i < padded.size(); ++i) {
        if (padded[i] != padded[i - 1] + 8 + (i - 1)) {
            paddedImage[padded[i] - 1] = 0xFF;
        }
    }
    const std::vector<WalkCase> cases = {
        {"equal lengths from string 1",
         {"d", "table.txt", "dump.txt", "18008h"},
         EqualLengths(),
         "eq.sfc",
         20,
         "; Item 00",
         "; Item 01",
         "kept 20 entries"},
        {"a table of 10 entries",
         {"d", "table.txt", "dump.txt", "2000h"},
         tenImage,
         "ten.bin",
         10,
         "; Words 0",
         "; Words 1+",
         "kept 10 entries"},
        {"big-endian 4-byte entries 6 bytes apart",
         {"d", "table.txt", "dump.txt", "8000h"},
         BigEndianRecords(),
         "game.bin",
         12,
         "; Words 0",
         "; Words 1+",
         "kept 12 entries"},
        {"two entries out of order",
         {"x", "table.txt", "dump.txt", "100h", "2", "1"},
         swappedImage,
         "swap.bin",
         4,
         "; Words 0",
         "; Words 1+",
         "kept 4 entries: entry 4 at 000108h leads to 002032h, out of order"},
        {"strings with padding",
         {"x", "table.txt", "dump.txt", "100h", "2", "1"},
         paddedImage,
         "pad.bin",
         2,
         "; Words 0",
         "; Words 1+",
         "kept 2 entries: entry 2 at 000104h leads to 002012h, 1 bytes after the end of the "
         "string before it (padding)"},
    };
    for (const WalkCase& c : cases) {
        Workspace ws;
        ws.write(c.image_name, c.image);
        ws.write("table.txt", script_fixtures::TableFile());
        std::vector<std::string> args = {c.image_name};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const auto result = ws.run(args);
        ASSERT_EQ(result.status, 0) << c.name << "\n" << result.output << result.errors;
        const std::string dump = ws.read("dump.txt").value_or("");
        EXPECT_EQ(Markers(dump), c.strings) << c.name << "\n" << dump;
        EXPECT_EQ(CommentOf(dump, 0), c.first_string) << c.name;
        EXPECT_EQ(CommentOf(dump, 1), c.second_string) << c.name;
        EXPECT_NE(result.errors.find(c.warning), std::string::npos) << c.name << "\n"
                                                                    << result.errors;
        // The dump with its text kept gives back the image.
        ws.write("script.txt", CommentsAsText(dump));
        const auto inserted = ws.run({c.image_name, "t", "script.txt"});
        EXPECT_EQ(inserted.status, 0) << c.name << "\n" << inserted.output;
        EXPECT_EQ(ws.readBytes(c.image_name).value_or(Bytes{}), c.image) << c.name;
    }
}

} // namespace
