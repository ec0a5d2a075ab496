// The command line as handlers read it: parameters in order with the
// option words taken out where the command takes them, and the status a
// handler's result gives the run.
#include "console/command_line.h"

#include "console/console.h"
#include "driver/process_state.h"
#include "messages/error_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Parameters(const CommandLine& line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.count(); ++i) {
        out.emplace_back(line.parameter(i));
    }
    return out;
}

TEST(CommandLineWords, OptionWordsComeOutOnlyWhereTheCommandTakesThem) {
    const std::vector<std::string> words = {"game.sfc", "x2",  "font.tbl", "--append", "out.txt",
                                            "--order",  "big", "--",       "--named"};
    const CommandLine dump(words, {true, "append"});
    EXPECT_EQ(dump.image(), "game.sfc");
    EXPECT_EQ(dump.font(), 2);
    EXPECT_EQ(Parameters(dump), (std::vector<std::string>{"font.tbl", "out.txt", "--named"}));
    ASSERT_EQ(dump.options().size(), 2u);
    EXPECT_EQ(dump.options()[0].name, "append");
    EXPECT_FALSE(dump.options()[0].hasValue);
    EXPECT_EQ(dump.options()[1].name, "order");
    EXPECT_EQ(dump.options()[1].value, "big");

    // Without the flag, --append takes the next word as its value.
    const CommandLine tiles(words, {true, {}});
    EXPECT_EQ(tiles.options()[0].value, "out.txt");

    // A command without option words sees every word as a parameter.
    const CommandLine plain(words, {});
    EXPECT_EQ(plain.count(), words.size() - 2);
    EXPECT_TRUE(plain.options().empty());
    EXPECT_EQ(plain.after(), std::vector<std::string>(words.begin() + 2, words.end()));
}

TEST(CommandLineWords, MissingParametersAndNumbers) {
    const CommandLine line({"game.sfc", "e", "8000h"}, {});
    EXPECT_EQ(line.font(), 1);
    EXPECT_TRUE(line.has(0));
    EXPECT_FALSE(line.has(1));
    EXPECT_EQ(line.parameter(1), nullptr);
    EXPECT_EQ(line.number(0), 0x8000);
    EXPECT_EQ(line.number(1, 0xFF), 0xFF);
    const CommandLine listing({"game.sfc", "arp"}, {});
    EXPECT_TRUE(listing.commandHas('r'));
    EXPECT_TRUE(listing.commandHas('p'));
    EXPECT_FALSE(listing.commandHas('a'));
}

TEST(CommandLineWords, AFailedStatusEndsTheRunWithItsMessage) {
    EXPECT_EQ(FinishCommand(Status{}), 0);
    testing::internal::CaptureStdout();
    const int status = FinishCommand(Diagnostic::of(KVERR_FORMAT_BAD, "unknown", {"XYZ"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown format: XYZ\n");
    EXPECT_EQ(status, -1);
}

TEST(CommandLineWords, AFailurePrintedAsAMessageIsPrintedOnceAndNotStored) {
    ResetProcessState();
    testing::internal::CaptureStdout();
    const Diagnostic printed =
        PrintedFailure(Diagnostic::of(KVMSG_DTE_FOUND, std::nullopt, {"4C10", "th", "7", "    7"}));
    const int status = FinishCommand(printed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    7 4C10 th\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    ResetProcessState();
}

} // namespace

namespace {

// A summary printed with its own values leaves the last error alone, so
// that a later failure reads what the failing step stored.
TEST(Notices, PrintWithTheirOwnValuesAndLeaveTheLastError) {
    Kelvarin_SetLastError(KVERR_FORMAT_BAD, "unknown", 0, 0, "XYZ");
    testing::internal::CaptureStdout();
    PrintNotice(Diagnostic::of(KVMSG_TILES_SUCCESS, "tiles.bmp"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tiles.bmp: Graphics updated\n");
    EXPECT_EQ(TheErrorRecord().code, KVERR_FORMAT_BAD);
    EXPECT_EQ(TheErrorRecord().file, "unknown");
}

} // namespace
