// BPS and UPS patches and the Super NES copier header: made of the image
// without it, applied to the image with or without it, the header kept.
// Patches from the simple encoders of the fixtures stand for those of
// other tools: of the bare image (as the common patchers make them of a
// headered file) and of the whole headered file.
#include "ips/bps_patch.h"
#include "ips/checksummed_patch_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace checksummed_fixtures;
using testing_support::Workspace;

namespace {

// A copier header whose bytes differ from any the image holds, so that a
// test sees where it went.
Bytes CopierHeader() {
    Bytes header(512, 0);
    header[0] = 0x20; // 8 KiB blocks of a 256 KiB image
    header[8] = 0xAA;
    header[9] = 0xBB;
    return header;
}

Bytes Headered(const Bytes& image) {
    Bytes file = CopierHeader();
    Append(file, image);
    return file;
}

struct Game {
    Bytes clean = RomLike(0x40000, 5);
    Bytes translated = [this] {
        Bytes t = clean;
        Overwrite(t, 0x2000, Text("WELCOME TO THE LIGHTHOUSE"));
        Overwrite(t, 0x30000, Bytes(clean.begin() + 0x100, clean.begin() + 0x900));
        return t;
    }();
};

std::string FormatCrc(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

} // namespace

TEST(CopierHeader, PatchesAreMadeOfTheBareImageAndApplyToBothForms) {
    Game g;
    for (const char* format : {"bps", "ups"}) {
        SCOPED_TRACE(format);
        Workspace ws;
        ws.write("clean.smc", Headered(g.clean));
        ws.write("game.smc", Headered(g.translated));
        ws.write("clean.sfc", g.clean);
        ws.write("game.sfc", g.translated);
        const std::string headered = std::string("headered.") + format;
        const std::string bare = std::string("bare.") + format;
        ASSERT_EQ(ws.run({"game.smc", "i", "clean.smc", headered}).status, 0);
        ASSERT_EQ(ws.run({"game.sfc", "i", "clean.sfc", bare}).status, 0);
        // The header is no part of the patch: both are the same bytes.
        ASSERT_TRUE(ws.readBytes(bare));
        EXPECT_EQ(ws.readBytes(headered), ws.readBytes(bare));

        for (const std::string& patch : {headered, bare}) {
            ws.write("copy.smc", Headered(g.clean));
            auto withHeader = ws.run({"copy.smc", "p", patch});
            EXPECT_EQ(withHeader.status, 0);
            EXPECT_EQ(withHeader.output,
                      patch +
                          ": applied to the image without its 512-byte copier header, which "
                          "is kept\n" +
                          patch + ": Patch successful\n");
            EXPECT_EQ(ws.readBytes("copy.smc"), Headered(g.translated));

            ws.write("copy.sfc", g.clean);
            auto without = ws.run({"copy.sfc", "p", patch});
            EXPECT_EQ(without.status, 0);
            EXPECT_EQ(without.output, patch + ": Patch successful\n");
            EXPECT_EQ(ws.readBytes("copy.sfc"), g.translated);
        }
    }
}

TEST(CopierHeader, PatchesOfOtherToolsApplyWithOrWithoutTheHeader) {
    Game g;
    Bytes newHeader = Headered(g.translated);
    newHeader[9] = 0x11;
    struct Case {
        const char* name;
        Bytes patch;
        Bytes image;    // what the patch is applied to
        Bytes expected; // the image afterwards
        bool headerLeftOut;
    };
    const std::vector<Case> cases = {
        {"fix.bps", LinearBps(g.clean, g.translated), Headered(g.clean), Headered(g.translated),
         true},
        {"fix.ups", MakeUps(g.clean, g.translated), Headered(g.clean), Headered(g.translated),
         true},
        // Applied in reverse, the header stays too.
        {"fix.ups", MakeUps(g.clean, g.translated), Headered(g.translated), Headered(g.clean),
         true},
        // A patch of the whole headered file applies as it always did,
        // and may change the header.
        {"fix.bps", LinearBps(Headered(g.clean), newHeader), Headered(g.clean), newHeader, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.write(c.name, c.patch);
        ws.write("game.smc", c.image);
        ws.enableLog();
        auto applied = ws.run({"game.smc", "p", c.name});
        EXPECT_EQ(applied.status, 0) << applied.output;
        EXPECT_EQ(ws.readBytes("game.smc"), c.expected);
        EXPECT_EQ(applied.output.find("without its 512-byte copier header") != std::string::npos,
                  c.headerLeftOut)
            << applied.output;
        EXPECT_NE(ws.log().find(c.headerLeftOut ? "  copier_header=left out, 512 bytes kept\r\n"
                                                : "  copier_header=whole file\r\n"),
                  std::string::npos)
            << ws.log();
    }
}

TEST(CopierHeader, WrongRomNamesThePartOfTheSizeThePatchExpects) {
    Game g;
    Workspace ws;
    ws.write("fix.bps", LinearBps(g.clean, g.translated));
    Bytes other = g.clean;
    other[0x100] ^= 0xFF; // another version of the game
    ws.write("game.smc", Headered(other));
    auto refused = ws.run({"game.smc", "p", "fix.bps"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.output, "fix.bps:Wrong ROM - expected 262144 bytes with CRC32 " +
                                  FormatCrc(patchcodec::Crc32(g.clean)) +
                                  ", found 262144 bytes with CRC32 " +
                                  FormatCrc(patchcodec::Crc32(other)) + ".\n");
    EXPECT_EQ(ws.readBytes("game.smc"), Headered(other));
}

TEST(CopierHeader, NesHeaderStaysInThePatchAndCreationLogsTheHeaders) {
    Workspace ws;
    Bytes clean = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(clean, RomLike(0x8000 + 0x2000, 3));
    Bytes game = clean;
    game[6] = 0x01; // the header changes too: mirroring
    game[0x100] ^= 0x55;
    ws.write("clean.nes", clean);
    ws.write("game.nes", game);
    ASSERT_EQ(ws.run({"game.nes", "i", "clean.nes", "fix.bps"}).status, 0);
    const std::optional<Bytes> patch = ws.readBytes("fix.bps");
    ASSERT_TRUE(patch);
    bps::Header header;
    ASSERT_TRUE(bps::ReadHeader(*patch, header).ok());
    EXPECT_EQ(header.sourceSize, clean.size()); // the whole file, header included
    EXPECT_EQ(header.sourceCrc, patchcodec::Crc32(clean));
    ws.write("copy.nes", clean);
    ASSERT_EQ(ws.run({"copy.nes", "p", "fix.bps"}).status, 0);
    EXPECT_EQ(ws.readBytes("copy.nes"), game);

    Game g;
    ws.write("clean.smc", Headered(g.clean));
    ws.write("game.sfc", g.translated);
    ws.enableLog();
    ASSERT_EQ(ws.run({"game.sfc", "i", "clean.smc", "mixed.ups"}).status, 0);
    EXPECT_NE(ws.log().find("Kelvarin_CreateUPS(\"mixed.ups\",\"clean.smc\",\"game.sfc\")\r\n"
                            "  original_size=262656\r\n"
                            "  modified_size=262144\r\n"
                            "  original_header=512\r\n"
                            "  ups_file_size="),
              std::string::npos)
        << ws.log();
    EXPECT_EQ(ws.readBytes("mixed.ups"), MakeUps(g.clean, g.translated));

    // A changed copier header is not carried, and the run log says so.
    Bytes retitled = Headered(g.translated);
    retitled[8] = 0x01;
    ws.write("game.smc", retitled);
    ws.enableLog();
    ASSERT_EQ(ws.run({"game.smc", "i", "clean.smc", "fix.bps"}).status, 0);
    EXPECT_NE(ws.log().find("  modified_header=512\r\n  header_changes=not in the patch\r\n"),
              std::string::npos)
        << ws.log();
    EXPECT_EQ(ws.readBytes("fix.bps"), [&] {
        ws.write("b1.sfc", g.clean);
        ws.write("b2.sfc", g.translated);
        EXPECT_EQ(ws.run({"b2.sfc", "i", "b1.sfc", "bare.bps"}).status, 0);
        return ws.readBytes("bare.bps");
    }());
}
