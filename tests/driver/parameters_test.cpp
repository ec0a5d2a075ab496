#include "driver/command_table.h"
#include "console/console.h"
#include "driver/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RuleCase {
    const char* text;
    bool passes;
};

TEST(ParameterRules, FileNameCharacters) {
    const RuleCase cases[] = {
        {"game.smc", true},
        {"roms\\game.smc", true},
        {"../game.smc", true},
        {"a_b-c+d!e?f#g&h'(i)", true},
        {"[x]^`", true},
        {"", true},
        {"C:\\roms\\game.smc", false},
        {"my game.smc", false},
        {"a$b", false},
        {"a%b", false},
        {"a*b", false},
        {"a,b", false},
        {"a;b", false},
        {"a<b", false},
        {"a=b", false},
        {"a@b", false},
        {"a\"b", false},
        {"a{b", false},
        {"a|b", false},
        {"a~b", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsFileNameText(c.text), c.passes) << c.text;
    }
}

TEST(ParameterRules, NumberSyntax) {
    const RuleCase cases[] = {{"1F", true},   {"1Fh", true},  {"300", true},   {"", true},
                              {"abcH", true}, {"$1F", false}, {"12h3", false}, {"-5", false},
                              {"1hh", false}, {"g", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsNumberText(c.text), c.passes) << c.text;
    }
}

TEST(ParameterRules, AddressSyntax) {
    const RuleCase cases[] = {{"8000h", true},    {"C08000", true},   {"8000h/9000h", true},
                              {"12/34/56", true}, {"/", true},        {"8000x", false},
                              {"h8000", false},   {"12h/3h4", false}, {"$8000", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver::IsAddressText(c.text), c.passes) << c.text;
    }
}

TEST(ParameterRules, TileFormatNames) {
    for (const char* name : {"SNES1", "snes2", "Snes", "NES1", "nes", "GB1", "gb"}) {
        EXPECT_TRUE(driver::IsTileFormatName(name)) << name;
    }
    for (const char* name : {"snes3", "", "GBC", "SNES "}) {
        EXPECT_FALSE(driver::IsTileFormatName(name)) << name;
    }
}

// Runs the row check on a command line given as words.
bool Check(char letter, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    const CommandEntry* row = FindCommand(letter);
    return row && driver::CheckParameters(*row, int(argv.size()), argv.data());
}

TEST(ParameterRules, RowsCheckPresenceAndContent) {
    EXPECT_TRUE(Check('i', {"kelvarin", "game.smc", "i", "clean.smc"}));
    EXPECT_TRUE(Check('i', {"kelvarin", "game.smc", "i", "clean.smc", "out.ips"}));
    EXPECT_FALSE(Check('i', {"kelvarin", "game.smc", "i"}));
    EXPECT_FALSE(Check('i', {"kelvarin", "game.smc", "i", "c:clean.smc"}));
    EXPECT_TRUE(Check('f', {"kelvarin", "g.smc", "f", "8000h", "pic.bmp", "snes2"}));
    EXPECT_FALSE(Check('f', {"kelvarin", "g.smc", "f", "8000h", "pic.bmp", "snes3"}));
    EXPECT_TRUE(Check('l', {"kelvarin", "g.smc", "l", "jp.txt", "any text: at all"}));
    EXPECT_TRUE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "10", "2"}));
    EXPECT_FALSE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "10"}));
    EXPECT_FALSE(Check('x', {"kelvarin", "g.smc", "x", "t.txt", "d.txt", "8000h", "-1", "2"}));
    // Arguments beyond the row's parameters are not checked.
    EXPECT_TRUE(Check('p', {"kelvarin", "g.smc", "p", "fix.txt", "any thing"}));
    EXPECT_EQ(FindCommand('q'), nullptr);
    EXPECT_EQ(FindCommand('\0'), nullptr);
}

TEST(NumberConversion, ParseNumber) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"300", 300},
                          {"300h", 0x300},
                          {"$300", 0x300},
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
        EXPECT_EQ(FontNumber(c), n) << int(c);
    }
}

} // namespace
