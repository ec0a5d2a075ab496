// BPS and UPS patches end to end: `i` writing a BPS file, `p` applying BPS
// and UPS files, and the refusals that leave the ROM as it was.
#include "ips/checksummed_patch_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

using namespace checksummed_fixtures;
using testing_support::Workspace;

namespace {

// A clean image and a translated one: text changed, a block moved into
// free space, the image grown.
struct Translation {
    // Declared before game because members initialize in declaration order and game's initializer
    // reads clean; swapped, it would copy a vector that does not exist yet.
    Bytes clean = RomLike(0x8000, 11);
    // Built from clean in three steps: 16 bytes of text at 100h, the 2048 bytes at 1000h copied to
    // 6000h, then growth from 32768 to 49152 bytes filled with FFh.
    Bytes game = [this] {
        Bytes g = clean;
        Overwrite(g, 0x100, Text("HELLO, TRAVELLER"));
        Overwrite(g, 0x6000, Bytes(clean.begin() + 0x1000, clean.begin() + 0x1800));
        g.resize(0xC000, 0xFF);
        return g;
    }();
};

} // namespace

TEST(BpsCommand, CreatesAndAppliesWithLogLines) {
    Workspace ws;
    Translation t;
    ws.write("clean.smc", t.clean);
    ws.write("game.smc", t.game);
    ws.enableLog();
    // The image named first is the modified one and the file after `i` is the original; the log
    // line below gives them the other way round, original first.
    auto made = ws.run({"game.smc", "i", "clean.smc", "game.bps"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.output, "");
    const std::optional<Bytes> patch = ws.readBytes("game.bps");
    ASSERT_TRUE(patch);
    // The bound also covers the 16384 bytes of growth: stored as literals, either they or the
    // 2048-byte block would exceed it many times over.
    EXPECT_LT(patch->size(), 300u); // the moved block is a copy, not literal bytes
    // The expected text stops after "source_read=", so the sizes are pinned but the split between
    // the patch's actions may change without breaking the test.
    EXPECT_NE(ws.log().find("Kelvarin_CreateBPS(\"game.bps\",\"clean.smc\",\"game.smc\")\r\n"
                            "  original_size=32768\r\n"
                            "  modified_size=49152\r\n"
                            "  source_read="),
              std::string::npos)
        << ws.log();
    EXPECT_NE(ws.log().find("  bps_file_size=" + std::to_string(patch->size()) + "\r\n"),
              std::string::npos);

    ws.write("copy.smc", t.clean);
    ws.enableLog();
    auto applied = ws.run({"copy.smc", "p", "game.bps"});
    EXPECT_EQ(applied.status, 0);
    EXPECT_EQ(applied.output, "game.bps: Patch successful\n");
    EXPECT_EQ(ws.readBytes("copy.smc"), t.game);
    // The sizes come from the patch's own header; metadata_size=0 shows that `i` adds no metadata.
    EXPECT_NE(ws.log().find("Kelvarin_ApplyBPS(\"game.bps\",\"copy.smc\")\r\n"
                            "  bps_file_size=" +
                            std::to_string(patch->size()) +
                            "\r\n"
                            "  source_size=32768\r\n"
                            "  target_size=49152\r\n"
                            "  metadata_size=0\r\n"),
              std::string::npos)
        << ws.log();
}

TEST(BpsCommand, ExtensionsAreCaseBlindAndOthersStayIps) {
    Workspace ws;
    Translation t;
    ws.write("clean.smc", t.clean);
    ws.write("game.smc", t.game);
    ASSERT_EQ(ws.run({"game.smc", "i", "clean.smc", "GAME.Bps"}).status, 0);
    EXPECT_EQ(ws.read("GAME.Bps").value_or("").substr(0, 4), "BPS1");
    ASSERT_EQ(ws.run({"game.smc", "i", "clean.smc", "game.IPS"}).status, 0);
    EXPECT_EQ(ws.read("game.IPS").value_or("").substr(0, 5), "PATCH");
    // Only the last extension chooses the format: ".bps" in the middle of the name still gives an
    // IPS file, as its "PATCH" signature shows.
    ASSERT_EQ(ws.run({"game.smc", "i", "clean.smc", "game.bps.txt"}).status, 0);
    EXPECT_EQ(ws.read("game.bps.txt").value_or("").substr(0, 5), "PATCH");

    ws.write("copy.smc", t.clean);
    auto applied = ws.run({"copy.smc", "p", "GAME.Bps"});
    EXPECT_EQ(applied.output, "GAME.Bps: Patch successful\n");
    EXPECT_EQ(ws.readBytes("copy.smc"), t.game);
}

TEST(BpsCommand, RefusalsNameTheFaultAndLeaveTheRomAlone) {
    Translation t;
    // Made once in a workspace of its own and used by several cases. The lambda returns a value,
    // so it cannot use ASSERT; a failure yields an empty patch.
    const Bytes good = [&] {
        Workspace ws;
        ws.write("clean.smc", t.clean);
        ws.write("game.smc", t.game);
        EXPECT_EQ(ws.run({"game.smc", "i", "clean.smc", "game.bps"}).status, 0);
        return ws.readBytes("game.bps").value_or(Bytes{});
    }();
    // Stops here on an empty patch, since the code below indexes its middle and steps back 4 bytes
    // from its end.
    ASSERT_FALSE(good.empty());
    const std::string cleanCrc = [&] {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", patchcodec::Crc32(t.clean));
        return std::string(text);
    }();
    // One flipped bit keeps the size at 32768, so only the CRC32 can tell this ROM from the right
    // one.
    Bytes otherRom = t.clean;
    otherRom[5] ^= 1;
    char otherCrc[9];
    std::snprintf(otherCrc, sizeof otherCrc, "%08X", patchcodec::Crc32(otherRom));
    // The flip falls in the middle, away from the CRC32 in the last 4 bytes. The stored value
    // therefore stays as the expected one, while the CRC32 of all bytes before it is the one
    // found.
    Bytes damaged = good;
    damaged[damaged.size() / 2] ^= 0x10;
    char damagedCrc[9];
    std::snprintf(damagedCrc, sizeof damagedCrc, "%08X",
                  patchcodec::Crc32(Bytes(damaged.begin(), damaged.end() - 4)));
    char storedCrc[9];
    std::snprintf(storedCrc, sizeof storedCrc, "%08X",
                  patchcodec::ReadLittleEndian32(good, good.size() - 4));
    // A copy before the source's start, sealed so that only the copy is wrong.
    Bytes outside = BpsHead(t.clean.size(), 4);
    // 8Eh is 14, that is (4 - 1) * 4 + 2: copy 4 bytes from the source. 83h is 3, whose low bit is
    // the sign, so the offset moves by -1 from 0. The command starts at byte 9, after 4 signature
    // bytes, 3 for the size 32768, 1 for the target size and 1 for the metadata size.
    Append(outside, {0x8E, 0x83});
    outside = Seal(outside, t.clean, Text("ABCD"));

    // The message is the whole expected output without its newline, so an extra line or a
    // different wording fails the case.
    struct Case {
        const char* name;
        Bytes rom;
        Bytes patch;
        std::string message;
    };
    const Case cases[] = {
        {"wrong size", Bytes(t.clean.begin(), t.clean.end() - 1), good,
         "game.bps:Wrong ROM - expected 32768 bytes with CRC32 " + cleanCrc +
             ", found 32767 bytes with CRC32 " +
             [&] {
                 char c[9];
                 std::snprintf(c, sizeof c, "%08X",
                               patchcodec::Crc32(Bytes(t.clean.begin(), t.clean.end() - 1)));
                 return std::string(c);
             }() +
             "."},
        {"wrong CRC32", otherRom, good,
         "game.bps:Wrong ROM - expected 32768 bytes with CRC32 " + cleanCrc +
             ", found 32768 bytes with CRC32 " + otherCrc + "."},
        {"damaged patch", t.clean, damaged,
         std::string("game.bps:Patch damaged - CRC32 ") + storedCrc + " expected, " + damagedCrc +
             " found."},
        {"copy outside the source", t.clean, outside,
         "game.bps:Invalid patch - copy outside the source at byte 9."},
        {"not a BPS file", t.clean, Text("PATCHEOF"),
         "game.bps does not seem to be a valid BPS file."},
    };
    // Each case gets a fresh workspace, so no ROM or patch carries over. "PATCHEOF" is an empty
    // IPS patch, yet it is refused: the .bps name decides the format, not the content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.write("game.smc", c.rom);
        ws.write("game.bps", c.patch);
        auto result = ws.run({"game.smc", "p", "game.bps"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, c.message + "\n");
        EXPECT_EQ(ws.readBytes("game.smc"), c.rom);
    }
}

TEST(BpsCommand, MetadataIsLoggedAndIgnored) {
    Workspace ws;
    const Bytes source = Text("ABCD");
    const Bytes target = Text("ABCDEF");
    Bytes body = Text("BPS1");
    // Numbers end at the byte with the high bit set: source size 4, target size 6, metadata size
    // 10, the length of "author\nkel".
    Append(body, {0x84, 0x86, 0x8A});
    Append(body, Text("author\nkel"));
    // 8Ch is 12, (4 - 1) * 4 + 0: keep 4 source bytes, "ABCD". 85h is 5, (2 - 1) * 4 + 1: take the
    // 2 literal bytes that follow, "EF".
    Append(body, {0x8C, 0x85, 'E', 'F'});
    ws.write("game.smc", source);
    ws.write("fix.bps", Seal(body, source, target));
    ws.enableLog();
    auto result = ws.run({"game.smc", "p", "fix.bps"});
    EXPECT_EQ(result.output, "fix.bps: Patch successful\n");
    EXPECT_EQ(ws.readBytes("game.smc"), target);
    // The newline inside the metadata appears as a dot, which keeps the entry on one log line.
    EXPECT_NE(ws.log().find("  metadata_size=10\r\n  metadata=author.kel\r\n"), std::string::npos)
        << ws.log();
}

// UPS stores the XOR of the two files, so one patch serves both ways; the file it is applied to
// decides the direction.
TEST(UpsCommand, AppliesInEitherDirection) {
    Workspace ws;
    Translation t;
    ws.write("game.smc", t.clean);
    ws.write("fix.UPS", MakeUps(t.clean, t.game));
    ws.enableLog();
    auto forward = ws.run({"game.smc", "p", "fix.UPS"});
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.output, "fix.UPS: Patch successful\n");
    EXPECT_EQ(ws.readBytes("game.smc"), t.game);
    EXPECT_NE(ws.log().find("Kelvarin_ApplyUPS(\"fix.UPS\",\"game.smc\")\r\n"), std::string::npos);
    EXPECT_NE(ws.log().find("  direction=forward\r\n"), std::string::npos);

    ws.enableLog();
    // game.smc now holds the translated image, so the same command undoes the patch and must also
    // cut the file back from 49152 to 32768 bytes.
    auto back = ws.run({"game.smc", "p", "fix.UPS"});
    EXPECT_EQ(back.output, "fix.UPS: Patch successful\n");
    EXPECT_EQ(ws.readBytes("game.smc"), t.clean);
    EXPECT_NE(ws.log().find("  direction=reverse\r\n"), std::string::npos);

    // Neither file: refused, nothing written.
    ws.write("other.smc", Text("not the game"));
    auto refused = ws.run({"other.smc", "p", "fix.UPS"});
    EXPECT_EQ(refused.status, 255);
    // The first 44 characters end inside "with", before the CRC32 values; the size named is that
    // of the patch's source, not its target.
    EXPECT_EQ(refused.output.substr(0, 44), "fix.UPS:Wrong ROM - expected 32768 bytes wit");
    EXPECT_EQ(ws.read("other.smc"), "not the game");
}
