// The describing command end to end: what IPS, BPS and UPS files hold,
// damaged ones, and whether a patch fits an image with or without its
// copier header. It never writes.
#include "ips/checksummed_patch_fixtures.h"
#include "ips/digests.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace checksummed_fixtures;
using testing_support::Workspace;

namespace {

// Eight hex digits and the terminating zero fill the nine chars exactly; the padding with leading
// zeros matters because the expected texts are compared character by character.
std::string Crc(const Bytes& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", patchcodec::Crc32(bytes));
    return text;
}

// Gives one complete output line, indent and newline included, so that the tests can join such
// lines straight onto the others they expect. The label must be worded as the command prints it,
// since it becomes part of the compared text.
std::string DigestLine(const char* label, const Bytes& bytes) {
    return std::string("  ") + label + ": CRC32 " + Crc(bytes) + ", MD5 " +
           digests::ToHex(digests::ComputeMd5(bytes)) + ", SHA-1 " +
           digests::ToHex(digests::ComputeSha1(bytes)) + "\n";
}

// Puts 512 filler bytes in front, so a 32768-byte image becomes the 33280-byte file that the
// expected output for clean.smc names.
Bytes Headered(const Bytes& image) {
    Bytes file(512, 0xEE);
    Append(file, image);
    return file;
}

// Every file of the folder with its bytes, to show that nothing changed.
std::map<std::string, Bytes> Folder(const Workspace& ws) {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is listed
    // in.
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(ws.dir())) {
        const std::string name = entry.path().filename().string();
        // A file that can't be read counts as empty instead of ending the snapshot.
        files[name] = ws.readBytes(name).value_or(Bytes{});
    }
    return files;
}

// The order of the members matters: translated starts as a copy of clean, so clean must be
// declared, and thereby initialised, first. The two texts give the ranges that the tests expect: 5
// bytes from 100h end at 104h, 6 bytes from 4000h end at 4005h.
struct Game {
    Bytes clean = RomLike(0x8000, 9);
    Bytes translated = [this] {
        Bytes t = clean;
        Overwrite(t, 0x100, Text("HELLO"));
        Overwrite(t, 0x4000, Text("WORLD!"));
        return t;
    }();
};

} // namespace

TEST(DescribeCommand, IpsRecordsAndRanges) {
    Workspace ws;
    Bytes ips = Text("PATCH");
    // A record is a three-byte offset and a two-byte length, both big-endian, then the data.
    Append(ips, {0x00, 0x00, 0x10, 0x00, 0x03, 1, 2, 3});          // 10h-12h
    // A length of zero marks a run: a two-byte count and the byte to repeat follow. It starts
    // right after the previous record's last byte, so both are reported as one range of 3 + 4 = 7
    // bytes.
    Append(ips, {0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x04, 0xFF}); // run 13h-16h, joins
    Append(ips, {0x00, 0x80, 0x00, 0x00, 0x01, 9});                // 8000h
    Append(ips, Text("EOF"));
    ws.write("fix.ips", ips);
    // The last offset in this file is 7FFFh, so the record at 8000h lies just past its end and
    // brings out the remark that the file grows.
    ws.write("small.gb", Bytes(0x8000, 0));
    auto described = ws.run({"fix.ips", "v"});
    EXPECT_EQ(described.status, 0);
    // The size is 5 for the magic, 8 + 8 + 6 for the records and 3 for the end mark, 30 in all;
    // the bytes written are 3 + 4 + 1 = 8.
    EXPECT_EQ(described.output, "fix.ips: IPS patch, 30 bytes\n"
                                "  records: 3 (2 with data, 1 run-length), 8 bytes written\n"
                                "  writes 000010h-000016h (7 bytes)\n"
                                "  writes 008000h-008000h (1 bytes)\n");
    auto withImage = ws.run({"fix.ips", "v", "small.gb"});
    EXPECT_EQ(withImage.status, 0);
    // Cuts off the patch's own lines by their length, leaving just what the image adds.
    EXPECT_EQ(withImage.output.substr(described.output.size()),
              "small.gb: 32768 bytes, copier header 0 bytes\n" +
                  DigestLine("whole file", Bytes(0x8000, 0)) +
                  "  no checksums to compare: records reach 008000h, past the file's 32768 "
                  "bytes, so the file grows\n");
}

TEST(DescribeCommand, ManyRangesAreCountedAfterTheFirst32) {
    Workspace ws;
    Bytes ips = Text("PATCH");
    // The gaps of 100h keep the records from joining, so 40 records give 40 ranges. The 32nd has k
    // = 31, offset 1F00h, and is the last one listed; 40 - 32 = 8 are merely counted.
    for (std::uint8_t k = 0; k < 40; ++k) {
        Append(ips, {0x00, k, 0x00, 0x00, 0x01, k}); // one byte at k * 100h
    }
    Append(ips, Text("EOF"));
    ws.write("many.ips", ips);
    auto described = ws.run({"many.ips", "v"});
    EXPECT_EQ(described.status, 0);
    EXPECT_NE(described.output.find("  writes 001F00h-001F00h (1 bytes)\n"
                                    "  and 8 more ranges\n"),
              std::string::npos)
        << described.output;
    // 2000h is the offset for k = 32, the first range that must not be listed.
    EXPECT_EQ(described.output.find("002000h"), std::string::npos);
}

TEST(DescribeCommand, BpsAndUpsWithTheImageTheyFit) {
    Game g;
    Workspace ws;
    ws.write("fix.bps", LinearBps(g.clean, g.translated));
    ws.write("fix.ups", MakeUps(g.clean, g.translated));
    ws.write("clean.smc", Headered(g.clean));
    ws.write("clean.sfc", g.clean);
    ws.write("game.sfc", g.translated);
    // One flipped bit keeps the size the same, so only the checksum can tell this image from the
    // source.
    Bytes other = g.clean;
    other[7] ^= 1;
    ws.write("other.sfc", other);
    ws.enableLog();
    // Taken before the first run, so that any later change to the folder shows up in the
    // comparison at the end.
    const auto before = Folder(ws);

    const std::string sizes = "  source: 32768 bytes, CRC32 " + Crc(g.clean) +
                              "\n"
                              "  target: 32768 bytes, CRC32 " +
                              Crc(g.translated) + "\n";
    const std::string ranges = "  writes 000100h-000104h (5 bytes)\n"
                               "  writes 004000h-004005h (6 bytes)\n";
    auto bps = ws.run({"fix.bps", "v"});
    EXPECT_EQ(bps.status, 0);
    // The three source reads surround the two changes: 256 + 16123 + 16378 = 32757 bytes, which
    // with the 11 bytes read from the patch make up the 32768-byte target.
    EXPECT_EQ(bps.output, "fix.bps: BPS patch, " + std::to_string(ws.readBytes("fix.bps")->size()) +
                              " bytes\n" + sizes +
                              "  metadata: 0 bytes\n"
                              "  actions: source read 3 (32757 bytes), target read 2 (11 bytes), "
                              "source copy 0 (0 bytes), target copy 0 (0 bytes)\n" +
                              ranges);
    auto ups = ws.run({"fix.ups", "v"});
    EXPECT_EQ(ups.output, "fix.ups: UPS patch, " + std::to_string(ws.readBytes("fix.ups")->size()) +
                              " bytes\n" + sizes + "  records: 2, 11 bytes changed\n" + ranges);

    struct Fit {
        const char* patch;
        const char* image;
        std::string lines; // after the patch's own lines
    };
    // The same target image gets different answers from the two formats: UPS stores XOR
    // differences and so works both ways, while BPS only leads from source to target.
    const std::vector<Fit> fits = {
        {"fix.bps", "clean.sfc",
         "clean.sfc: 32768 bytes, copier header 0 bytes\n" + DigestLine("whole file", g.clean) +
             "  fits: the whole file is the patch's source\n"},
        {"fix.bps", "clean.smc",
         "clean.smc: 33280 bytes, copier header 512 bytes\n" +
             DigestLine("whole file", Headered(g.clean)) +
             DigestLine("without its header", g.clean) +
             "  fits: the image without its 512-byte copier header is the patch's source; the "
             "header is kept\n"},
        {"fix.bps", "game.sfc",
         "game.sfc: 32768 bytes, copier header 0 bytes\n" + DigestLine("whole file", g.translated) +
             "  does not fit: the image is already the patch's target\n"},
        {"fix.ups", "game.sfc",
         "game.sfc: 32768 bytes, copier header 0 bytes\n" + DigestLine("whole file", g.translated) +
             "  fits in reverse: the image is the patch's target, so applying gives its source "
             "back\n"},
        {"fix.ups", "other.sfc",
         "other.sfc: 32768 bytes, copier header 0 bytes\n" + DigestLine("whole file", other) +
             "  does not fit: the patch expects 32768 bytes with CRC32 " + Crc(g.clean) +
             ", with or without the copier header\n"},
    };
    for (const Fit& fit : fits) {
        SCOPED_TRACE(std::string(fit.patch) + " on " + fit.image);
        auto described = ws.run({fit.patch, "v", fit.image});
        EXPECT_EQ(described.status, 0);
        // Converted to std::string so that the names are compared by content, not by pointer.
        const std::string own = std::string(fit.patch) == "fix.bps" ? bps.output : ups.output;
        EXPECT_EQ(described.output, own + fit.lines);
    }
    // Nothing was written but the run log.
    auto after = Folder(ws);
    // The log is dropped from both snapshots, since runs may write it; erasing a name that isn't
    // there does nothing.
    after.erase("kelvarin.log");
    auto expected = before;
    expected.erase("kelvarin.log");
    EXPECT_EQ(after, expected);
}

TEST(DescribeCommand, DamagedAndUnknownFilesAreNamedAndFail) {
    Game g;
    Bytes damaged = LinearBps(g.clean, g.translated);
    // Changed after the patch was sealed, so its own checksum no longer matches.
    damaged[10] ^= 0xFF;
    Bytes cut = Text("PATCH");
    // The record announces 5 data bytes but only 2 follow, and there is no end mark.
    Append(cut, {0x00, 0x00, 0x10, 0x00, 0x05, 1, 2});
    // A BPS whose actions stop short of its target, sealed so that only
    // the walk finds it.
    Bytes shortActions = BpsHead(4, 8);
    // An action holds its length less one above two bits of kind, here 0 for a source read. It
    // makes 4 of the 8 target bytes and ends at byte 8 of the patch, after 7 bytes of head.
    patchcodec::AppendNumber(shortActions, (4 - 1) << 2 | 0);
    shortActions = Seal(shortActions, Text("abcd"), Text("abcdefgh"));
    // A UPS record that reaches past both files.
    Bytes farUps = Text("UPS1");
    patchcodec::AppendNumber(farUps, 4);
    patchcodec::AppendNumber(farUps, 4);
    // Skips 3 bytes, so the first XOR byte lands on offset 3, the last of both 4-byte files, and
    // the second on offset 4, past them. The record starts at byte 6, after the magic and two
    // one-byte sizes, which is the position reported.
    patchcodec::AppendNumber(farUps, 3);
    Append(farUps, {0x01, 0x02, 0x00});
    farUps = Seal(farUps, Text("abcd"), Text("abcd"));
    struct Case {
        const char* name;
        Bytes file;
        std::string output;
    };
    // Each output is just the beginning of what is expected, so the damaged patch's entry can stop
    // before the checksum values.
    const std::vector<Case> cases = {
        {"fix.bps", damaged,
         "fix.bps: BPS patch, " + std::to_string(damaged.size()) +
             " bytes\nfix.bps:Patch damaged - CRC32 "},
        {"fix.ips", cut,
         "fix.ips: IPS patch, 12 bytes\nEOF not found at block marker in fix.ips.\n"},
        {"short.bps", shortActions,
         "short.bps: BPS patch, " + std::to_string(shortActions.size()) +
             " bytes\nshort.bps:Invalid patch - actions end before the target at byte 8.\n"},
        {"far.ups", farUps,
         "far.ups: UPS patch, " + std::to_string(farUps.size()) +
             " bytes\nfar.ups:Invalid patch - record past the end of the files at byte 6.\n"},
        {"notes.txt", Text("hello"),
         "notes.txt does not seem to be a valid IPS, BPS or UPS file.\n"},
        {"missing.bps", {}, "Error opening missing.bps.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        // An empty entry means that the file is not created at all, which is how the missing file
        // is tested.
        if (!c.file.empty()) {
            ws.write(c.name, c.file);
        }
        auto described = ws.run({c.name, "v"});
        EXPECT_EQ(described.status, 255);
        EXPECT_EQ(described.output.substr(0, c.output.size()), c.output);
    }
}
