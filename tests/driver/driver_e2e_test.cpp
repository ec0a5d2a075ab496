// The command line as a user meets it: usage texts, exit statuses, the
// run log and message files.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testing_support::Workspace;

// Adjacent literals join without a break, so the w line runs on into "font file" on one output
// line. The text is compared whole, so a change to one space or newline here has to match the
// program's output.
const char* const kFullUsage =
    "usage: kelvarin <rom> <command> <parameters>\n"
    "\n"
    "valid command/parameters are:\n"
    " f  <address> <bmpfile> [format]  -  insert tile graphics\n"
    " b  <address> <bmpfile> [format]  -  bmp tile graphics dump\n"
    " c  <fontfile>  -  convert thingy table to kelvarin file, <rom> = thingy table\n"
    " l# <fontfile> \"<string>\"  -  locate string\n"
    " d# <fontfile> <dumpfile> <address> [count]  -  dump script\n"
    " x# <fontfile> <dumpfile> <address> <size> <frequency> [count]  -  pointer dump\n"
    " z# <fontfile> <dumpfile> <offset> <address> <size> <frequency> [count]  -  pointer dump\n"
    " t# <textfile>  -  insert script\n"
    " i  <originalrom> [ipsfile]  -  create ips file\n"
    " p  <patchfile>  -  apply patch file\n"
    " a  <address> [variablefile]  -  decompile\n"
    " o  <textfile> [count]  -  calculate DTE pairs, <rom> = font file\n"
    " v  [rom]  -  describe patch, <rom> = patch file\n"
    " e  <size> [fillbyte]  -  expand rom\n"
    " w# <textfile> \"<string>\" <fontfile>  -  choose DTE/MTE entries for free codes, <rom> = "
    "font file\n"
    " ar  like a, and follows calls; a vectors and ar vectors list from the reset, NMI and IRQ "
    "vectors\n"
    "\n"
    "where # is the font ID to use (1 if unspecified)\n"
    "--mapping <name> before <rom> gives the image's layout: lorom, hirom, exhirom, nrom, "
    "nes16k, gameboy, linear or linear:BASE\n"
    "\n"
    "b and f options: --palette snes|gbc|gb|nes|gen:<address> --tiles <count> --width <tiles> "
    "--cells 8x8|8x16|16x16 --tilemap snes|gb|nes:<address>:<columns>x<rows> --budget <count>\n"
    "for example: kelvarin game.smc b 20000h font.png snes --palette snes:1F000h --cells 8x16\n"
    "x and z options: --place <address>|<low>/<high> --order big|little --stride <bytes> --base "
    "offset|self|table --fixed <bytes> --pad <byte> --prefix 1|2\n"
    "d, x and z option: --embedded <code>/<size> (a code of the text followed by a pointer of "
    "<size> bytes)\n";

// This is the date as seen in UTC. The program converts a fixed moment to local time, so a test
// that compares the whole banner has to set TZ as well.
const char* const kBanner = "Kelvarin v0.80 - 12/18/2000 a toolkit for game translators\n";

TEST(Usage, FullUsageByteForByte) {
    Workspace ws;
    // No words at all, an image without a command, an unknown command and an empty command all end
    // in the same full usage.
    for (auto args :
         {std::vector<std::string>{}, std::vector<std::string>{"game.smc"},
          std::vector<std::string>{"game.smc", "q"}, std::vector<std::string>{"game.smc", ""}}) {
        // TZ is pinned because the banner's date would otherwise depend on the machine that runs
        // the test. An exit status of -1 reads as 255 on POSIX, where the parent sees only its low
        // eight bits.
        auto result = ws.run(args, {{"TZ", "UTC"}});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, std::string(kBanner) + kFullUsage);
    }
}

TEST(Usage, BannerDateFollowsTheTimeZone) {
    Workspace ws;
    // In POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC and PST8 eight
    // hours behind. The date turns to the 19th in the first and stays the 18th in the second, so
    // the stamped moment lies at 15:00 UTC or later on the 18th.
    auto east = ws.run({"game.smc"}, {{"TZ", "JST-9"}});
    EXPECT_EQ(east.output.substr(0, east.output.find('\n')),
              "Kelvarin v0.80 - 12/19/2000 a toolkit for game translators");
    auto west = ws.run({"game.smc"}, {{"TZ", "PST8"}});
    EXPECT_EQ(west.output.substr(0, west.output.find('\n')),
              "Kelvarin v0.80 - 12/18/2000 a toolkit for game translators");
}

TEST(Usage, OneCommandsUsageLine) {
    Workspace ws;
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    // The command letter may be upper case and carry a font digit, yet the line prints it as d#,
    // not D2. The closing line about the font ID appears only for commands that have the #. The
    // blank before each newline is part of the expected output.
    const Case cases[] = {
        {{"game.smc", "D2", "font.tbl", "out.txt"},
         "usage: kelvarin <rom> d# <fontfile> <dumpfile> <address> [count] \n"
         "where # is the font ID to use (1 if unspecified)\n"},
        {{"game.smc", "i"}, "usage: kelvarin <rom> i <originalrom> [ipsfile] \n"},
        {{"game.smc", "f", "8000h", "pic.bmp", "snes3"},
         "usage: kelvarin <rom> f <address> <bmpfile> [format] \n"},
        {{"game.smc", "x", "t.txt", "d.txt", "8000h", "10", "-2"},
         "usage: kelvarin <rom> x# <fontfile> <dumpfile> <address> <size> <frequency> [count] \n"
         "where # is the font ID to use (1 if unspecified)\n"},
        {{"game.smc", "c", "table\t.tbl"}, "usage: kelvarin <rom> c <fontfile> \n"},
    };
    for (const auto& c : cases) {
        auto result = ws.run(c.args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, c.output);
    }
}

// A failing parameter is named, with its reason, on standard error; the
// usage line on standard output and the run log stay as they were.
TEST(Usage, AFailingParameterSaysWhichAndWhyOnStandardError) {
    Workspace ws;
    struct Case {
        std::vector<std::string> args;
        const char* errors;
        const char* output;
    };
    const char* const aUsage = "usage: kelvarin <rom> a <address> [variablefile] \n";
    const char* const bUsage = "usage: kelvarin <rom> b <address> <bmpfile> [format] \n";
    // Parameters are numbered as the words after the program's name: the image is 1 and the
    // command 2, so the first word after the command is 3. C08000 and 1F40 hold hexadecimal digits
    // without a mark, so the reason suggests the same word with an h; -5 could not be mended that
    // way and gets the general rule for numbers.
    const Case cases[] = {
        {{"game.smc", "a", "C08000"},
         "kelvarin: parameter 3 (<address>) \"C08000\" is not a number; hexadecimal numbers "
         "end with h: C08000h\n",
         aUsage},
        {{"game.smc", "b", "1F40", "x.bmp", "snes3"},
         "kelvarin: parameter 3 (<address>) \"1F40\" is not a number; hexadecimal numbers end "
         "with h: 1F40h\n",
         bUsage},
        {{"game.smc", "b", "8000h", "x.bmp", "snes3"},
         "kelvarin: parameter 5 ([format]) \"snes3\" is not a tile format; the formats are "
         "SNES1, SNES2, SNES, NES, GB1, GB, GB2, GB4, GEN, NES2, NGP, SNES8, MODE7\n",
         bUsage},
        {{"game.smc", "o", "t.txt", "-5"},
         "kelvarin: parameter 4 ([count]) \"-5\" is not a number; a number is decimal digits "
         "(32768), or hexadecimal digits ending with h (8000h) or starting with $ ($8000) or "
         "0x (0x8000)\n",
         "usage: kelvarin <rom> o <textfile> [count] \n"},
        {{"game.smc", "i"},
         "kelvarin: parameter 3 (<originalrom>) is missing\n",
         "usage: kelvarin <rom> i <originalrom> [ipsfile] \n"},
        {{"game.smc", "l", "t.txt"},
         "kelvarin: parameter 4 (\"<string>\") is missing\n",
         "usage: kelvarin <rom> l# <fontfile> \"<string>\" \n"
         "where # is the font ID to use (1 if unspecified)\n"},
        {{"game.smc", "p", "fix\x1B[0m.pat"},
         "kelvarin: parameter 3 (<patchfile>) \"fix\\x1B[0m.pat\" holds the control character "
         "1Bh; file names cannot\n",
         "usage: kelvarin <rom> p <patchfile> \n"},
    };
    for (const auto& c : cases) {
        // The row that tests a missing original image has only two words, so the third is read
        // only when it is there.
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
        // With the log on for every row, the two output streams are checked while a log is being
        // written too.
        ws.enableLog();
        auto result = ws.run(c.args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.output, c.output);
    }
    // The reason reads the parameter's word without a look-up in the run
    // log: the word is looked up once, for the usage line.
    ws.enableLog();
    ws.run({"game.smc", "a", "C08000"});
    const std::string log = ws.log();
    const std::string lookUp = "Kelvarin_GetString(KVMSG_PARAM_ADDRESS)";
    // This has to come first: if the look-up were absent, find and rfind would both return npos
    // and the next comparison would pass.
    ASSERT_NE(log.find(lookUp), std::string::npos) << log;
    // The first and the last match are at the same place only when there is exactly one.
    EXPECT_EQ(log.find(lookUp), log.rfind(lookUp)) << log;
    // A command line that passes says nothing on standard error.
    EXPECT_EQ(ws.run({"game.smc", "a", "$8000"}).errors, "");
}

// The image's name follows the rule of every other file name: a control
// character there is refused before anything is read, and the run log's
// command line shows it escaped, one line as ever.
TEST(Usage, TheImageNameFollowsTheFileNameRule) {
    Workspace ws;
    // An IPS patch with its header and end mark but no records, so the patch gives no cause for
    // failure and the image's name is the one thing wrong.
    ws.write("fix.ips", std::string("PATCHEOF"));
    ws.enableLog();
    const auto result = ws.run({"ga\nme.smc", "p", "fix.ips"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.errors, "kelvarin: parameter 1 (<rom>) \"ga\\x0Ame.smc\" holds the control "
                             "character 0Ah; file names cannot\n");
    EXPECT_EQ(result.output, "usage: kelvarin <rom> p <patchfile> \n");
    const std::string log = ws.log();
    const std::size_t line = log.find("CommandLine=");
    ASSERT_NE(line, std::string::npos);
    // The cut ends at the first CR LF pair, not at the first LF. A raw newline from the image's
    // name would therefore stay inside the cut text and be caught by the last check.
    const std::string commandLine = log.substr(line, log.find("\r\n", line) - line);
    EXPECT_NE(commandLine.find(" ga\\x0Ame.smc p fix.ips "), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find('\n'), std::string::npos);
}

TEST(RunLog, AbsentLogIsNeverCreated) {
    Workspace ws;
    ws.run({"game.smc"});
    // The program writes a log only where the file already exists, so a plain run must leave the
    // folder without one.
    EXPECT_FALSE(ws.exists("kelvarin.log"));
}

TEST(RunLog, ExistingLogHoldsOnlyTheLastRun) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "Wine starts the program under its full path, which the log shows";
    }
    Workspace ws;
    // Creating the file is what switches logging on. Its text does not ask for append mode, so
    // each of the two runs below starts the log afresh.
    ws.write("kelvarin.log", "old contents of an earlier run\r\n");
    ws.run({"game.smc"});
    ws.run({"game.smc", "i"});
    std::string log = ws.log();
    // Searching backwards from position 0 can match only at position 0, so this tests that the log
    // begins with the text. More look-ups may follow it.
    EXPECT_EQ(log.rfind("Version=0.80\r\nCommandLine=kelvarin game.smc i \r\n"
                        "Kelvarin_GetString(KVMSG_USAGE_USAGE)\r\n"
                        "  format=usage\r\n"
                        "  string=usage\r\n"
                        "Kelvarin_GetString(KVMSG_PARAM_ROM)\r\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.find("old contents"), std::string::npos);
    // Each word on the logged command line is followed by a blank, so this text ends right after
    // the image's name and matches the first run alone, not the second with its i.
    EXPECT_EQ(log.find("CommandLine=kelvarin game.smc \r\n"), std::string::npos);
}

TEST(RunLog, AppendModeKeepsEveryRun) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "Wine starts the program under its full path, which the log shows";
    }
    Workspace ws;
    // The word at the start of the existing log selects append mode, and the line itself is kept.
    ws.write("kelvarin.log", "append\r\n");
    ws.run({"game.smc"});
    ws.run({"game.smc", "i"});
    std::string log = ws.log();
    auto first = log.find("------------------Version=0.80\r\nCommandLine=kelvarin game.smc \r\n");
    auto second =
        log.find("------------------Version=0.80\r\nCommandLine=kelvarin game.smc i \r\n");
    EXPECT_EQ(log.rfind("append\r\n", 0), 0u);
    // The marker line takes 6 letters plus CR LF, 8 bytes, so the first run's entry must follow
    // directly at offset 8.
    EXPECT_EQ(first, 8u);
    EXPECT_NE(second, std::string::npos);
    EXPECT_GT(second, first);
}

TEST(RunLog, AppendBeyondTheFirst31BytesTruncates) {
    Workspace ws;
    // After 26 fillers the word fills bytes 27 to 32, so its last letter falls just outside the 31
    // bytes searched. The log is then replaced, and its first line is the version.
    ws.write("kelvarin.log", std::string(26, '#') + "APPEND\r\n");
    ws.run({"game.smc"});
    EXPECT_EQ(ws.log().rfind("Version=0.80\r\n", 0), 0u);
}

TEST(MessageFile, ReplacesTextsByExactName) {
    Workspace ws;
    // Each entry tests one rule: a repeated name keeps its first text, a name in the wrong case
    // matches nothing, so <rom> stays, and a number can stand for a name, which here turns <size>
    // into <length>. A tab may follow the comma, and a text may run over a line break, which is
    // printed as it stands.
    ws.write("kelvarin.msg", "KELVARIN_MESSAGE(KVMSG_USAGE_USAGE, \"syntax\")\n"
                             "KELVARIN_MESSAGE(KVMSG_USAGE_USAGE, \"ignored, the first wins\")\n"
                             "KELVARIN_MESSAGE(kvmsg_param_rom, \"never used\")\n"
                             "KELVARIN_MESSAGE(-664, \"length\")\n"
                             "KELVARIN_MESSAGE(KVMSG_USAGE_FONT_ID,\t\"font\r\nnumber\")\n");
    // Too few parameters make the program print its usage line, which is built from the texts
    // replaced above.
    auto result = ws.run({"game.smc", "x", "t.txt"});
    EXPECT_EQ(result.output,
              "syntax: kelvarin <rom> x# <fontfile> <dumpfile> <address> <length> <frequency> "
              "[count] \nfont\r\nnumber\n");
}

TEST(MessageFile, FoundBesideTheExecutable) {
    Workspace ws;
    ws.makeDirectory("bin");
    // The program keeps its own name (kelvarin, or kelvarin.exe on Windows).
    const std::string program =
        "bin/" + std::filesystem::path(testing_support::KelvarinBinary()).filename().string();
    // A copy in a folder of its own keeps the executable's folder apart from the working folder,
    // so the two places can be told apart.
    std::filesystem::copy_file(testing_support::KelvarinBinary(), ws.path(program));
    ws.write("bin/kelvarin.msg", "KELVARIN_MESSAGE(KVMSG_PARAM_ROM, \"image\")\n");
    auto result = ws.runBinary(ws.path(program), {"game.smc", "i"});
    EXPECT_EQ(result.output, "usage: kelvarin <image> i <originalrom> [ipsfile] \n");
    // A file in the working directory comes first.
    ws.write("kelvarin.msg", "KELVARIN_MESSAGE(KVMSG_PARAM_ROM, \"cartridge\")\n");
    // The file beside the program still says "image", so "cartridge" shows which of the two wins.
    result = ws.runBinary(ws.path(program), {"game.smc", "i"});
    EXPECT_EQ(result.output, "usage: kelvarin <cartridge> i <originalrom> [ipsfile] \n");
}

TEST(MessageFile, MalformedPlaceholdersAndCuts) {
    Workspace ws;
    // An unclosed bracket replaces the whole text with an error message. The 40 digits are cut to
    // 31 characters. The unknown placeholder's name is cut to 9 characters, verylongn, inside its
    // own message. None of the three stops the usage line from being completed.
    ws.write("kelvarin.msg",
             "KELVARIN_MESSAGE(KVMSG_USAGE_USAGE, \"[file\")\n"
             "KELVARIN_MESSAGE(KVMSG_PARAM_ROM, \"0123456789012345678901234567890123456789\")\n"
             "KELVARIN_MESSAGE(KVMSG_PARAM_ORIGINALFILE, \"[verylongname]\")\n");
    auto result = ws.run({"game.smc", "i"});
    EXPECT_EQ(result.output,
              "Unmatched [ in error format KVERR_NONE.: kelvarin <0123456789012345678901234567890> "
              "i <Unknown parameter [verylongn] in error format KVERR_NONE.> [ipsfile] \n");
}

} // namespace
