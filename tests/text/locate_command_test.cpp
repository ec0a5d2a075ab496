// The l# command end to end: the real binary on images and tables built
// here, checked on its printed lines, exit status and run log.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace {

using testing_support::Bytes;
using testing_support::Workspace;

// A table with the letters A..Z at codes `base` + 1 .. `base` + 26 and the
// terminal 00.
std::string LetterTable(unsigned base) {
    std::string table = "[00] terminal\r\n";
    for (unsigned i = 0; i < 26; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "[%02X] \"%c\"\r\n", base + 1 + i, 'A' + i);
        table += line;
    }
    return table;
}

void Put(Bytes& image, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
}

TEST(LocateCommand, ListsExactWideAndRelativeMatchesNumberedOnAcrossKinds) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    Bytes image(0x10000, 0x00);
    Put(image, 0x0100, {0x43, 0x41, 0x42});             // CAB
    Put(image, 0x8000, {0x43, 0x41, 0x42});             // CAB again
    Put(image, 0x2000, {0x43, 0x10, 0x41, 0x20, 0x42}); // C?A?B
    Put(image, 0x3000, {0x63, 0x61, 0x62});             // the same shape, shifted
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "font.txt", "CAB"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "   1 000100h\n"
                             "   2 008000h\n"
                             "?  3 002000h\n"
                             "*  4 000100h\n"
                             "*  5 003000h\n"
                             "*  6 008000h\n");
}

TEST(LocateCommand, AnImageMappedByItsHeaderShowsImageOffsets) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    Bytes file(512 + 0x20000, 0x00);
    // A LoROM header (map mode 20h) with a checksum pair adding up to FFFFh.
    Put(file, 512 + 0x7FC0, Bytes(21, 0x20));
    Put(file, 512 + 0x7FD5, {0x20, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0xCB, 0xED, 0x34, 0x12});
    Put(file, 512 + 0x7FFC, {0x00, 0x80});
    Put(file, 512 + 0x11000, {0x43, 0x41, 0x42}); // CAB in bank 2
    ws.write("game.smc", file);
    auto result = ws.run({"game.smc", "l", "font.txt", "CAB"});
    EXPECT_EQ(result.status, 0);
    // Image offsets, which d# and every other command take back as they
    // are (the CPU sees the text at 02:9000h).
    EXPECT_EQ(result.output, "   1 011000h\n*  2 011000h\n"); // exact, and relative
}

TEST(LocateCommand, OffsetsExcludeTheHeaderAndAMatchAtOffsetZeroCounts) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    const Bytes text = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                        0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C}; // ABCDEFGHIJKL
    Bytes file(512 + 0x8000, 0x00);
    Put(file, 100, text);              // inside the copier header
    Put(file, 512 + 0, text);          // image offset 0
    Put(file, 512 + 16384 - 10, text); // across the first window boundary
    Put(file, file.size() - 11,
        {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
         0x4B}); // runs into the end of the image
    ws.write("game.smc", file);
    auto result = ws.run({"game.smc", "l", "font.txt", "ABCDEFGHIJKL"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "   1 000000h\n"
                             "   2 003FF6h\n"
                             "*  3 000000h\n"
                             "*  4 003FF6h\n");
}

TEST(LocateCommand, CodesFromEightyToFFCompareLikeAnyOther) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0xC0)); // H = C8, I = C9
    Bytes image(0x100, 0x00);
    Put(image, 0x10, {0xC8, 0xC9});
    Put(image, 0x20, {0xC8, 0x00, 0xC9});
    Put(image, 0x30, {0x08, 0x09});
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "font.txt", "HI"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "   1 000010h\n"
                             "?  2 000020h\n"
                             "*  3 000010h\n"
                             "*  4 000030h\n");
}

TEST(LocateCommand, TheLimitOfTenIsCheckedBetweenKinds) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    ws.enableLog();
    // Twelve single A bytes: all twelve print, no other kind runs.
    Bytes image(0x1000, 0x00);
    for (std::size_t i = 0; i < 12; ++i) {
        image[0x10 + 0x20 * i] = 0x41;
    }
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "font.txt", "A"});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, " %3d %06Xh\n", i + 1, 0x10 + 0x20 * i);
        expected += line;
    }
    EXPECT_EQ(result.output, expected);
    EXPECT_NE(ws.log().find("Kelvarin_Locate("), std::string::npos);
    EXPECT_EQ(ws.log().find("Kelvarin_LocateWide("), std::string::npos);
    EXPECT_EQ(ws.log().find("Kelvarin_LocateRelative("), std::string::npos);
}

TEST(LocateCommand, TwelfthMatchIsAWideOneAndRelativeIsSkipped) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    Bytes image(0x20000, 0x00);
    for (std::size_t i = 0; i < 9; ++i) {
        Put(image, 0x100 * (i + 1), {0x41, 0x42});
    }
    Put(image, 0x5000, {0x41, 0xFF, 0x42});
    Put(image, 0x6000, {0x41, 0x43, 0x42});
    Put(image, 0x01A2F0, {0x41, 0x00, 0x42});
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "font.txt", "AB"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "   1 000100h\n   2 000200h\n   3 000300h\n   4 000400h\n"
                             "   5 000500h\n   6 000600h\n   7 000700h\n   8 000800h\n"
                             "   9 000900h\n"
                             "? 10 005000h\n? 11 006000h\n? 12 01A2F0h\n");
}

TEST(LocateCommand, NothingToFindEndsWithNoMatchesFound) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    ws.write("game.gb", Bytes(0x400, 0x00));
    // Not stored anywhere; and a text that is the terminal alone.
    for (const char* text : {"XYZ", ""}) {
        auto result = ws.run({"game.gb", "l", "font.txt", text});
        EXPECT_EQ(result.status, 255) << text;
        EXPECT_EQ(result.output, "No matches found.\n") << text;
    }
}

// "No matches found." is printed, not stored as the last error: the run
// log holds no error line for it, and a message file may name the
// searched text (data3), with and without a table.
TEST(LocateCommand, NoMatchesIsAMessageThatNamesTheSearchedText) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    ws.write("game.gb", Bytes(0x400, 0x00));
    ws.write("kelvarin.msg",
             std::string("KELVARIN_MESSAGE(KVMSG_SEARCH_NOTFOUND, \"Nothing like [data3].\")\n"));
    for (const char* table : {"font.txt", "-"}) {
        ws.enableLog();
        auto result = ws.run({"game.gb", "l", table, "XYZ"});
        EXPECT_EQ(result.status, 255) << table;
        EXPECT_EQ(result.output, "Nothing like XYZ.\n") << table;
        const std::string log = ws.log();
        EXPECT_EQ(log.find("SetLastError"), std::string::npos) << log;
        EXPECT_EQ(log.find("Kelvarin_GetLastError"), std::string::npos) << log;
        EXPECT_NE(log.find("Kelvarin_GetString(KVMSG_SEARCH_NOTFOUND)"), std::string::npos) << log;
    }
}

TEST(LocateCommand, FontNumberAfterTheLetterChoosesTheFont) {
    Workspace ws;
    ws.write("kana.txt", "[00] terminal\r\n[41] \"A\" {a}\r\n[42] \"B\" {b}\r\n");
    Bytes image(0x100, 0x00);
    Put(image, 0x80, {0x41, 0x42});
    ws.write("game.gb", image);
    for (const char* command : {"l2", "lj"}) {
        auto result = ws.run({"game.gb", command, "kana.txt", "ab"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.output, "   1 000080h\n*  2 000080h\n") << command;
    }
}

TEST(LocateCommand, FailuresShowTheirMessage) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    ws.write("game.gb", Bytes(0x400, 0x00));
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"game.gb", "l", "font.txt", "abc"},
         "Unable to encode: a\n"}, // the character without a code
        {{"game.gb", "l", "missing.txt", "ABC"}, "Error opening missing.txt.\n"},
        {{"absent.gb", "l", "font.txt", "ABC"}, "Error opening absent.gb.\n"},
        {{"game.gb", "l2", "font.txt", "ABC"}, "Invalid font ID: 2\n"},
    };
    for (const Case& c : cases) {
        auto result = ws.run(c.args);
        EXPECT_EQ(result.status, 255) << c.output;
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(LocateCommand, LogsEachSearchCallAndItsMatches) {
    Workspace ws;
    ws.write("font.txt", LetterTable(0x40));
    Bytes image(0x8000, 0x00);
    Put(image, 0x4321, {0x42, 0x45});
    ws.write("game.gb", image);
    ws.enableLog();
    auto result = ws.run({"game.gb", "l", "font.txt", "BE"});
    EXPECT_EQ(result.output, "   1 004321h\n*  2 004321h\n");
    // The search calls and their detail lines, with the pattern's address
    // written as P.
    std::istringstream log(ws.log());
    std::string calls;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("Kelvarin_Locate", 0) == 0) {
            line = std::regex_replace(line, std::regex("\\(0x[0-9A-F]+,"), "(P,");
        } else if (line.rfind("  address=", 0) != 0) {
            continue;
        }
        calls += line + "\n";
    }
    EXPECT_EQ(calls, "Kelvarin_Locate(P,2)\r\n"
                     "  address=0x4321\r\n"
                     "Kelvarin_Locate(P,2)\r\n"
                     "Kelvarin_LocateWide(P,2)\r\n"
                     "Kelvarin_LocateRelative(P,2)\r\n"
                     "  address=0x4321\r\n"
                     "Kelvarin_LocateRelative(P,2)\r\n");
}

} // namespace

namespace {

// A two-byte end code is not searched for, neither of its bytes; a table
// whose end code has a text encodes a text without it.
TEST(LocateCommand, EndCodesOfTwoBytesAndWithTexts) {
    struct Case {
        std::string name;
        std::string table;
    };
    const std::vector<Case> cases = {
        {"two.txt", "[41] \"A\" [42] \"B\" [FFFE] terminal"},
        {"text.tbl", "41=A\n42=B\n/FF=<END>"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write(c.name, c.table);
        Bytes image(0x10000, 0x00);
        Put(image, 0x0200, {0x41, 0x42, 0x41, 0x42, 0x41, 0xFF, 0xFE});
        ws.write("game.gb", image);
        auto result = ws.run({"game.gb", "l", c.name, "AB"});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output.substr(0, 26), "   1 000200h\n   2 000202h\n") << c.name;
    }
}

} // namespace
