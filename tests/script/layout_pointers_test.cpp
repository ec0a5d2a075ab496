// Scripts on images laid out as real games are: for each CPU layout a
// generated image whose pointers are CPU addresses, dumped with z#, put
// back unchanged, and translated into longer text that runs across a
// bank's end. A reader written here, which knows each layout on its own,
// follows the game's pointers and must find every translated string.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using script_fixtures::Bytes;
using testing_support::Workspace;

// How a game of one layout sees its image, written independently of the
// tool's mapping: CPU address to image offset (in the bank of the table,
// for 16-bit pointers and switchable windows) and back.
struct Game {
    const char* what = "";
    std::string name;
    std::size_t copier = 0; // copier header bytes
    std::size_t size = 0;
    std::function<void(Bytes& file)> header; // the cartridge's own header
    std::function<std::int64_t(std::uint32_t cpu)> offsetOf;
    std::function<std::uint32_t(std::int64_t offset)> cpuOf;
    int entry = 2;          // bytes per pointer; 0: split tables
    bool bankTable = false; // split: a table of bank bytes too
    std::int64_t table = 0; // image offset of the (low) table
    std::int64_t text = 0;  // image offset of the text
    std::int64_t room = 0;  // the room of the longer translation
    std::string cpuText;    // the text's CPU address, bank apart
};

void SnesHeader(Bytes& file, std::size_t at, std::uint8_t mode) {
    const char title[] = "KELVARIN LAYOUT TEST ";
    std::memcpy(file.data() + at, title, 21);
    const Bytes rest = {mode, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0xCB, 0xED, 0x34, 0x12};
    std::copy(rest.begin(), rest.end(), file.begin() + std::ptrdiff_t(at + 0x15));
    file[at + 0x3C] = 0x00;
    file[at + 0x3D] = 0x80;
}

std::vector<Game> Games() {
    std::vector<Game> games;
    // LoROM SlowROM, 1 MiB: the script in bank 5 near its end, 3-byte
    // pointers in bank 4; the translation runs into bank 6.
    Game slow;
    slow.what = "LoROM SlowROM 1 MiB, script in bank 5";
    slow.name = "slow.sfc";
    slow.copier = 0;
    slow.size = 0x100000;
    slow.header = [](Bytes& f) { SnesHeader(f, 0x7FC0, 0x20); };
    slow.offsetOf = [](std::uint32_t a) {
        return std::int64_t((a >> 16) & 0x7F) * 0x8000 + (a & 0x7FFF);
    };
    slow.cpuOf = [](std::int64_t o) {
        return std::uint32_t((o / 0x8000) << 16 | 0x8000 | (o & 0x7FFF));
    };
    slow.entry = 3;
    slow.table = 0x20100;
    slow.text = 0x2FE00;
    slow.cpuText = "05:FE00h";
    slow.room = 0x1000;
    games.push_back(slow);
    // LoROM FastROM with 2-byte pointers into the bank of the text.
    Game fast;
    fast.what = "LoROM FastROM, 2-byte pointers";
    fast.name = "fast.smc";
    fast.copier = 512;
    fast.size = 0x40000;
    fast.header = [](Bytes& f) { SnesHeader(f, 512 + 0x7FC0, 0x30); };
    fast.offsetOf = [](std::uint32_t a) { return std::int64_t(5) * 0x8000 + (a & 0x7FFF); };
    fast.cpuOf = [](std::int64_t o) { return std::uint32_t(0x8000 | (o & 0x7FFF)); };
    fast.table = 0x28000;
    fast.text = 0x2C000;
    fast.cpuText = "85:C000h";
    fast.room = 0x4000; // to the bank's end
    games.push_back(fast);
    // HiROM with split tables of low, high and bank bytes; the
    // translation runs from bank C1 into C2.
    Game hi;
    hi.what = "HiROM, split tables with bank bytes";
    hi.name = "hi.sfc";
    hi.copier = 0;
    hi.size = 0x40000;
    hi.header = [](Bytes& f) { SnesHeader(f, 0xFFC0, 0x21); };
    hi.offsetOf = [](std::uint32_t a) { return std::int64_t(a & 0x3FFFFF); };
    hi.cpuOf = [](std::int64_t o) { return std::uint32_t(0xC00000 | o); };
    hi.entry = 0;
    hi.bankTable = true;
    hi.table = 0x30000;
    hi.text = 0x1FE00;
    hi.cpuText = "C1:FE00h";
    hi.room = 0x1000;
    games.push_back(hi);
    // ExHiROM: the script in the part above 4 MiB (banks 40-7D).
    Game exhi;
    exhi.what = "ExHiROM, above 4 MiB";
    exhi.name = "exhi.sfc";
    exhi.copier = 0;
    exhi.size = 0x420000;
    exhi.header = [](Bytes& f) { SnesHeader(f, 0x40FFC0, 0x25); };
    exhi.offsetOf = [](std::uint32_t a) {
        const std::int64_t in = std::int64_t(a & 0x3FFFFF);
        return (a & 0x800000) != 0 ? in : 0x400000 + in;
    };
    exhi.cpuOf = [](std::int64_t o) {
        return o < 0x400000 ? std::uint32_t(0xC00000 | o)
                            : std::uint32_t(0x400000 | (o - 0x400000));
    };
    exhi.entry = 3;
    exhi.table = 0x418000;
    exhi.text = 0x40F000; // below the header at 40FFC0h
    exhi.cpuText = "40:F000h";
    exhi.room = 0x800;
    games.push_back(exhi);
    // NES, mapper 2: 8 banks of 16 KiB, the script and its table in bank
    // 3, seen at 8000h while the game has that bank switched in.
    Game nes;
    nes.what = "NES 16 KiB banks";
    nes.name = "game.nes";
    nes.copier = 16;
    nes.size = 0x20000;
    nes.header = [](Bytes& f) {
        const Bytes ines = {'N', 'E', 'S', 0x1A, 8, 0, 0x20, 0};
        std::copy(ines.begin(), ines.end(), f.begin());
    };
    nes.offsetOf = [](std::uint32_t a) {
        return a >= 0xC000 ? 0x1C000 + std::int64_t(a & 0x3FFF) : 0xC000 + std::int64_t(a & 0x3FFF);
    };
    nes.cpuOf = [](std::int64_t o) { return std::uint32_t(0x8000 | (o & 0x3FFF)); };
    nes.table = 0xC000;
    nes.text = 0xE000;
    nes.cpuText = "03:A000h";
    nes.room = 0x2000;
    games.push_back(nes);
    // Game Boy, MBC1: split 16-bit tables, the script in bank 5 at 4000h.
    Game gb;
    gb.what = "Game Boy MBC1 banks";
    gb.name = "game.gb";
    gb.copier = 0;
    gb.size = 0x20000;
    gb.header = [](Bytes& f) {
        f[0x147] = 0x01;
        std::uint8_t sum = 0;
        for (std::size_t i = 0x134; i <= 0x14C; ++i) {
            sum = std::uint8_t(sum - f[i] - 1);
        }
        f[0x14D] = sum;
    };
    gb.offsetOf = [](std::uint32_t a) { return 0x14000 + std::int64_t(a & 0x3FFF); };
    gb.cpuOf = [](std::int64_t o) { return std::uint32_t(0x4000 | (o & 0x3FFF)); };
    gb.entry = 0;
    gb.table = 0x14000;
    gb.text = 0x15000;
    gb.cpuText = "05:5000h";
    gb.room = 0x3000;
    games.push_back(gb);
    return games;
}

// Writes pointer k of `game` (value `cpu`) into the file.
void PutPointer(const Game& game, Bytes& file, std::size_t k, std::uint32_t cpu) {
    const std::size_t at = game.copier + std::size_t(game.table);
    if (game.entry == 0) {
        file[at + k] = std::uint8_t(cpu);
        file[at + 0x100 + k] = std::uint8_t(cpu >> 8);
        if (game.bankTable) {
            file[at + 0x200 + k] = std::uint8_t(cpu >> 16);
        }
        return;
    }
    for (int i = 0; i < game.entry; ++i) {
        file[at + std::size_t(game.entry) * k + std::size_t(i)] = std::uint8_t(cpu >> (8 * i));
    }
}

std::uint32_t GetPointer(const Game& game, const Bytes& file, std::size_t k) {
    const std::size_t at = game.copier + std::size_t(game.table);
    std::uint32_t value = 0;
    if (game.entry == 0) {
        value = std::uint32_t(file[at + k]) | std::uint32_t(file[at + 0x100 + k]) << 8;
        if (game.bankTable) {
            value |= std::uint32_t(file[at + 0x200 + k]) << 16;
        }
        return value;
    }
    for (int i = 0; i < game.entry; ++i) {
        value |= std::uint32_t(file[at + std::size_t(game.entry) * k + std::size_t(i)]) << (8 * i);
    }
    return value;
}

Bytes MakeImage(const Game& game) {
    Bytes file(game.copier + game.size, 0x00);
    game.header(file);
    Bytes block;
    const std::vector<std::int32_t> at = script_fixtures::Layout(std::int32_t(game.text), block);
    std::copy(block.begin(), block.end(), file.begin() + std::ptrdiff_t(game.copier + game.text));
    for (std::size_t k = 0; k < at.size(); ++k) {
        PutPointer(game, file, k, game.cpuOf(at[k]));
    }
    if (game.name.ends_with(".gb")) {
        // The global checksum, which every save writes.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < file.size(); ++i) {
            sum += i == 0x14E || i == 0x14F ? 0 : file[i];
        }
        file[0x14E] = std::uint8_t(sum >> 8);
        file[0x14F] = std::uint8_t(sum);
    }
    return file;
}

// The game's view: string k read where its pointer leads, byte by byte
// at CPU addresses that count up within their bank, as the processor
// reads them.
std::string ReadString(const Game& game, const Bytes& file, std::size_t k) {
    std::uint32_t address = GetPointer(game, file, k);
    std::string text;
    for (int n = 0; n < 1024; ++n) {
        const std::size_t at = game.copier + std::size_t(game.offsetOf(address));
        if (at >= file.size() || file[at] == 0) {
            break;
        }
        text += file[at] == 0x01 ? '\n' : char(file[at]);
        address = (address & 0xFF0000u) | ((address + 1) & 0xFFFFu);
    }
    return text;
}

// The dump with each M line replaced by `texts[i]` (line breaks as lines,
// trailing spaces as underscores).
std::string Fill(std::string dump, const std::vector<std::string>& texts) {
    for (std::size_t i = texts.size(); i-- > 0;) {
        char marker[16];
        std::snprintf(marker, sizeof marker, "\r\nM%02X\r\n", unsigned(i));
        const std::size_t at = dump.find(marker);
        EXPECT_NE(at, std::string::npos) << i;
        if (at == std::string::npos) {
            continue;
        }
        std::string text = texts[i];
        std::size_t end = text.find_last_not_of(' ');
        for (std::size_t j = end == std::string::npos ? 0 : end + 1; j < text.size(); ++j) {
            text[j] = '_';
        }
        text = std::regex_replace(text, std::regex("\n"), "\r\n");
        dump.replace(at, std::strlen(marker), "\r\n" + text + "\r\n");
    }
    return dump;
}

std::string Hex(std::int64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", unsigned(value));
    return text;
}

TEST(LayoutPointers, DumpInsertAndTranslateThroughEveryLayout) {
    const std::vector<std::string> texts = script_fixtures::Texts();
    for (const Game& game : Games()) {
        SCOPED_TRACE(game.what);
        Workspace ws;
        const Bytes image = MakeImage(game);
        ws.write(game.name, image);
        ws.write("table.txt", script_fixtures::TableFile());
        std::string tableArg = Hex(game.table);
        if (game.entry == 0) {
            tableArg += "/" + Hex(game.table + 0x100);
            if (game.bankTable) {
                tableArg += "/" + Hex(game.table + 0x200);
            }
        }
        const std::string size = std::to_string(game.entry == 0 ? 1 : game.entry);
        auto dumped =
            ws.run({game.name, "z", "table.txt", "dump.txt", Hex(game.text), tableArg, size, "1"});
        ASSERT_EQ(dumped.status, 0) << dumped.output;
        const std::string dump = ws.read("dump.txt").value_or("");
        // The header names image offsets, and every string was found.
        char textaddress[40];
        std::snprintf(textaddress, sizeof textaddress, "\r\ntextaddress %06Xh (",
                      unsigned(game.text));
        EXPECT_NE(dump.find(textaddress), std::string::npos) << dump;
        EXPECT_NE(dump.find("\r\n[0017] ; "), std::string::npos) << dump;

        // x# reads the same pointers through the layout (16-bit ones in
        // the table's bank, which is the text's here).
        auto given = ws.run({game.name, "x", "table.txt", "x.txt", tableArg, size, "1"});
        ASSERT_EQ(given.status, 0) << given.output;
        EXPECT_EQ(ws.read("x.txt").value_or(""), dump);

        // d# finds the same table from the text's offset, and from its CPU
        // address with the bank apart.
        if (game.entry >= 2) {
            for (const std::string& start : {Hex(game.text), game.cpuText}) {
                auto searched = ws.run({game.name, "d", "table.txt", "found.txt", start});
                EXPECT_EQ(searched.status, 0) << searched.output;
                EXPECT_EQ(ws.read("found.txt").value_or(""), dump) << start;
            }
        }

        // Put back as it stands: the same image, also with the text's
        // address written as the CPU sees it, bank apart.
        ws.write("same.txt", Fill(dump, texts));
        ws.write("cpu.txt",
                 std::regex_replace(Fill(dump, texts), std::regex("textaddress [0-9A-F]+h"),
                                    "textaddress " + game.cpuText));
        auto cpu = ws.run({game.name, "t", "cpu.txt"});
        ASSERT_EQ(cpu.status, 0) << cpu.output;
        EXPECT_TRUE(ws.readBytes(game.name) == image);
        auto same = ws.run({game.name, "t", "same.txt"});
        ASSERT_EQ(same.status, 0) << same.output;
        EXPECT_TRUE(ws.readBytes(game.name) == image);

        // A longer translation in a larger room, across a bank's end where
        // the pointers can reach it.
        std::vector<std::string> longer;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            longer.push_back(texts[i] + " - translated at length, string " + std::to_string(i));
        }
        std::string translated = std::regex_replace(
            Fill(dump, longer), std::regex("textaddress ([0-9A-F]+h) \\(\\d+\\)"),
            "textaddress $1 (" + std::to_string(game.room) + ")");
        ws.write("long.txt", translated);
        auto inserted = ws.run({game.name, "t", "long.txt"});
        ASSERT_EQ(inserted.status, 0) << inserted.output;
        const Bytes result = ws.readBytes(game.name).value_or(Bytes());
        ASSERT_EQ(result.size(), image.size());
        for (std::size_t k = 0; k < longer.size(); ++k) {
            EXPECT_EQ(ReadString(game, result, k), longer[k]) << "string " << k;
        }
    }
}

// A room that would cover the pointer table, the cartridge header or the
// vectors is refused before anything is written, naming both; so is a
// room that 16-bit pointers cannot reach from one bank.
TEST(LayoutPointers, RoomsThatCoverWhatTheyMustNotAreRefused) {
    const std::vector<Game> games = Games();
    const Game& fast = games[1];
    const Game& nes = games[4];
    const Game& gb = games[5];
    struct Case {
        const char* what;
        const Game& game;
        std::string header;
        std::string output;
    };
    const std::string table = "pointertable 028000h\r\npointersize 2\r\n";
    const Case cases[] = {
        {"its own table", fast,
         "textaddress 027FF0h (100)\r\npointertable 028000h\r\npointersize 3\r\n",
         "room.txt:The text room 84:FFF0h-85:8053h overlaps the pointer table "
         "85:8000h-85:8005h.\n"},
        {"the header and vectors", fast,
         "textaddress 007F00h (200h)\r\npointertable 000100h\r\npointersize 3\r\n",
         "room.txt:The text room 80:FF00h-81:80FFh overlaps the cartridge header and the vectors "
         "80:FFC0h-80:FFFFh.\n"},
        {"past the bank of 16-bit pointers", fast,
         "firstpointer FF00h\r\ntextaddress 02FF00h (200h)\r\n" + table,
         "room.txt:The text room 85:FF00h-86:80FFh runs past the end of its bank at 85:FFFFh: "
         "16-bit pointers reach one bank.\n"},
        {"the NES vectors", nes,
         "firstpointer FF00h\r\ntextaddress 1FF00h (100h)\r\npointertable 1C000h\r\n"
         "pointersize 2\r\n",
         "room.txt:The text room 07:FF00h-07:FFFFh overlaps the vectors 07:FFFAh-07:FFFFh.\n"},
        {"the Game Boy header", gb,
         "textaddress 0100h (80)\r\npointertable 4000h\r\npointersize 2\r\n",
         "room.txt:The text room 00:0100h-00:014Fh overlaps the vectors and the cartridge header "
         "00:0000h-00:014Fh.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        const Bytes image = MakeImage(c.game);
        ws.write(c.game.name, image);
        ws.write("table.txt", script_fixtures::TableFile());
        ws.write("room.txt", "load \"table.txt\"\r\n" + c.header + "[0]\r\nA\r\n[1]\r\nB\r\n");
        auto run = ws.run({c.game.name, "t", "room.txt"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(ws.readBytes(c.game.name) == image);
    }
}

// A count dump stops at the image's end: its extent never runs past it.
TEST(LayoutPointers, CountsNeverRunPastTheImageEnd) {
    Workspace ws;
    Bytes image(0x8000, 0x41);
    for (std::size_t i = 0x10; i < image.size(); i += 0x10) {
        image[i] = 0x00; // a string every 16 bytes, the last one up to the end
    }
    ws.write("small.sfc", image);
    ws.write("table.txt", script_fixtures::TableFile());
    auto dumped = ws.run({"small.sfc", "d", "table.txt", "dump.txt", "0h", "8000"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const std::string dump = ws.read("dump.txt").value_or("");
    const std::string header = "load \"table.txt\"\r\ntextaddress 000000h (32768)\r\n\r\n[0000]";
    EXPECT_EQ(dump.substr(0, header.size()), header);
    EXPECT_NE(dump.find("[07FF] ; 007FF1"), std::string::npos);
    EXPECT_EQ(dump.find("[0800]"), std::string::npos);
    // What it wrote goes back in.
    ws.write("back.txt", dump);
    auto inserted = ws.run({"small.sfc", "t", "back.txt"});
    EXPECT_EQ(inserted.status, 0) << inserted.output;
}

} // namespace
