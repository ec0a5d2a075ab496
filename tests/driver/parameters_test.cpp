/*
 * Tests the text rules for command-line parameters and the functions that turn such texts into
 * numbers. The first tests feed single words to the rules; the later ones build a whole argv, find
 * the command's row by its letter and let the driver check the words against that row. The number
 * tests show that parsing is looser than the rules: 1F is refused as a number text, yet
 * ParseNumber reads it as 1. The last test walks the command table, so a parameter type without a
 * row of its own fails here.
 */
#include "console/console.h"
#include "driver/command_table.h"
#include "driver/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the tests of file names, numbers and addresses; the text is also printed on failure,
// to tell which case broke.
struct RuleCase {
    const char* text;
    bool passes;
};

// Bytes from 80h up must pass in whatever encoding they come. Where char is signed they are
// negative, so a plain comparison with the space character would wrongly refuse them. The empty
// text passes too: it holds no character that could offend.
TEST(ParameterRules, FileNameCharacters) {
    const RuleCase cases[] = {
        {"game.smc", true},
        {"roms\\game.smc", true},
        {"../game.smc", true},
        {"a_b-c+d!e?f#g&h'(i)", true},
        {"[x]^`", true},
        {"", true},
        // Every byte but the control characters: the names people have.
        {"C:\\roms\\game.smc", true},
        {"Game (Europe).gb", true},
        {"03-op sp,hl.gb", true},
        {"a$b%c*d;e<f>g=h@i\"j{k|l}m~n", true},
        {"caf\xc3\xa9", true},
        {"\xe9t\xe9.txt", true}, // Latin-1
        {"a\tb", false},
        {"a\nb", false},
        {"\x1b[0m", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsFileNameText(c.text), c.passes) << c.text;
    }
}

// Hexadecimal digits need exactly one marker: 1F has none and $1Fh has two, so both fail. The
// empty text and a lone h pass, but $ and 0x must be followed by a digit.
TEST(ParameterRules, NumberSyntax) {
    const RuleCase cases[] = {{"300", true}, {"1Fh", true},     {"abcH", true},   {"", true},
                              {"h", true},   {"$1F", true},     {"0x8000", true}, {"0XFF", true},
                              {"1F", false}, {"C08000", false}, {"e5", false},    {"12h3", false},
                              {"-5", false}, {"1hh", false},    {"g", false},     {"$", false},
                              {"0x", false}, {"$1Fh", false},   {"0x1g", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsNumberText(c.text), c.passes) << c.text;
    }
}

// The number rule holds for each part between slashes, which is why a lone / passes: it is two
// empty numbers. One unmarked part spoils the whole, as in 8000h/9A00.
TEST(ParameterRules, AddressSyntax) {
    const RuleCase cases[] = {
        {"8000h", true},   {"C08000h", true},     {"8000h/9000h", true}, {"12/34/56", true},
        {"/", true},       {"$8000", true},       {"0xC08000", true},    {"$8000/0x9000", true},
        {"C08000", false}, {"8000h/9A00", false}, {"8000x", false},      {"h8000", false},
        {"12h/3h4", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsAddressText(c.text), c.passes) << c.text;
    }
}

// Case does not matter, but the whole name must match: a trailing space or the bare start of a
// name, as in MODE, is refused.
TEST(ParameterRules, TileFormatNames) {
    for (const char* name : {"SNES1", "snes2", "Snes", "NES1", "nes", "GB1", "gb", "GB2", "gb4",
                             "Gen", "NES2", "ngp", "snes8", "Mode7"}) {
        EXPECT_TRUE(driver::IsTileFormatName(name)) << name;
    }
    for (const char* name : {"snes3", "", "GBC", "SNES ", "GEN2", "MODE"}) {
        EXPECT_FALSE(driver::IsTileFormatName(name)) << name;
    }
}

// What a failing parameter's reason says: which parameter, and why.
TEST(ParameterRules, AFaultNamesTheParameterAndTheReason) {
    struct Case {
        std::vector<std::string> words;
        // Index into argv, where 0 is the program, 1 the game file and 2 the command letter, so
        // the first parameter is 3. A missing parameter gets the index it would have had: d with
        // only t.txt fills 0 to 3 and reports 4.
        int position;
        std::string reason;
    };
    const std::string number = "decimal digits (32768), or hexadecimal digits ending with h "
                               "(8000h) or starting with $ ($8000) or 0x (0x8000)";
    // The hint to add h goes to words that a final h would make valid, such as 1F or 8000h/9A00.
    // For 80-00 and -5 the reason spells out the full syntax instead.
    const Case cases[] = {
        {{"a", "C08000"}, 3, "\"C08000\" is not a number; hexadecimal numbers end with h: C08000h"},
        {{"x", "t.txt", "d.txt", "8000h", "1F", "2"},
         6,
         "\"1F\" is not a number; hexadecimal numbers end with h: 1Fh"},
        {{"x", "t.txt", "d.txt", "8000h/9A00", "2", "2"},
         5,
         "\"8000h/9A00\" is not a number; hexadecimal numbers end with h: 8000h/9A00h"},
        {{"d", "t.txt", "d.txt", "80-00"},
         5,
         "\"80-00\" is not an address; an address is numbers separated by /, each " + number},
        {{"o", "t.txt", "-5"}, 4, "\"-5\" is not a number; a number is " + number},
        {{"d", "t.txt"}, 4, "is missing"},
        {{"l", "t.txt"}, 4, "is missing"},
        {{"b", "0", "pic\x1B.bmp"},
         4,
         "\"pic\\x1B.bmp\" holds the control character 1Bh; file names cannot"},
        {{"b", "0", "pic.bmp", "snes3"},
         5,
         "\"snes3\" is not a tile format; the formats are SNES1, SNES2, SNES, NES, GB1, GB, "
         "GB2, GB4, GEN, NES2, NGP, SNES8, MODE7"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"kelvarin", "game.smc"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // The loop needs the reference: argv points into the strings of words, so a copy would
        // leave dangling pointers, and words must not change afterwards.
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        const CommandEntry* row = FindCommand(words[2][0]);
        ASSERT_NE(row, nullptr);
        auto fault = driver::FindParameterFault(*row, int(argv.size()), argv.data());
        ASSERT_TRUE(fault) << c.reason;
        EXPECT_EQ(fault->position, c.position) << c.reason;
        EXPECT_EQ(fault->reason, c.reason);
    }
}

// Runs the row check on a command line given as words.
bool Check(char letter, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    const CommandEntry* row = FindCommand(letter);
    // An unknown letter also gives false, so each letter with a false case below has a true case
    // as well, which proves that its row exists.
    return row && driver::CheckParameters(*row, int(argv.size()), argv.data());
}

TEST(ParameterRules, RowsCheckPresenceAndContent) {
    EXPECT_TRUE(Check('i', {"kelvarin", "game.smc", "i", "clean.smc"}));
    EXPECT_TRUE(Check('i', {"kelvarin", "game.smc", "i", "clean.smc", "out.ips"}));
    EXPECT_FALSE(Check('i', {"kelvarin", "game.smc", "i"}));
    EXPECT_FALSE(Check('i', {"kelvarin", "game.smc", "i", "clean\n.smc"}));
    EXPECT_TRUE(Check('f', {"kelvarin", "g.smc", "f", "8000h", "pic.bmp", "snes2"}));
    EXPECT_FALSE(Check('f', {"kelvarin", "g.smc", "f", "8000h", "pic.bmp", "snes3"}));
    EXPECT_TRUE(Check('l', {"kelvarin", "g.smc", "l", "jp.txt", "any text: at all"}));
    EXPECT_TRUE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "10", "2"}));
    EXPECT_FALSE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "10"}));
    EXPECT_FALSE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "-1", "2"}));
    // Arguments beyond the row's parameters are not checked.
    EXPECT_TRUE(Check('p', {"kelvarin", "g.smc", "p", "fix.txt", "any thing"}));
    EXPECT_EQ(FindCommand('q'), nullptr);
    // This is the letter an empty command word would yield, since its first character reads as the
    // terminator.
    EXPECT_EQ(FindCommand('\0'), nullptr);
}

TEST(NumberConversion, ParseNumber) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Without a marker, reading is decimal and stops at the first other character. Too large a
    // decimal number stops at the 32-bit maximum instead of wrapping.
    const Case cases[] = {{"300", 300},
                          {"300h", 0x300},
                          {"$300", 0x300},
                          {"0x300", 0x300},
                          {"0XC08000", 0xC08000},
                          {"1F", 1},
                          {"10", 10},
                          {"10h", 16},
                          {"  -42x", -42},
                          {"", 0},
                          {"12345678h", 0x2345678},
                          {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
    }
}

TEST(NumberConversion, ParseHex) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // A slash takes a digit's place as 0, so 12/34 gives 12034h. With a final h only seven digits
    // survive, and the result is sign-extended from bit 27: F000000h becomes FF000000h, while
    // F0000000h loses its F and gives 0.
    const Case cases[] = {{"1F", 0x1F},
                          {"1Fh", 0x1F},
                          {"12/34", 0x12034},
                          {"12345678h", 0x2345678},
                          {"123456789", 0x23456789},
                          {"F000000h", std::int32_t(0xFF000000)},
                          {"F0000000h", 0},
                          {"", 0},
                          {"xyz", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
    }
}

TEST(NumberConversion, FontNumber) {
    const std::pair<char, int> cases[] = {{'2', 2}, {'9', 9}, {'J', 2},  {'j', 2},
                                          {'1', 1}, {'0', 1}, {'\0', 1}, {'x', 1}};
    for (auto [c, n] : cases) {
        // Printed as a code, because the terminator would not show as a character.
        EXPECT_EQ(FontNumber(c), n) << int(c);
    }
}

} // namespace

namespace {

// Every parameter a command takes has its row, so that its check, its
// usage word and its fault message exist.
TEST(ParamKinds, EveryCommandParameterHasItsRow) {
    for (const CommandEntry& row : CommandTable()) {
        // A zero ends the list early; the bound is tested first, so a row with eight parameters is
        // not read past its last one.
        for (int k = 0; k < 8 && row.param_types[k] != 0; ++k) {
            const driver::ParamKind* kind = driver::FindParamKind(row.param_types[k]);
            ASSERT_NE(kind, nullptr) << row.code << " parameter " << k;
            EXPECT_NE(kind->label, 0) << row.code << " parameter " << k;
        }
    }
    // Zero marks the end of a row's list, so it must not be a kind itself.
    EXPECT_EQ(driver::FindParamKind(0), nullptr);
}

} // namespace
