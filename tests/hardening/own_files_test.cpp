// Files the tool names by itself are written only as plain files of their
// own. A kelvarin.log that is a symbolic link (to a ROM beside it, to a
// file in another folder, to a folder), a named pipe or a second name of
// another file is left alone, the run goes on unlogged and says so on
// standard error; the IPS file `i` names after the image is not written
// through a link or a second name either.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

const std::string kRefused = "kelvarin.log is not a plain file of its own (a link, a folder or a "
                             "pipe): this run is not logged.\n";

struct LogCase {
    const char* name;
    // Puts something in kelvarin.log's place; returns the file whose bytes
    // must stay (empty: none).
    std::string (*prepare)(const Workspace& ws);
};

std::string LinkToTheRom(const Workspace& ws) {
    EXPECT_EQ(::symlink("clean.sfc", ws.path("kelvarin.log").c_str()), 0);
    return "clean.sfc";
}

std::string LinkIntoAnotherFolder(const Workspace& ws) {
    ws.makeDirectory("other");
    ws.write("other/notes.txt", std::string("my notes\n"));
    EXPECT_EQ(::symlink("other/notes.txt", ws.path("kelvarin.log").c_str()), 0);
    return "other/notes.txt";
}

std::string LinkToAFolder(const Workspace& ws) {
    ws.makeDirectory("other");
    EXPECT_EQ(::symlink("other", ws.path("kelvarin.log").c_str()), 0);
    return "";
}

std::string HardLinkToTheRom(const Workspace& ws) {
    EXPECT_EQ(::link(ws.path("clean.sfc").c_str(), ws.path("kelvarin.log").c_str()), 0);
    return "clean.sfc";
}

std::string NamedPipe(const Workspace& ws) {
    EXPECT_EQ(::mkfifo(ws.path("kelvarin.log").c_str(), 0644), 0);
    return "";
}

class RefusedLog : public testing::TestWithParam<LogCase> {};

TEST_P(RefusedLog, LeavesItAloneAndSaysSo) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "POSIX links and pipes";
    }
    Workspace ws;
    ws.write("clean.sfc", RomBuilder(0x8000).pattern().file());
    ws.write("game.sfc", RomBuilder(0x8000).pattern().set(0x100, {1, 2, 3}).file());
    const std::string kept = GetParam().prepare(ws);
    const auto before = kept.empty() ? std::nullopt : ws.readBytes(kept);
    // A reading command and a writing one.
    const auto listed = ws.run({"game.sfc", "a", "8000h"});
    EXPECT_EQ(listed.errors, kRefused);
    const auto made = ws.run({"game.sfc", "i", "clean.sfc"});
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.errors, kRefused);
    EXPECT_TRUE(ws.exists("game.ips"));
    if (!kept.empty()) {
        EXPECT_EQ(ws.readBytes(kept), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RefusedLog,
                         testing::Values(LogCase{"LinkToTheRom", LinkToTheRom},
                                         LogCase{"LinkIntoAnotherFolder", LinkIntoAnotherFolder},
                                         LogCase{"LinkToAFolder", LinkToAFolder},
                                         LogCase{"HardLinkToTheRom", HardLinkToTheRom},
                                         LogCase{"NamedPipe", NamedPipe}),
                         [](const auto& row) { return std::string(row.param.name); });

// A plain log, and one that only cannot be written, go on as before.
TEST(RunLogFile, APlainFileIsWrittenAndAProtectedOneIgnoredQuietly) {
    Workspace ws;
    ws.write("game.sfc", RomBuilder(0x8000).pattern().file());
    ws.enableLog();
    const auto logged = ws.run({"game.sfc", "a", "8000h"});
    EXPECT_EQ(logged.errors, "");
    EXPECT_EQ(ws.log().rfind("Version=", 0), 0u);
    if (!testing_support::UnderRunner() && ::geteuid() != 0) {
        ws.write("kelvarin.log", std::string("old"));
        ASSERT_EQ(::chmod(ws.path("kelvarin.log").c_str(), 0444), 0);
        const auto quiet = ws.run({"game.sfc", "a", "8000h"});
        EXPECT_EQ(quiet.errors, "");
        EXPECT_EQ(ws.log(), "old");
    }
}

// `i` without an IPS name names the patch after the image; a link or a
// second name of another file there is refused, and the file stays.
TEST(DefaultIpsName, IsNotWrittenThroughALinkOrASecondName) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "POSIX links";
    }
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        Workspace ws;
        const Bytes clean = RomBuilder(0x8000).pattern().file();
        ws.write("clean.sfc", clean);
        ws.write("game.sfc", RomBuilder(0x8000).pattern().set(0x100, {1, 2, 3}).file());
        ASSERT_EQ(hard ? ::link(ws.path("clean.sfc").c_str(), ws.path("game.ips").c_str())
                       : ::symlink("clean.sfc", ws.path("game.ips").c_str()),
                  0);
        const auto run = ws.run({"game.sfc", "i", "clean.sfc"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, "Error creating game.ips.\n");
        EXPECT_EQ(ws.readBytes("clean.sfc"), clean);
        // Named by the user, the same name is written as before.
        const auto named = ws.run({"game.sfc", "i", "clean.sfc", "game.ips"});
        EXPECT_EQ(named.status, 0) << named.output;
    }
}

} // namespace
