// Several blocks in one script: dumps appended block by block with
// --append, inserted unchanged to the same image and with a longer
// translation that a reader written here follows; the rooms and the reuse
// search shared by every block.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

void Put(Bytes& image, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(at));
}

// Three texts of three forms in one image:
// A: terminated strings at 4000h, 2-byte little-endian offsets at 1000h;
// B: strings of 10 bytes padded with FFh at 5000h, 3-byte big-endian
//    entries 4 bytes apart at 1100h (EEh between them);
// C: strings after a 1-byte count at 6000h, through a whole pointer at
//    200h and one with its bytes at 301h and 305h.
struct Game {
    Bytes image = Bytes(0x10000, 0);
    std::vector<std::string> a = {"Welcome", "Go north", "The end"};
    std::vector<std::string> b = {"Sword", "Shield", "Bow", "Lamp"};
    std::vector<std::string> c = {"Press start", "Game over"};

    Game() {
        std::size_t at = 0x4000;
        for (std::size_t k = 0; k < a.size(); ++k) {
            image[0x1000 + 2 * k] = std::uint8_t(at);
            image[0x1001 + 2 * k] = std::uint8_t(at >> 8);
            Put(image, at, a[k]);
            at += a[k].size() + 1;
        }
        for (std::size_t k = 0; k < b.size(); ++k) {
            const std::size_t to = 0x5000 + 10 * k;
            image[0x1100 + 4 * k] = 0;
            image[0x1101 + 4 * k] = std::uint8_t(to >> 8);
            image[0x1102 + 4 * k] = std::uint8_t(to);
            image[0x1103 + 4 * k] = 0xEE;
            std::fill(image.begin() + std::ptrdiff_t(to), image.begin() + std::ptrdiff_t(to + 10),
                      0xFF);
            Put(image, to, b[k]);
        }
        image[0x6000] = std::uint8_t(c[0].size());
        Put(image, 0x6001, c[0]);
        const std::size_t second = 0x6001 + c[0].size();
        image[second] = std::uint8_t(c[1].size());
        Put(image, second + 1, c[1]);
        image[0x200] = 0x00;
        image[0x201] = 0x60;
        const Bytes code = {0xA9, std::uint8_t(second), 0xA2, 0x00, 0xA9, 0x60};
        std::copy(code.begin(), code.end(), image.begin() + 0x300);
    }
};

// The independent reader: each block's pointers followed as the game
// reads them.
std::string Terminated(const Bytes& image, std::size_t at) {
    std::string text;
    while (image.at(at) != 0) {
        text += char(image.at(at++));
    }
    return text;
}
std::string ReadA(const Bytes& image, std::size_t k) {
    return Terminated(image, image.at(0x1000 + 2 * k) | std::size_t(image.at(0x1001 + 2 * k)) << 8);
}
std::string ReadB(const Bytes& image, std::size_t k) {
    const std::size_t at = std::size_t(image.at(0x1100 + 4 * k)) << 16 |
                           std::size_t(image.at(0x1101 + 4 * k)) << 8 | image.at(0x1102 + 4 * k);
    std::size_t n = 10;
    while (n > 0 && image.at(at + n - 1) == 0xFF) {
        --n;
    }
    return {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)};
}
std::string ReadC(const Bytes& image, std::size_t k) {
    const std::size_t at = k == 0 ? (image.at(0x200) | std::size_t(image.at(0x201)) << 8)
                                  : (image.at(0x301) | std::size_t(image.at(0x305)) << 8);
    const std::size_t n = image.at(at);
    return {image.begin() + std::ptrdiff_t(at + 1), image.begin() + std::ptrdiff_t(at + 1 + n)};
}

// The dump with each M line replaced by the comment above it and the
// block's own addition (`more[block]`); `room` goes after the first
// pointerfrequency line.
std::string Translate(const std::string& dump, const std::vector<std::string>& more,
                      const std::string& room) {
    std::string out;
    std::string comment;
    std::size_t block = 0;
    bool roomGiven = false;
    for (std::size_t p = 0; p < dump.size();) {
        const std::size_t end = dump.find("\r\n", p);
        const std::string line = dump.substr(p, end - p);
        p = end == std::string::npos ? dump.size() : end + 2;
        if (line == "[block]") {
            ++block;
        }
        if (line.rfind("; ", 0) == 0) {
            comment = line.substr(2);
        } else if (!line.empty() && line[0] == 'M') {
            out += comment + more.at(block) + "\r\n";
            continue;
        }
        out += line + "\r\n";
        if (!roomGiven && line.rfind("pointerfrequency", 0) == 0) {
            out += room;
            roomGiven = true;
        }
    }
    return out;
}

TEST(ScriptBlocks, BlocksOfThreeFormsAppendInsertBackAndShareARoom) {
    const Game game;
    Workspace ws;
    ws.write("game.bin", game.image);
    ws.write("table.txt", script_fixtures::TableFile());
    const auto a = ws.run({"game.bin", "x", "table.txt", "a.txt", "1000h", "2", "1", "3"});
    ASSERT_EQ(a.status, 0) << a.output;
    const std::string alone = ws.read("a.txt").value_or("");
    ws.write("all.txt", alone);
    const auto b =
        ws.run({"game.bin", "z", "table.txt", "all.txt", "5000h", "1100h", "3", "1", "--append",
                "--order", "big", "--stride", "4", "--fixed", "10", "--pad", "FFh", "4"});
    ASSERT_EQ(b.status, 0) << b.output;
    const auto c = ws.run({"game.bin", "x", "table.txt", "all.txt", "200h", "2", "1", "--place",
                           "301h/305h", "--prefix", "1", "--append"});
    ASSERT_EQ(c.status, 0) << c.output;
    const std::string dump = ws.read("all.txt").value_or("");
    // The first block stays byte for byte as its dump alone; each further
    // block follows a [block] line with its own header.
    ASSERT_EQ(dump.substr(0, alone.size()), alone);
    // Appended to a file that does not exist yet, a dump stands alone.
    const auto fresh =
        ws.run({"game.bin", "x", "table.txt", "fresh.txt", "1000h", "2", "1", "--append", "3"});
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    EXPECT_EQ(ws.read("fresh.txt").value_or(""), alone);
    const auto valued = ws.run(
        {"game.bin", "x", "table.txt", "valued.txt", "1000h", "2", "1", "--append=yes", "3"});
    EXPECT_NE(valued.status, 0);
    EXPECT_EQ(valued.output, "Option --append: the option takes no value.\n");
    EXPECT_FALSE(ws.exists("valued.txt"));
    EXPECT_NE(dump.find("\r\n[block]\r\nload \"table.txt\"\r\nfirstpointer 005000h\r\n"
                        "textaddress 005000h (40)\r\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("pointerbigendian\r\npointerstride 4\r\ntextlength 10\r\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("pointerplace 000301h 000305h\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("; Game over\r\n"), std::string::npos) << dump;

    // Unchanged: the identical image, and one summary over every block.
    ws.write("same.txt", Translate(dump, {"", "", ""}, ""));
    const auto same = ws.run({"game.bin", "t", "same.txt"});
    ASSERT_EQ(same.status, 0) << same.output << dump;
    EXPECT_EQ(same.output.substr(0, same.output.find('\n')), "same.txt:9 strings - 87/87 (100%)");
    ASSERT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), game.image) << dump;

    // Longer texts: the room given in the first block takes what no
    // longer fits in any block's own room.
    ws.write("longer.txt", Translate(dump, {" and more", "+", " now"}, "textroom 9000h (256)\r\n"));
    const auto longer = ws.run({"game.bin", "t", "longer.txt"});
    ASSERT_EQ(longer.status, 0) << longer.output;
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    for (std::size_t k = 0; k < game.a.size(); ++k) {
        EXPECT_EQ(ReadA(after, k), game.a[k] + " and more") << k;
    }
    for (std::size_t k = 0; k < game.b.size(); ++k) {
        EXPECT_EQ(ReadB(after, k), game.b[k] + "+") << k;
        EXPECT_EQ(after[0x1103 + 4 * k], 0xEE) << k;
    }
    for (std::size_t k = 0; k < game.c.size(); ++k) {
        EXPECT_EQ(ReadC(after, k), game.c[k] + " now") << k;
    }
    EXPECT_EQ(after[0x300], 0xA9);
    EXPECT_EQ(after[0x304], 0xA9);
    // Block C's strings no longer fit its own room and went on to the
    // first block's further room.
    EXPECT_GE(after[0x201], 0x90);
}

const char* kBlocks =
    "load \"table.txt\"\r\n"
    "firstpointer 4000h\r\ntextaddress 4000h (13)\r\npointertable 1000h\r\npointersize 2\r\n"
    "[0000]\r\nSword\r\n[0001]\r\nShield\r\n"
    "[block]\r\n"
    "firstpointer 5000h\r\ntextaddress 5000h (20)\r\npointertable 1100h\r\npointersize 2\r\n"
    "[0000]\r\nShield\r\n[0001]\r\nBow\r\n";

TEST(ScriptBlocks, TheReuseSearchCoversTheBlocksBefore) {
    Workspace ws;
    ws.write("game.bin", Bytes(0x10000, 0));
    ws.write("table.txt", script_fixtures::TableFile());
    ws.write("s.txt", kBlocks);
    ws.enableLog();
    const auto result = ws.run({"game.bin", "t", "s.txt"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "s.txt:4 strings - 17/33 (51%)\n"
                             "room 004000h: 13 bytes used, 0 left of 13\n"
                             "room 005000h: 4 bytes used, 16 left of 20\n");
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    // The second block's "Shield" is the first block's.
    EXPECT_EQ(Bytes(after.begin() + 0x1000, after.begin() + 0x1004),
              (Bytes{0x00, 0x40, 0x06, 0x40}));
    EXPECT_EQ(Bytes(after.begin() + 0x1100, after.begin() + 0x1104),
              (Bytes{0x06, 0x40, 0x00, 0x50}));
    EXPECT_EQ(std::string(after.begin() + 0x5000, after.begin() + 0x5004), std::string("Bow\0", 4));
    EXPECT_NE(ws.log().find("reusing pointer, bytes saved=7"), std::string::npos) << ws.log();
}

TEST(ScriptBlocks, TheBoxAndTheEncodingHoldForEveryBlock) {
    // Widths for the box: every code of the fixture table 8 pixels wide.
    std::string table = script_fixtures::TableFile();
    for (std::size_t at = 0; (at = table.find("\"\r\n", at)) != std::string::npos; at += 3) {
        table.insert(at + 1, " width 8");
    }
    Workspace ws;
    ws.write("game.bin", Bytes(0x10000, 0));
    ws.write("table.txt", table);
    ws.write("s.txt", std::string("linewidth 32\r\nencoding shortest\r\n") + kBlocks +
                          "[0002]\r\nSpears\r\n");
    const auto result = ws.run({"game.bin", "t", "s.txt"});
    ASSERT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("The shortest encoding saved 0 bytes."), std::string::npos)
        << result.output;
    // Lines of the first and of the last block.
    EXPECT_NE(result.errors.find("s.txt:string 0001, line 1 is 48 pixels wide; the box holds 32"),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("s.txt:string 0002, line 1 is 48 pixels wide; the box holds 32"),
              std::string::npos)
        << result.errors;
}

TEST(ScriptBlocks, ABlockPassesOverRoomsItsPointersCannotReach) {
    // The second block's 1-byte offsets count from 5000h: the first
    // block's room at 4000h, with space left and "Sword" in it, lies
    // below what they can name, so both strings go to its own room.
    Workspace ws;
    ws.write("game.bin", Bytes(0x10000, 0));
    ws.write("table.txt", script_fixtures::TableFile());
    ws.write("s.txt", "load \"table.txt\"\r\nfirstpointer 4000h\r\ntextaddress 4000h (30)\r\n"
                      "pointertable 1000h\r\npointersize 2\r\n[0000]\r\nSword\r\n[block]\r\n"
                      "textaddress 5000h (20)\r\npointertable 1100h\r\npointersize 1\r\n"
                      "[0000]\r\nSword\r\n[0001]\r\nBow\r\n");
    const auto result = ws.run({"game.bin", "t", "s.txt"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "s.txt:3 strings - 16/50 (32%)");
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    EXPECT_EQ(Bytes(after.begin() + 0x1100, after.begin() + 0x1102), (Bytes{0x00, 0x06}));
    EXPECT_EQ(std::string(after.begin() + 0x5000, after.begin() + 0x500A),
              std::string("Sword\0Bow\0", 10));
    EXPECT_EQ(after[0x4006], 0);
}

TEST(ScriptBlocks, ABlocksRoomOverAnotherBlocksTableIsRefused) {
    const Bytes image(0x10000, 0);
    struct Case {
        const char* name;
        std::string script;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"a later room over an earlier table",
         "load \"table.txt\"\r\ntextaddress 4000h (16)\r\npointertable 1000h\r\npointersize 2\r\n"
         "[0000]\r\nSword\r\n[block]\r\ntextaddress 0FF0h (32)\r\npointertable 2000h\r\n"
         "[0000]\r\nBow\r\n",
         "s.txt:The text room 000FF0h-00100Fh overlaps the pointer table 001000h-001001h.\n"},
        {"a later room over an earlier room",
         "load \"table.txt\"\r\ntextaddress 4000h (16)\r\npointertable 1000h\r\npointersize 2\r\n"
         "[0000]\r\nSword\r\n[block]\r\ntextaddress 4008h (32)\r\npointertable 2000h\r\n"
         "[0000]\r\nBow\r\n",
         "s.txt:The text room 004008h-004027h overlaps the text room 004000h-00400Fh.\n"},
        {"a block without text address",
         "load \"table.txt\"\r\ntextaddress 4000h (16)\r\npointertable 1000h\r\n[0000]\r\nSword\r\n"
         "[block]\r\npointertable 2000h\r\n[0000]\r\nBow\r\n",
         "s.txt:Text address unspecified.\n"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("game.bin", image);
        ws.write("table.txt", script_fixtures::TableFile());
        ws.write("s.txt", c.script);
        const auto result = ws.run({"game.bin", "t", "s.txt"});
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), image) << c.name;
    }
    Workspace ws;
    ws.write("game.bin", image);
    ws.write("table.txt", script_fixtures::TableFile());
    const auto refused = ws.run({"game.bin", "d", "table.txt", "d.txt", "4000h", "--fast", "1"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.output, "Unknown option: --fast; d takes --append and --embedded.\n");
    EXPECT_FALSE(ws.exists("d.txt"));
}

} // namespace
