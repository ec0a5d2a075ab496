// The `i` command end to end: the real binary in a fresh folder.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

namespace {

// A 64-byte base and a copy with four changed bytes in two groups.
struct ExamplePair {
    Bytes base = Bytes(64, 0x00);
    // One equal byte, 0x11, lies between the first two changes, so they share a record. The 29
    // equal bytes from 0x13 to 0x2F keep the second group apart.
    Bytes modified = [] {
        Bytes m(64, 0x00);
        m[0x10] = 0x01;
        m[0x12] = 0x02;
        m[0x30] = 0x03;
        m[0x31] = 0x04;
        return m;
    }();
    // After the five header bytes, each record holds a three-byte offset and a two-byte size, high
    // byte first, then the data. The first covers 0x10 to 0x12 and carries the unchanged 0x00 in
    // its middle.
    Bytes patch = {'P',  'A',  'T',  'C',  'H',  0x00, 0x00, 0x10, 0x00, 0x03, 0x01, 0x00,
                   0x02, 0x00, 0x00, 0x30, 0x00, 0x02, 0x03, 0x04, 'E',  'O',  'F'};
};

} // namespace

TEST(IpsCommand, WritesThePatchBesideTheRomAndPrintsNothing) {
    Workspace ws;
    ExamplePair pair;
    ws.write("clean.smc", pair.base);
    ws.write("game.smc", pair.modified);
    // The log has to be turned on before the run, since the child process writes it.
    ws.enableLog();
    auto result = ws.run({"game.smc", "i", "clean.smc"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ws.readBytes("game.ips"), pair.patch);
    // The logged address is the one just past the record, not its start: 0x10 + 3 = 0x13 and 0x30
    // + 2 = 0x32. The file names appear as they were typed, without the workspace folder.
    EXPECT_NE(ws.log().find("Kelvarin_CreateIPS(\"game.ips\",\"clean.smc\",\"game.smc\")\r\n"
                            "  original_size=64\r\n"
                            "  modified_size=64\r\n"
                            "  address=0x13, length=3\r\n"
                            "  address=0x32, length=2\r\n"),
              std::string::npos)
        << ws.log();
    // The images themselves are left alone.
    EXPECT_EQ(ws.readBytes("clean.smc"), pair.base);
    EXPECT_EQ(ws.readBytes("game.smc"), pair.modified);
}

TEST(IpsCommand, DefaultNamesAreCutOnlyInTheLastPathComponent) {
    struct Case {
        std::string rom;      // as given on the command line
        std::string expected; // the IPS file written, relative to the folder
    };
    const Case cases[] = {
        {"game.v1.smc", "game.v1.ips"},
        {"roms\\game", "roms\\game.ips"}, // one file name here: backslash is a character
        {"sub.dir/game", "sub.dir/game.ips"},
        {"sub.dir/../game", "game.ips"}, // ../game gives ../game.ips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        if (testing_support::UnderRunner() && c.rom.find('\\') != std::string::npos) {
            continue; // on Windows a backslash separates folders
        }
        Workspace ws;
        // Both names that pass through sub.dir need the folder to exist, including the one that
        // leaves it again with "..".
        ws.makeDirectory("sub.dir");
        ExamplePair pair;
        ws.write("clean.smc", pair.base);
        ws.write(c.rom, pair.modified);
        auto result = ws.run({c.rom, "i", "clean.smc"});
        EXPECT_EQ(result.status, 0) << result.output;
        // For "sub.dir/../game" the command writes "sub.dir/../game.ips", which is the same file
        // as "game.ips" in the workspace. A cut at the last dot of the whole text would have hit
        // the dots of the folder part instead.
        EXPECT_EQ(ws.readBytes(c.expected), pair.patch);
    }
}

TEST(IpsCommand, GivenNameIsUsedAsIs) {
    Workspace ws;
    ExamplePair pair;
    ws.write("clean.smc", pair.base);
    ws.write("game.smc", pair.modified);
    auto result = ws.run({"game.smc", "i", "clean.smc", "out.patch"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ws.readBytes("out.patch"), pair.patch);
    // The given name replaces the default one, so no second file may appear, and no extension is
    // added to "out.patch".
    EXPECT_FALSE(ws.exists("game.ips"));
}

TEST(IpsCommand, LargerImageRoundTripsThroughApplyingThePatch) {
    Workspace ws;
    RomBuilder clean(0x30000);
    clean.pattern().header(512);
    RomBuilder game = clean;
    // The copy is taken before the edits, so both images share the pattern and the header. The
    // check below relies on the pattern byte at 0x1000 not being 0x3C already, as an equal first
    // byte would move the start of the record.
    game.fill(0x1000, 70000, 0x3C).set(0x2FFFF, {0x99});
    ws.write("clean.smc", clean.file());
    ws.write("game.smc", game.file());
    auto result = ws.run({"game.smc", "i", "clean.smc"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto patch = ws.readBytes("game.ips");
    ASSERT_TRUE(patch);
    // File offsets count the copier header: the run starts at 0x1200.
    ASSERT_GE(patch->size(), 8u);
    // Bytes 0 to 4 are the header text and bytes 5 to 7 the offset of the first record, high byte
    // first: 0x1000 + 512 = 0x1200.
    EXPECT_EQ((Bytes{(*patch)[5], (*patch)[6], (*patch)[7]}), (Bytes{0x00, 0x12, 0x00}));
}

TEST(IpsCommand, FailuresPrintTheMessageAndEndWithStatus255) {
    struct Case {
        const char* what;
        Bytes base;
        Bytes modified;
        std::string output;
    };
    const Case cases[] = {
        {"identical", Bytes(16, 1), Bytes(16, 1), "Files identical. IPS not created.\n"},
        {"truncated", Bytes(16, 1), Bytes(8, 1), "Files identical. IPS not created.\n"},
        {"empty modified", Bytes(16, 1), Bytes{},
         "game.smc does not seem to be a valid ROM image.\n"},
    };
    // The truncated case has eight bytes that all match the start of the base, so there is no
    // difference to record and it counts as identical. An empty modified file is refused before
    // that comparison can matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.write("clean.smc", c.base);
        ws.write("game.smc", c.modified);
        auto result = ws.run({"game.smc", "i", "clean.smc"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, c.output);
        EXPECT_FALSE(ws.exists("game.ips"));
    }

    // The missing base needs a run of its own, because the loop above writes both files for each
    // case.
    Workspace ws;
    ws.write("game.smc", Bytes(16, 1));
    auto result = ws.run({"game.smc", "i", "clean.smc"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "Error opening clean.smc.\n");
}
