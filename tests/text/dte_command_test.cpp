// The o command end to end: scripts and tables built here, the printed
// pairs, exit status and run log.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using testing_support::Workspace;

// Letters A..Z at 41..5A, space 20, terminal 00, the control code F0 and
// the DTE code E0 for TH.
std::string DteTable() {
    std::string table = "[00] terminal\r\n[20] \" \"\r\n[F0] \"<wait>\"\r\n[E0] \"TH\"\r\n";
    for (char c = 'A'; c <= 'Z'; ++c) {
        char line[32];
        std::snprintf(line, sizeof line, "[%02X] \"%c\"\r\n", unsigned(c), c);
        table += line;
    }
    return table;
}

// A script file: a header line, then one string per text.
std::string Script(const std::vector<std::string>& strings) {
    std::string script = "#GAME game.smc\r\n";
    for (std::size_t i = 0; i < strings.size(); ++i) {
        char header[32];
        std::snprintf(header, sizeof header, "[%04zX]\r\n", i);
        script += header;
        script += strings[i] + "\r\n";
    }
    return script;
}

std::string RunDte(const std::vector<std::string>& strings, std::vector<std::string> extra = {}) {
    Workspace ws;
    ws.write("font.txt", DteTable());
    ws.write("script.txt", Script(strings));
    std::vector<std::string> args = {"font.txt", "o", "script.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = ws.run(args);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST(DteCommand, ChoosesNonOverlappingPairsByRank) {
    // AB BC CD weigh 3, 2, 3: BC ranks lowest, AB and CD are taken.
    EXPECT_EQ(RunDte({"ABCD"}), "    1 4142 AB\n    1 4344 CD\n");
    // Two pairs of equal rank: the second is taken.
    EXPECT_EQ(RunDte({"ABC"}), "    1 4243 BC\n");
}

TEST(DteCommand, ControlCodesEndRuns) {
    // Two runs AB BC of equal ranks: BC from each.
    EXPECT_EQ(RunDte({"ABC<wait>ABC"}), "    2 4243 BC\n");
    // One run AB BC CA AB BC: AB, CA and BC.
    EXPECT_EQ(RunDte({"ABCABC"}), "    1 4142 AB\n    1 4243 BC\n    1 4341 CA\n");
}

TEST(DteCommand, ExistingDteCodeAddsItsPairAndJoinsItsNeighbours) {
    // A TH E lists AT, TH, HE: the outer pairs weigh more and are taken.
    EXPECT_EQ(RunDte({"ATHE"}), "    1 4154 AT\n    1 4845 HE\n");
    // TH TH lists TH, HT, TH.
    EXPECT_EQ(RunDte({"THTH"}), "    2 5448 TH\n");
}

// Comments and the underscore as a space, a missing script and a font
// number that names no loaded table: the case folders dte-pairs-*.

TEST(DteCommand, CountLimitsThePrintedLines) {
    const std::vector<std::string> strings = {"AB", "CD", "AB", "EF", "CD", "AB", "AB"};
    EXPECT_EQ(RunDte(strings), "    4 4142 AB\n    2 4344 CD\n    1 4546 EF\n");
    EXPECT_EQ(RunDte(strings, {"2"}), "    4 4142 AB\n    2 4344 CD\n");
    EXPECT_EQ(RunDte(strings, {"0"}), "");
    EXPECT_EQ(RunDte(strings, {"10h"}), "    4 4142 AB\n    2 4344 CD\n    1 4546 EF\n");
}

TEST(DteCommand, ScriptWithoutUsableStringsPrintsNothing) {
    EXPECT_EQ(RunDte({"A", "", "abc"}), "");
    Workspace ws;
    ws.write("font.txt", DteTable());
    ws.write("script.txt", "no string headers at all\r\nABCD\r\n");
    auto result = ws.run({"font.txt", "o", "script.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
}

TEST(DteCommand, AMissingTableFailsWithItsMessage) {
    Workspace ws;
    ws.write("script.txt", Script({"ABCD"}));
    auto noTable = ws.run({"nofont.txt", "o", "script.txt"});
    EXPECT_EQ(noTable.status, 255);
    EXPECT_EQ(noTable.output, "Error opening nofont.txt.\n");
}

TEST(DteCommand, LogsTheSizesOfEachStep) {
    Workspace ws;
    ws.write("font.txt", DteTable());
    const std::string script = Script({"ABCD", "AB<wait>CD"});
    ws.write("script.txt", script);
    ws.enableLog();
    auto result = ws.run({"font.txt", "o", "script.txt"});
    EXPECT_EQ(result.output, "    2 4142 AB\n    2 4344 CD\n");
    // Pairs: AB BC CD 0 AB 0 CD 0.
    const std::string expected = "  filelength=" + std::to_string(script.size()) +
                                 "\r\n"
                                 "  DTElength=8\r\n"
                                 "  possible DTE pairs=3\r\n"
                                 "  pruned DTE length=4\r\n"
                                 "  pruned DTE pairs=2\r\n";
    EXPECT_NE(ws.log().find(expected), std::string::npos) << ws.log();
}

} // namespace

namespace {

// Tables whose only end code has a text, and dumps of more than 65,536
// strings, whose headers have five hex digits.
TEST(DteCommand, TextEndCodesAndFiveDigitHeaders) {
    Workspace ws;
    ws.write("font.tbl", "/FF=<END>\r\n41=A\r\n42=B\r\n43=C\r\n");
    ws.write("script.txt", "load \"font.tbl\"\r\n\r\n[FFFF] ; 01A400\r\n; ABC<END>\r\nABC<END>\r\n"
                           "\r\n[10000] ; 01A404\r\n; ABC<END>\r\nABC<END>\r\n");
    auto result = ws.run({"font.tbl", "o", "script.txt"});
    EXPECT_EQ(result.status, 0) << result.output;
    // Two blocks, each the run AB BC: BC from each; a header read as text
    // would join the blocks.
    EXPECT_EQ(result.output, "    2 4243 BC\n");
}

} // namespace

namespace {

// A line-break code breaks runs like a control code: no pair holds it,
// so every pair prints on one line.
TEST(DteCommand, LineBreakCodesArePairedWithNothing) {
    Workspace ws;
    ws.write("font.txt", DteTable() + "[01] newline\r\n");
    ws.write("script.txt", Script({"AB\r\nAB\r\nAB"}));
    auto result = ws.run({"font.txt", "o", "script.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "    3 4142 AB\n");
}

} // namespace
