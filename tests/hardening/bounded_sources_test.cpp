// Patch sources that multiply: includes that include each other many
// times, and macros that replay macros. Each run ends quickly with a
// clear error instead of reading or growing for ever, and the image is
// left as it was.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// `files` files f1..fN, each including the next one `fanOut` times and
// ending with `blankLines` empty lines; top.pat opens a block and
// includes f1.
void WriteIncludeTree(const Workspace& ws, int files, int fanOut, int blankLines) {
    for (int i = 1; i <= files; ++i) {
        std::string text;
        if (i < files) {
            for (int k = 0; k < fanOut; ++k) {
                text += ".INCLUDE \"f" + std::to_string(i + 1) + ".pat\"\n";
            }
        }
        text += std::string(std::size_t(blankLines), '\n');
        ws.write("f" + std::to_string(i) + ".pat", text);
    }
    ws.write("top.pat", ".ADDRESS $8000\n.INCLUDE \"f1.pat\"\n");
}

struct BombCase {
    const char* name;
    void (*write)(const Workspace&);
    const char* message;
};

const BombCase kBombs[] = {
    // 31 files of 10 includes each: 10^30 file reads without a bound.
    {"IncludesEachTenTimes", [](const Workspace& ws) { WriteIncludeTree(ws, 31, 10, 0); },
     ".INCLUDE of more than 16384 files in all not supported.\n"},
    // Few files, many lines: 4369 file reads of 4096 lines each.
    {"LinesThroughIncludes", [](const Workspace& ws) { WriteIncludeTree(ws, 4, 16, 4096); },
     "patch files of more than 4194304 lines in all not supported.\n"},
    // 16 macros, each replaying the one before 16 times: 16^16 items.
    {"MacrosReplayingMacros",
     [](const Workspace& ws) {
         std::string text = "m0 .MACRO\n";
         for (int j = 0; j < 16; ++j) {
             text += " .BYTE $EA\n";
         }
         text += ".ENDM\n";
         for (int k = 1; k < 16; ++k) {
             text += "m" + std::to_string(k) + " .MACRO\n";
             for (int j = 0; j < 16; ++j) {
                 text += " _m" + std::to_string(k - 1) + "\n";
             }
             text += ".ENDM\n";
         }
         text += ".ADDRESS $8000\n _m15\n";
         ws.write("top.pat", text);
     },
     "blocks of more than 16777216 items not supported.\n"},
};

class BoundedSources : public testing::TestWithParam<BombCase> {};

TEST_P(BoundedSources, StopWithAClearErrorAndLeaveTheImage) {
    Workspace ws;
    const Bytes image = RomBuilder(0x10000).pattern().header(512).file();
    ws.write("game.smc", image);
    GetParam().write(ws);
    const auto result = ws.run({"game.smc", "p", "top.pat"});
    EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Patch successful"), std::string::npos) << result.output;
    EXPECT_EQ(ws.readBytes("game.smc"), image);
}

INSTANTIATE_TEST_SUITE_P(Bombs, BoundedSources, testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.name); });

// The same macros in moderation still assemble: the budget is the
// block's, not each replay's.
TEST(BoundedSources, MacrosWithinTheBudgetAssemble) {
    Workspace ws;
    ws.write("game.smc", RomBuilder(0x10000).header(512).file());
    ws.write("top.pat", "m0 .MACRO\n .BYTE $EA\n .BYTE $EB\n.ENDM\n"
                        "m1 .MACRO\n _m0\n _m0\n.ENDM\n"
                        ".ADDRESS $8000\n _m1\n _m1\n _m0\n");
    const auto result = ws.run({"game.smc", "p", "top.pat"});
    EXPECT_EQ(result.status, 0) << result.output;
    const auto bytes = ws.readBytes("game.smc");
    ASSERT_TRUE(bytes);
    const Bytes expected = {0xEA, 0xEB, 0xEA, 0xEB, 0xEA, 0xEB, 0xEA, 0xEB, 0xEA, 0xEB, 0x00};
    // An image without a base maps $8000 to offset 8000h, after the header.
    const std::ptrdiff_t at = 512 + 0x8000;
    EXPECT_EQ(Bytes(bytes->begin() + at, bytes->begin() + at + 11), expected);
}

} // namespace
