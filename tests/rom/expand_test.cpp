// Expanding an image: each system's sizes, the header bytes that tell
// the size, the fill, refusals that leave the file as it was, and a
// script and a patch that use the new room.
#include "support/rom_builder.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

namespace {

Bytes Repeat(std::size_t count, std::uint8_t byte) {
    return Bytes(count, byte);
}

// The iterators are not checked, so from + count must stay within bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + std::ptrdiff_t(from),
                 bytes.begin() + std::ptrdiff_t(from + count));
}

} // namespace

TEST(Expand, SuperNesGrowsInMbitStepsAndTakesAScriptInTheNewRoom) {
    Workspace ws;
    RomBuilder rom(0x40000);
    // The header at 7FC0h puts the ROM-size byte at 7FC0h + 17h = 7FD7h, the place where the size
    // change is checked below.
    rom.pattern().snesHeader(0x7FC0, 0x20, 0x8000);
    rom.writeTo(ws, "game.sfc");
    ws.enableLog();
    auto grown = ws.run({"game.sfc", "e", "60000h", "0"});
    EXPECT_EQ(grown.status, 0);
    EXPECT_EQ(grown.output,
              "game.sfc: expanded from 262144 to 393216 bytes, the new room at image offset "
              "040000h\n");
    const Bytes file = ws.readBytes("game.sfc").value();
    // ASSERT ends the test on a wrong size, before the slice further down could run past the end
    // of a short file.
    ASSERT_EQ(file.size(), 0x60000u);
    // The expected file is built from the original image and compared whole, so the ROM-size byte
    // is the only old byte that may differ.
    Bytes expected = rom.image();
    expected[0x7FD7] = 9; // 1 KiB << 9 = 512 KiB is the first size that holds 384 KiB
    expected.resize(0x60000, 0x00);
    EXPECT_EQ(file, expected);
    // The match stops after "score " because the number that follows is not pinned.
    EXPECT_NE(ws.log().find("Kelvarin_ExpandROM(393216,0)\r\n"
                            "  mapping=LoROM, header at 007FC0h, score "),
              std::string::npos)
        << ws.log();
    // 08h stood for 1 KiB << 8 = 256 KiB, the old size. The room is 60000h - 40000h = 20000h =
    // 131072 bytes, and without a copier header its file offset equals its image offset.
    EXPECT_NE(ws.log().find("  changed=ROM-size byte 08h -> 09h at file offset 007FD7h\r\n"
                            "  room=131072 bytes at file offset 040000h\r\n"),
              std::string::npos)
        << ws.log();

    // A script placed in the new room.
    ws.write("table.txt", script_fixtures::TableFile());
    // 40000h is the first byte past the old end, so the text can land there only if the expansion
    // took effect.
    ws.write("script.txt", "load \"table.txt\"\r\ntextaddress 40000h\r\n[0000]\r\nNew room!\r\n");
    auto inserted = ws.run({"game.sfc", "t", "script.txt"});
    EXPECT_EQ(inserted.status, 0) << inserted.output;
    // Ten bytes are compared for nine characters, so the encoded text has to carry one byte beyond
    // the letters.
    EXPECT_EQ(Slice(ws.readBytes("game.sfc").value(), 0x40000, 10),
              script_fixtures::Encode("New room!"));
}

TEST(Expand, CopierHeaderCountsTheNewBlocksAndFillDefaultsToFF) {
    Workspace ws;
    RomBuilder rom(0x40000);
    rom.pattern().snesHeader(0xFFC0, 0x21, 0x8000);
    Bytes file = rom.file();
    Bytes header(512, 0);
    header[0] = 0x20; // 32 blocks of 8 KiB
    file.insert(file.begin(), header.begin(), header.end());
    ws.write("game.smc", file);
    // The size counts the image alone: 400000h leaves a file of 400000h + 512 bytes. No fill is
    // given, so the default applies.
    ASSERT_EQ(ws.run({"game.smc", "e", "400000h"}).status, 0);
    const Bytes grown = ws.readBytes("game.smc").value();
    ASSERT_EQ(grown.size(), 512u + 0x400000);
    // 400000h / 2000h = 200h blocks, stored low byte first.
    EXPECT_EQ(grown[0], 0x00); // 512 blocks: 0200h
    EXPECT_EQ(grown[1], 0x02);
    // 1 KiB << 12 = 4 MiB. Offsets into the file need the 512 header bytes added, while the
    // internal header's own address stays FFD7h.
    EXPECT_EQ(grown[512 + 0xFFD7], 12);
    EXPECT_EQ(Slice(grown, 512 + 0x40000, 0x3C0000), Repeat(0x3C0000, 0xFF));
}

TEST(Expand, RefusalsLeaveTheFileAsItWas) {
    Workspace ws;
    RomBuilder lorom(0x40000);
    lorom.pattern().snesHeader(0x7FC0, 0x20, 0x8000);
    lorom.writeTo(ws, "lo.sfc");
    RomBuilder bare(0x40000);
    // Pattern bytes without a snesHeader() call, for the refusal that asks for a valid internal
    // header.
    bare.pattern();
    bare.writeTo(ws, "bare.sfc");
    // The zero at 147h is the cartridge type without a bank controller, so 32 KiB is already the
    // limit.
    Bytes gbRomOnly(0x8000, 0);
    ws.write("plain.gb", gbRomOnly);
    ws.write("game.md", Bytes(0x20000, 0));
    struct Case {
        const char* image;
        const char* size;
        std::string output;
    };
    // Each size for lo.sfc breaks one rule: 50000h is 2.5 steps of 20000h, 420000h is 33 whole
    // steps but above the limit of 32, and 20000h is a whole step but smaller than the image.
    const std::vector<Case> cases = {
        {"lo.sfc", "50000h",
         "lo.sfc cannot grow to 327680 bytes: Super NES images grow in steps of 131072 bytes (1 "
         "Mbit), up to 4194304 for LoROM.\n"},
        {"lo.sfc", "420000h",
         "lo.sfc cannot grow to 4325376 bytes: Super NES images grow in steps of 131072 bytes (1 "
         "Mbit), up to 4194304 for LoROM.\n"},
        {"lo.sfc", "20000h",
         "lo.sfc cannot grow to 131072 bytes: images only grow: the size now is 262144 bytes.\n"},
        {"bare.sfc", "60000h",
         "bare.sfc cannot grow to 393216 bytes: Super NES images grow only with a valid internal "
         "header, which names their layout and holds the ROM-size byte.\n"},
        {"plain.gb", "10000h",
         "plain.gb cannot grow to 65536 bytes: Game Boy images of this cartridge type grow to "
         "32768 bytes times a power of two, up to 32768.\n"},
        {"game.md", "40000h",
         "game.md cannot grow to 262144 bytes: only Super NES, NES and Game Boy images grow "
         "here.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.size);
        // Read again for each case, since lo.sfc serves several of them and each run has to start
        // from an intact file.
        const Bytes before = ws.readBytes(c.image).value();
        auto refused = ws.run({c.image, "e", c.size});
        EXPECT_EQ(refused.status, 255);
        EXPECT_EQ(refused.output, c.output);
        EXPECT_EQ(ws.readBytes(c.image), before);
    }
    // 60000h is a size this layout accepts, so the refusal can come only from the fill, 100h =
    // 256.
    EXPECT_EQ(ws.run({"lo.sfc", "e", "60000h", "100h"}).output,
              "A fill byte above FFh not supported.\n");
}

// Many cartridges keep the last PRG bank fixed at the top of the CPU's address space, where the
// 6502 reads its reset and interrupt vectors. New banks therefore go in ahead of it.
TEST(Expand, NesPrgBanksGoInBeforeTheLastBank) {
    Workspace ws;
    Bytes nes = {'N', 'E', 'S', 0x1A, 2, 1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Each part has its own byte value, so a bank that ends up in the wrong place shows in the
    // slices.
    const Bytes bank0 = Repeat(0x4000, 0xA0), bank1 = Repeat(0x4000, 0xB1);
    const Bytes chr = Repeat(0x2000, 0xC2);
    for (const Bytes* part : {&bank0, &bank1, &chr}) {
        nes.insert(nes.end(), part->begin(), part->end());
    }
    ws.write("game.nes", nes);
    // The size is that of the PRG ROM alone, without the 16-byte header and the CHR ROM. The fill
    // is EAh, written with a leading zero.
    auto grown = ws.run({"game.nes", "e", "20000h", "0EAh"});
    EXPECT_EQ(grown.output,
              "game.nes: expanded from 32768 to 131072 bytes, the new room at image offset "
              "004000h\n");
    const Bytes file = ws.readBytes("game.nes").value();
    ASSERT_EQ(file.size(), 16u + 0x20000 + 0x2000);
    // 20000h / 4000h = 8 banks.
    EXPECT_EQ(file[4], 8);
    EXPECT_EQ(Slice(file, 5, 11), Slice(nes, 5, 11));
    EXPECT_EQ(Slice(file, 16, 0x4000), bank0);
    // Six new banks, 8 - 2, fill 18000h bytes between the two old ones.
    EXPECT_EQ(Slice(file, 16 + 0x4000, 0x18000), Repeat(0x18000, 0xEA));
    EXPECT_EQ(Slice(file, 16 + 0x1C000, 0x4000), bank1); // still the last bank
    EXPECT_EQ(Slice(file, 16 + 0x20000, 0x2000), chr);

    // With a trainer (flag 04h) the PRG ROM starts 512 bytes later.
    Bytes trained = {'N', 'E', 'S', 0x1A, 1, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes trainer = Repeat(512, 0x7E), only = Repeat(0x4000, 0xD3);
    trained.insert(trained.end(), trainer.begin(), trainer.end());
    trained.insert(trained.end(), only.begin(), only.end());
    ws.write("trained.nes", trained);
    auto withTrainer = ws.run({"trained.nes", "e", "8000h", "0"});
    // The only bank is also the last, so the room opens right before it. Image offsets leave out
    // the 16-byte header but count the trainer, hence 200h.
    EXPECT_EQ(withTrainer.output, "trained.nes: expanded from 16384 to 32768 bytes, the new room "
                                  "at image offset 000200h\n");
    const Bytes t = ws.readBytes("trained.nes").value();
    EXPECT_EQ(t[4], 2);
    EXPECT_EQ(Slice(t, 16, 512), trainer);
    EXPECT_EQ(Slice(t, 16 + 512, 0x4000), Repeat(0x4000, 0));
    EXPECT_EQ(Slice(t, 16 + 512 + 0x4000, 0x4000), only);

    // 28000h is 10 banks: more than the 8 the file has by now, but not a power of two.
    auto odd = ws.run({"game.nes", "e", "28000h"});
    EXPECT_EQ(odd.status, 255);
    EXPECT_EQ(odd.output, "game.nes cannot grow to 163840 bytes: NES PRG ROM grows to a power of "
                          "two number of 16384-byte banks, up to 128 banks.\n");
}

TEST(Expand, GameBoyBanksWithTheRomSizeByteAndChecksums) {
    Workspace ws;
    RomBuilder gb(0x8000);
    gb.pattern().set(0x147, {0x01, 0x00}); // MBC1, 32 KiB
    gb.writeTo(ws, "game.gbc");
    ASSERT_EQ(ws.run({"game.gbc", "e", "20000h", "0"}).status, 0);
    Bytes file = ws.readBytes("game.gbc").value();
    ASSERT_EQ(file.size(), 0x20000u);
    // 32 KiB << 2 = 128 KiB.
    EXPECT_EQ(file[0x148], 2);
    std::uint8_t x = 0;
    // The header checksum covers 134h to 14Ch, which includes the size byte at 148h, so it has to
    // be computed after that byte changes. The cast keeps the subtraction modulo 256.
    for (std::size_t i = 0x134; i < 0x14D; ++i) {
        x = std::uint8_t(x - file[i] - 1);
    }
    EXPECT_EQ(file[0x14D], x);
    unsigned sum = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The global checksum adds up the whole file except its own two bytes. It includes the
        // header checksum at 14Dh, which must be final first.
        sum += (i == 0x14E || i == 0x14F) ? 0 : file[i];
    }
    // Stored high byte first, and only the low 16 bits of the sum are kept.
    EXPECT_EQ(file[0x14E] << 8 | file[0x14F], int(sum & 0xFFFF));
    EXPECT_EQ(Slice(file, 0x8000, 0x18000), Repeat(0x18000, 0));

    // A patch writes into the new banks. With its header checksum right
    // the image maps by banks; the linear layout names image offsets.
    ws.write("room.pat", ".ADDRESS 10000h\r\n.BYTE 1, 2, 3\r\n");
    ASSERT_EQ(ws.run({"--mapping", "linear", "game.gbc", "p", "room.pat"}).status, 0);
    EXPECT_EQ(Slice(ws.readBytes("game.gbc").value(), 0x10000, 3), (Bytes{1, 2, 3}));

    // MBC1 addresses 2 MiB at most.
    auto tooLarge = ws.run({"game.gbc", "e", "400000h"});
    EXPECT_EQ(tooLarge.status, 255);
    EXPECT_NE(tooLarge.output.find("up to 2097152."), std::string::npos) << tooLarge.output;
}
