// Header checksums recomputed on request (.CHECKSUM in a patch file):
// generated LoROM, HiROM and Genesis images and a Game Boy image, each
// checksum checked against a sum the test makes its own way.
#include "rom/rom_checksums.h"
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

namespace {

std::uint16_t Little16(const Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

std::uint16_t Big16(const Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

// The Super NES sum as the console sees the image: an image of 3 Mbit is
// its first 2 Mbit followed by its last Mbit twice; the pair counted as
// checksum 0000h and complement FFFFh.
std::uint16_t IndependentSnesSum(Bytes image, std::size_t header) {
    image[header + 0x1C] = 0xFF;
    image[header + 0x1D] = 0xFF;
    image[header + 0x1E] = 0x00;
    image[header + 0x1F] = 0x00;
    Bytes seen = image;
    if (image.size() == 0x60000) {
        seen.assign(image.begin(), image.begin() + 0x40000);
        for (int copy = 0; copy < 2; ++copy) {
            seen.insert(seen.end(), image.begin() + 0x40000, image.end());
        }
    }
    unsigned sum = 0;
    for (std::uint8_t b : seen) {
        sum += b;
    }
    return std::uint16_t(sum);
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

TEST(ChecksumFix, SuperNesLayoutsByTheMappingFound) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t header;
        std::uint8_t mapMode;
        const char* address; // of image offset 100h
        std::size_t copier;
    };
    const Case cases[] = {
        {"LoROM", 0x40000, 0x7FC0, 0x20, "808100h", 0},
        {"LoROM of 3 Mbit, headered", 0x60000, 0x7FC0, 0x20, "808100h", 512},
        {"HiROM", 0x40000, 0xFFC0, 0x21, "C00100h", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        RomBuilder rom(c.size);
        rom.pattern().snesHeader(c.header, c.mapMode, 0x8000);
        if (c.copier) {
            rom.header(c.copier);
        }
        const std::string name = c.copier ? "game.smc" : "game.sfc";
        rom.writeTo(ws, name);
        ws.write("fix.pat",
                 std::string(".ADDRESS ") + c.address + "\r\n.BYTE 12h, 34h\r\n.CHECKSUM\r\n");
        ws.enableLog();
        auto run = ws.run({name, "p", "fix.pat"});
        EXPECT_EQ(run.status, 0) << run.output;
        const Bytes file = ws.readBytes(name).value();
        const Bytes image(file.begin() + std::ptrdiff_t(c.copier), file.end());
        EXPECT_EQ(image[0x100], 0x12);
        const std::uint16_t sum = IndependentSnesSum(image, c.header);
        EXPECT_EQ(Little16(image, c.header + 0x1E), sum);
        EXPECT_EQ(Little16(image, c.header + 0x1C), sum ^ 0xFFFF);
        char at[8];
        std::snprintf(at, sizeof at, "%06zX", c.header + 0x1C);
        EXPECT_NE(ws.log().find("  fixed=SNES checksum " + Hex4(sum) + "h, complement " +
                                Hex4(sum ^ 0xFFFFu) + "h at " + at + "h\r\n"),
                  std::string::npos)
            << ws.log();
        // The copier header is not summed and not touched.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(c.copier)),
                  Bytes(c.copier, 0xEE));
    }
}

TEST(ChecksumFix, GenesisAndGameBoyHeaders) {
    Workspace ws;
    RomBuilder genesis(0x20001); // an odd size: the last byte is a word's high byte
    genesis.pattern();
    genesis.writeTo(ws, "game.md");
    ws.write("fix.pat", ".ADDRESS 300h\r\n.BYTE 0AAh\r\n.CHECKSUM\r\n");
    ASSERT_EQ(ws.run({"game.md", "p", "fix.pat"}).status, 0);
    Bytes md = ws.readBytes("game.md").value();
    unsigned sum = 0;
    for (std::size_t i = 0x200; i < md.size(); i += 2) {
        sum += unsigned(md[i]) * 256 + (i + 1 < md.size() ? md[i + 1] : 0);
    }
    EXPECT_EQ(md[0x300], 0xAA);
    EXPECT_EQ(Big16(md, 0x18E), std::uint16_t(sum));

    RomBuilder gb(0x8000);
    gb.pattern();
    gb.writeTo(ws, "game.gb");
    ws.write("fix.pat", ".ADDRESS 140h\r\n.BYTE 41h\r\n.CHECKSUM\r\n");
    ws.enableLog();
    ASSERT_EQ(ws.run({"game.gb", "p", "fix.pat"}).status, 0);
    Bytes g = ws.readBytes("game.gb").value();
    std::uint8_t x = 0;
    for (std::size_t i = 0x134; i < 0x14D; ++i) {
        x = std::uint8_t(x - g[i] - 1);
    }
    EXPECT_EQ(g[0x14D], x);
    unsigned global = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        global += (i == 0x14E || i == 0x14F) ? 0 : g[i];
    }
    EXPECT_EQ(Big16(g, 0x14E), std::uint16_t(global)); // the global sum saw the new 14Dh
    EXPECT_NE(ws.log().find("  fixed=Game Boy header checksum "), std::string::npos);
}

TEST(ChecksumFix, DefaultLeavesChecksumsAndRefusalsLeaveTheImage) {
    Workspace ws;
    RomBuilder rom(0x40000);
    rom.pattern().snesHeader(0x7FC0, 0x20, 0x8000);
    rom.writeTo(ws, "game.sfc");
    ws.write("plain.pat", ".ADDRESS 808100h\r\n.BYTE 12h\r\n");
    ASSERT_EQ(ws.run({"game.sfc", "p", "plain.pat"}).status, 0);
    Bytes saved = ws.readBytes("game.sfc").value();
    EXPECT_EQ(Little16(saved, 0x7FDE), 0x1234); // as the builder wrote it
    EXPECT_EQ(saved[0x100], 0x12);

    // No valid internal header: nothing to fix, nothing written.
    RomBuilder headerless(0x40000);
    headerless.pattern();
    headerless.writeTo(ws, "bare.sfc");
    ws.write("fix.pat", ".ADDRESS 100h\r\n.BYTE 12h\r\n.CHECKSUM\r\n");
    auto refused = ws.run({"bare.sfc", "p", "fix.pat"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.output,
              "bare.sfc has no valid internal header, so its checksum cannot be fixed.\n");
    EXPECT_EQ(ws.readBytes("bare.sfc"), headerless.file());

    // NES images carry no checksum: the statement fails as a line error.
    Bytes nes = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    nes.resize(16 + 0x6000, 0);
    ws.write("game.nes", nes);
    ws.write("fix.pat", ".CHECKSUM\r\n");
    auto nesRun = ws.run({"game.nes", "p", "fix.pat"});
    EXPECT_EQ(nesRun.output, "fix.pat:1,9:.CHECKSUM on this system's images not supported.\n");
    EXPECT_EQ(ws.readBytes("game.nes"), nes);
    ws.write("game.gb", Bytes(0x8000, 0));
    ws.write("fix.pat", ".CHECKSUM now\r\n");
    EXPECT_EQ(ws.run({"game.gb", "p", "fix.pat"}).output,
              "fix.pat:1,10:Expected end of line, found 'now'.\n");
}

TEST(ChecksumFix, SuperNesSumMirrorsEverySizeAsTheConsoleDoes) {
    // Sizes in KiB and how the console fills the next power of two: the
    // part past the largest power of two repeated.
    struct Case {
        std::size_t kib;
        std::size_t base;    // KiB summed once
        std::size_t repeats; // times the rest is summed
    };
    const Case cases[] = {{1024, 1024, 0}, {1536, 1024, 2}, {1280, 1024, 4},
                          {3072, 2048, 2}, {2560, 2048, 4}, {96, 64, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kib);
        Bytes image(c.kib * 1024);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = std::uint8_t(i * 13 + i / 1021);
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i < image.size(); ++i) {
            sum += image[i] * unsigned(i < c.base * 1024 ? 1 : c.repeats);
        }
        EXPECT_EQ(rom::SnesChecksum(image), std::uint16_t(sum));
    }
}
