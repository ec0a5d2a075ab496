// ROM images, file names and files as users have them, end to end: the
// real binary on images with and without copier headers, names with
// blanks and UTF-8, images behind symbolic links and in folders that take
// no new file, and text files that begin with a byte-order mark.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::RunResult;
using testing_support::Workspace;

// A 32 KiB image: a text at 258h, a nop and an rtl at 100h.
RomBuilder Image() {
    RomBuilder rom(0x8000);
    rom.set(0x258, {'H', 'E', 'L', 'L', 'O'}).set(0x100, {0xEA, 0x6B});
    return rom;
}

const char* const kTable = "[00] terminal\n[45] \"E\"\n[48] \"H\"\n[4C] \"L\"\n[4F] \"O\"\n";

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Every command that names a position agrees with the file: image offset
// 0 is the first byte after the copier header, and the header is found
// from the file's size for the copiers' formats.
TEST(ImageFiles, PositionsMatchTheFileForEveryKindOfImage) {
    struct Case {
        const char* name;
        std::size_t header;
    };
    for (const Case& c : {Case{"plain.smc", 0}, Case{"headered.smc", 512}, Case{"game.sfc", 0},
                          Case{"game.swc", 512}, Case{"plain.fig", 0}}) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        RomBuilder rom = Image();
        if (c.header > 0) {
            rom.header(c.header);
        }
        rom.writeTo(ws, c.name);
        rom.writeTo(ws, "clean.bin");
        ws.write("table.txt", std::string(kTable));
        ws.write("fix.pat", std::string(".PATCH $300:AB CD\n"));
        ws.enableLog();

        RunResult located = ws.run({c.name, "l", "table.txt", "HELLO"});
        EXPECT_EQ(located.status, 0);
        EXPECT_EQ(located.output.substr(0, 13), "   1 000258h\n") << located.output;
        EXPECT_NE(ws.log().find("  headersize=" + std::to_string(c.header) + "\r\n"),
                  std::string::npos);

        RunResult listed = ws.run({c.name, "a", "100h"});
        EXPECT_EQ(listed.output, "000100 EA               nop \n"
                                 "000101 6B               rtl \n\n");

        ASSERT_EQ(ws.run({c.name, "p", "fix.pat"}).status, 0);
        Bytes expected = rom.file();
        expected[c.header + 0x300] = 0xAB;
        expected[c.header + 0x301] = 0xCD;
        EXPECT_EQ(ws.readBytes(c.name), expected);

        ASSERT_EQ(ws.run({c.name, "i", "clean.bin", "fix.ips"}).status, 0);
        const std::size_t at = c.header + 0x300;
        EXPECT_EQ(ws.readBytes("fix.ips"),
                  (Bytes{'P', 'A', 'T', 'C', 'H', 0, std::uint8_t(at >> 8), std::uint8_t(at), 0, 2,
                         0xAB, 0xCD, 'E', 'O', 'F'}));
    }
}

// Names with blanks, commas, ~ @ = and letters in UTF-8 work as every
// kind of file parameter, as they do as the image.
TEST(ImageFiles, FileNamesAsPeopleWriteThem) {
    Workspace ws;
    const std::string image = "Game (Europe) \xC3\xA9t\xC3\xA9.smc";
    Image().writeTo(ws, image);
    Image().set(0x10, {1}).writeTo(ws, "03-op sp,hl.smc");
    const std::string table = "my font ~@=\xC3\xBC.txt";
    ws.write(table, std::string(kTable));

    EXPECT_EQ(ws.run({image, "l", table, "HELLO"}).status, 0);
    const std::string dump = "dump, part 1 (\xC3\xA9).txt";
    EXPECT_EQ(ws.run({image, "d", table, dump, "258h", "1"}).status, 0);
    EXPECT_NE(ws.read(dump).value_or("").find("; HELLO"), std::string::npos);
    // Latin-1, which a Windows program gets as the console's Unicode: the
    // raw byte cannot reach it through Wine.
    const std::string bmp =
        testing_support::UnderRunner() ? "tiles @ 8000 \xC3\xA9.bmp" : "tiles @ 8000 \xE9.bmp";
    EXPECT_EQ(ws.run({image, "b", "0", bmp}).status, 0);
    EXPECT_EQ(ws.run({image, "f", "0", bmp}).output, bmp + ": Graphics updated\n");
    const std::string ips = "patch = 1.ips";
    ASSERT_EQ(ws.run({image, "i", "03-op sp,hl.smc", ips}).status, 0);
    EXPECT_TRUE(ws.exists(ips));
}

// A format named on the command line gives the layout its system's
// extension gives: GEN on a Super NES image draws what a Genesis image
// (.md) draws by default.
TEST(ImageFiles, EveryTileFormatNameWorksOnTheCommandLine) {
    Workspace ws;
    RomBuilder rom(0x4000);
    rom.pattern();
    rom.writeTo(ws, "game.smc");
    rom.writeTo(ws, "game.md");
    ASSERT_EQ(ws.run({"game.smc", "b", "0", "x.bmp", "gen"}).status, 0);
    ASSERT_EQ(ws.run({"game.md", "b", "0", "md.bmp"}).status, 0);
    ASSERT_EQ(ws.run({"game.smc", "b", "0", "snes.bmp"}).status, 0);
    EXPECT_EQ(ws.readBytes("x.bmp"), ws.readBytes("md.bmp"));
    EXPECT_NE(ws.readBytes("x.bmp"), ws.readBytes("snes.bmp"));
    for (const char* format : {"GB2", "GB4", "NES2", "NGP"}) {
        EXPECT_EQ(ws.run({"game.smc", "b", "0", "y.bmp", format}).status, 0) << format;
    }
}

TEST(ImageFiles, ASymlinkedRomIsPatchedThroughItsLink) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "symbolic links are a POSIX setup";
    }
    Workspace ws;
    ws.makeDirectory("roms");
    RomBuilder rom = Image();
    rom.header(512).writeTo(ws, "roms/game.smc");
    ASSERT_EQ(::symlink("roms/game.smc", ws.path("link.smc").c_str()), 0);
    ws.write("fix.pat", std::string(".PATCH $300:AB\n"));
    ws.write("fix.ips", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 1, 0x77, 'E', 'O', 'F'});
    EXPECT_EQ(ws.run({"link.smc", "p", "fix.pat"}).output, "fix.pat: Patch successful\n");
    EXPECT_EQ(ws.run({"link.smc", "p", "fix.ips"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(ws.path("link.smc")));
    Bytes expected = rom.file();
    expected[512 + 0x300] = 0xAB;
    expected[0x10] = 0x77;
    EXPECT_EQ(ws.readBytes("roms/game.smc"), expected);
}

// A folder that takes no new file, holding an image its user may write:
// the image is written in place (the run log says so) and stays the
// file its hard links share.
TEST(ImageFiles, AReadOnlyFolderWithAWritableRom) {
    const bool superuser = ::geteuid() == 0;
    const char* const setpriv = "/usr/bin/setpriv";
    if (superuser && ::access(setpriv, X_OK) != 0) {
        GTEST_SKIP() << "runs as root and cannot become an ordinary user without setpriv";
    }
    Workspace ws;
    ws.makeDirectory("ro");
    RomBuilder rom = Image();
    rom.header(512).writeTo(ws, "ro/game.smc");
    ASSERT_EQ(::link(ws.path("ro/game.smc").c_str(), ws.path("ro/alias.smc").c_str()), 0);
    ws.write("fix.pat", std::string(".PATCH $300:AB\n"));
    ws.write("fix.ips", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 1, 0x77, 'E', 'O', 'F'});
    ws.enableLog();
    if (superuser) {
        // The ordinary user 65534 owns the image and the log and may enter
        // the folders; the folder "ro" stays the superuser's.
        ASSERT_EQ(::chmod(ws.dir().c_str(), 0755), 0);
        ASSERT_EQ(::chown(ws.path("ro/game.smc").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(ws.path("kelvarin.log").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(ws.path("ro").c_str(), 0555), 0);
    const ino_t inode = StatOf(ws.path("ro/game.smc")).st_ino;

    auto run = [&](const std::vector<std::string>& args) {
        if (!superuser) {
            return ws.run(args);
        }
        std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                          testing_support::KelvarinBinary()};
        words.insert(words.end(), args.begin(), args.end());
        return ws.runBinary(setpriv, words);
    };
    if (superuser && run({}).status != 255) {
        GTEST_SKIP() << "cannot run the binary as the ordinary user 65534";
    }
    EXPECT_EQ(run({"ro/game.smc", "p", "fix.pat"}).output, "fix.pat: Patch successful\n");
    EXPECT_EQ(run({"ro/game.smc", "p", "fix.ips"}).status, 0);
    Bytes expected = rom.file();
    expected[512 + 0x300] = 0xAB;
    expected[0x10] = 0x77;
    EXPECT_EQ(ws.readBytes("ro/game.smc"), expected);
    EXPECT_EQ(ws.readBytes("ro/alias.smc"), expected);
    EXPECT_EQ(StatOf(ws.path("ro/game.smc")).st_ino, inode);
    const std::string log = ws.log();
    EXPECT_NE(log.find("  written=in place\r\n"), std::string::npos) << log;
    // Nothing was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws.path("ro")),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(ImageFiles, NewFilesGetTheUsualPermissions) {
    Workspace ws;
    Image().writeTo(ws, "clean.smc");
    Image().set(0x10, {1}).writeTo(ws, "game.smc");
    const mode_t before = ::umask(022);
    RunResult result = ws.run({"game.smc", "i", "clean.smc"});
    ::umask(before);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(StatOf(ws.path("game.ips")).st_mode & 07777, 0644u);
}

// An empty patch file has nothing to write: the image keeps its inode
// and its modification time.
TEST(ImageFiles, AnEmptyPatchLeavesTheImageUntouched) {
    Workspace ws;
    Image().header(512).writeTo(ws, "game.smc");
    ws.write("empty.pat", std::string());
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ws.path("game.smc").c_str(), old, 0), 0);
    const struct stat before = StatOf(ws.path("game.smc"));
    EXPECT_EQ(ws.run({"game.smc", "p", "empty.pat"}).output, "empty.pat: Patch successful\n");
    const struct stat after = StatOf(ws.path("game.smc"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Text files saved by today's editors begin with a byte-order mark.
TEST(ImageFiles, TextFilesWithAByteOrderMarkLoad) {
    Workspace ws;
    Image().writeTo(ws, "game.smc");
    const std::string bom = "\xEF\xBB\xBF";
    ws.write("table.txt", bom + kTable);
    EXPECT_EQ(ws.run({"game.smc", "l", "table.txt", "HELLO"}).output.substr(0, 13),
              "   1 000258h\n");
    ws.write("thingy.tbl", bom + "48=H\n/00\n");
    ASSERT_EQ(ws.run({"thingy.tbl", "c", "out.txt"}).status, 0);
    EXPECT_NE(ws.read("out.txt").value_or("").find("[48]   \"H\""), std::string::npos);
    ws.write("fix.pat", bom + ".PATCH $300:AB\n");
    EXPECT_EQ(ws.run({"game.smc", "p", "fix.pat"}).output, "fix.pat: Patch successful\n");
}

} // namespace
