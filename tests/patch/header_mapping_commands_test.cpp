// The `a` and `p` commands on images whose internal header names their
// layout: listings in the layout's CPU addresses, patches written where
// the layout puts their addresses.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// A 128 KiB LoROM FastROM image: a reset routine at 808000 with 8-bit A
// and 16-bit X/Y that calls bank 81 and jumps to the end of bank 81,
// where a branch loop calls bank 82 (the next 32 KiB of the image).
RomBuilder LoRomImage() {
    RomBuilder rom(0x20000);
    rom.header(512)
        .snesHeader(0x7FC0, 0x30, 0x8000)
        .set(0x0000, {0x78, 0x18, 0xFB, 0xC2, 0x30, 0xE2, 0x20, 0xA2, 0x34, 0x12,
                      0xA9, 0x12, 0x22, 0x00, 0x80, 0x81, 0x5C, 0xF0, 0xFF, 0x81})
        .set(0x8000, {0x20, 0x00, 0x90, 0x6B})                               // 818000
        .set(0x9000, {0x60})                                                 // 819000
        .set(0xFFF0, {0xF0, 0x02, 0x80, 0xFC, 0x22, 0x00, 0x80, 0x82, 0x6B}) // 81FFF0
        .set(0x10000, {0x60});                                               // 828000
    return rom;
}

TEST(HeaderMapping, DecompilerListsAndFollowsTheLayoutsAddresses) {
    Workspace ws;
    const RomBuilder rom = LoRomImage();
    rom.writeTo(ws, "game.smc");
    const auto result = ws.run({"game.smc", "ar", "808000h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "808000 78               sei \n"
                             "808001 18               clc \n"
                             "808002 FB               xce \n"
                             "808003 C230             rep #$30\n"
                             "808005 E220             sep #$20\n"
                             "808007 A23412           ldx #$1234\n"
                             "80800A A912             lda #$12\n"
                             "80800C 22008081         jsl $818000\n"
                             "808010 5CF0FF81         bra $81FFF0\n"
                             "\n"
                             "818000 200090           jsr $9000\n"
                             "818003 6B               rtl \n"
                             "\n"
                             "819000 60               rts \n"
                             "\n"
                             "81FFF0 F002             beq $FFF4\n"
                             "81FFF2 80FC             bra $FFF0\n"
                             "81FFF4 22008082         jsl $828000\n"
                             "81FFF8 6B               rtl \n"
                             "\n"
                             "828000 60               rts \n"
                             "\n");
    // A start in another bank lists from its own offset.
    const auto other = ws.run({"game.smc", "a", "819000h"});
    EXPECT_EQ(other.output, "819000 60               rts \n\n");
}

TEST(HeaderMapping, SlowRomHiRomAndExHiRomListings) {
    struct Case {
        const char* what;
        RomBuilder rom;
        const char* start;
        std::string expected;
    };
    RomBuilder hi(0x10000);
    // lda $80F000 reads through the mirror of bank C0 and marks the data:
    // one byte, since the code at the reset vector runs in emulation mode.
    hi.header(512)
        .snesHeader(0xFFC0, 0x21, 0x8000)
        .set(0x8000, {0xAF, 0x00, 0xF0, 0x80, 0x22, 0x00, 0x90, 0xC0, 0x6B})
        .set(0x9000, {0x6B})
        .set(0xF000, {0x11, 0x22});
    RomBuilder exhi(0x420000);
    // The reset code at 00:8000 is image offset 408000h; bank C0 is the
    // first 4 MiB.
    exhi.header(512)
        .snesHeader(0x40FFC0, 0x35, 0x8000)
        .set(0x408000, {0x22, 0x00, 0x80, 0xC0, 0x6B})
        .set(0x8000, {0x6B});
    RomBuilder slow(0x40000);
    // SlowROM LoROM: bank 01 holds offsets 8000h-FFFFh; its CPU addresses
    // are not above the image size, yet the code's targets and loads are
    // CPU addresses all the same.
    slow.header(512)
        .snesHeader(0x7FC0, 0x20, 0x8000)
        .set(0x8000, {0x20, 0x00, 0x90, 0xAF, 0x00, 0xA0, 0x01, 0x6B})
        .set(0x9000, {0x60})
        .set(0xA000, {0x55, 0x66});
    const Case cases[] = {
        {"SlowROM LoROM from an image offset", slow, "8000h",
         "018000 200090           jsr $9000\n"
         "018003 AF00A001         lda $01A000\n"
         "018007 6B               rtl \n\n"
         "019000 60               rts \n\n"
         "01A000  .BYTE $55,$66\n\n"},
        {"HiROM", hi, "C08000h",
         "C08000 AF00F080         lda $80F000\n"
         "C08004 220090C0         jsl $C09000\n"
         "C08008 6B               rtl \n\n"
         "C09000 6B               rtl \n\n"
         "C0F000  .BYTE $11\n\n"},
        {"ExHiROM", exhi, "408000h",
         "C08000 6B               rtl \n\n"
         "408000 220080C0         jsl $C08000\n"
         "408004 6B               rtl \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        c.rom.writeTo(ws, "game.smc");
        const auto result = ws.run({"game.smc", "ar", c.start});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST(HeaderMapping, PatchAddressesFollowTheLayout) {
    const std::string patch = ".ADDRESS $808000\r\n"
                              "start:\r\n\tlda #$12\r\n"
                              ".POINTER 2@$818000\r\n"
                              "\tbra start\r\n"
                              ".PATCH $828000:AB CD\r\n";
    struct Case {
        const char* what;
        RomBuilder rom;
        std::size_t code;    // image offset of $808000
        std::size_t pointer; // image offset of $818000
        std::size_t patched; // image offset of $828000
    };
    RomBuilder plain(0x40000);
    // Without a valid header the long calls into bank 80 choose the linear
    // base 800000h, as they always did.
    plain.header(512).longCalls(0x30000, 0x80, 8).snesHeader(0x7FC0, 0x30, 0x8000, false);
    const Case cases[] = {
        {"LoROM header", LoRomImage(), 0x0000, 0x8000, 0x10000},
        {"no valid header", plain, 0x8000, 0x18000, 0x28000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        c.rom.writeTo(ws, "game.smc");
        ws.write("fix.pat", patch);
        const auto result = ws.run({"game.smc", "p", "fix.pat"});
        EXPECT_EQ(result.status, 0) << result.output;
        Bytes expected = c.rom.file();
        const Bytes code = {0xA9, 0x12, 0x00, 0x80, 0xFB};
        std::copy(code.begin(), code.end(), expected.begin() + 512 + std::ptrdiff_t(c.code));
        // The pointer holds the CPU address of the point after lda.
        expected[512 + c.pointer] = 0x03;
        expected[512 + c.pointer + 1] = 0x80;
        expected[512 + c.patched] = 0xAB;
        expected[512 + c.patched + 1] = 0xCD;
        EXPECT_EQ(ws.readBytes("game.smc"), expected);
    }
}

} // namespace
