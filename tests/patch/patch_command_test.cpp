// The `p` command end to end: the real binary on generated images.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// Length of the header in front of the image. File position is header plus image offset, so
// $C08000 is found at 0x200 + 0x8000 = 0x8200.
constexpr std::size_t kHeader = 512;

// A Super NES image whose long calls go to bank C0, so that CPU address
// $C0xxxx is image offset xxxx. Its other bytes hold no 22h.
RomBuilder SuperNesImage() {
    // 0x20000 bytes make two 64 KB banks, $C00000 to $C1FFFF; the tests of bytes past the image
    // end depend on this size. 22h is the opcode of jsl, so a stray one in the filler could pass
    // for a long call.
    RomBuilder rom(0x20000, 0x5A);
    rom.fill(0x9000, 0x100, 0x11).longCalls(0x100, 0xC0, 8).header(kHeader);
    return rom;
}

// `expected` with `bytes` written at image offset `offset`.
void Put(Bytes& file, std::size_t offset, const Bytes& bytes) {
    // The copy overwrites in place and does not lengthen the vector, so the bytes must end within
    // `file`. The offset counts from the start of the file, which is why callers add the header
    // themselves.
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(offset));
}

TEST(PatchCommand, AssemblesPatchesIncludesAndSaves) {
    Workspace ws;
    ws.enableLog();
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    ws.write("names.var", "; routines\r\nPrint .EQL $C0B000 (2)\r\n");
    ws.write("fix.pat", ".INCLUDE \"names.var\"\n"
                        ".PATCH $C08000:EA EA\n"
                        "  ; only a comment\n"
                        ".ADDRESS $C09000\n"
                        ".POINTER 2@$C0A000\n"
                        "\tlda #$12\t; load\n"
                        "\tjsl Print\n"
                        "\t.BYTE 1, 2\n"
                        "loop:\n"
                        "\tbne loop\n"
                        "\trts\n");
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "fix.pat: Patch successful\n");

    Bytes expected = rom.file();
    Put(expected, kHeader + 0x8000, {0xEA, 0xEA});
    // lda #$12 takes a 16-bit immediate, A9 12 00. Print becomes 22 00 B0 C0, without its count of
    // 2. The label loop stands at the bne itself, so the branch goes back over its own two bytes:
    // -2, or FE.
    Put(expected, kHeader + 0x9000,
        {0xA9, 0x12, 0x00, 0x22, 0x00, 0xB0, 0xC0, 0x01, 0x02, 0xD0, 0xFE, 0x60});
    // .POINTER 2@$C0A000 stores the low two bytes of the block's address $C09000, low byte first.
    Put(expected, kHeader + 0xA000, {0x00, 0x90});
    EXPECT_EQ(ws.readBytes("game.smc"), expected);

    const std::string log = ws.log();
    EXPECT_NE(log.find("Kelvarin_PatchFile_Open(\"fix.pat\")\r\n"), std::string::npos);
    EXPECT_NE(log.find("Kelvarin_PatchFile_Process()\r\n"), std::string::npos);
    EXPECT_NE(log.find("Kelvarin_PatchFile_Close()\r\n"), std::string::npos);
    EXPECT_NE(log.find("  names.var: Compiling line 2\r\n"), std::string::npos);
    EXPECT_NE(log.find("  fix.pat: Compiling line 2\r\n"), std::string::npos);
    EXPECT_EQ(log.find("  fix.pat: Compiling line 3\r\n"), std::string::npos); // the comment
    EXPECT_NE(log.find("  fix.pat: Compiling line 11\r\n"), std::string::npos);
}

TEST(PatchCommand, LoneCrEndsALine) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    // If a lone CR did not end the line, the second .PATCH would belong to the comment and the
    // byte at $C08010 would stay unchanged.
    ws.write("fix.pat", ".PATCH $C08000:EA EA\r; a comment\r.PATCH $C08010:EA\r");
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.output, "fix.pat: Patch successful\n");
    Bytes expected = rom.file();
    Put(expected, kHeader + 0x8000, {0xEA, 0xEA});
    Put(expected, kHeader + 0x8010, {0xEA});
    EXPECT_EQ(ws.readBytes("game.smc"), expected);
}

// Every error is printed, but a patch with errors changes nothing.
TEST(PatchCommand, ErrorsArePrintedAndNothingIsSaved) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    ws.write("fix.pat", ".ADDRESS $C09000\n"
                        "LDA #$12\n"
                        "nop\n"
                        "lda foo\n"
                        ".FOO\n"
                        "rts\n");
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "fix.pat:2,4:Unknown command: LDA\n"
                             "fix.pat:4,1:Unknown variable: foo\n"
                             "fix.pat:5,1:Unknown compiler directive: .FOO\n");
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
}

// Files that are no text never reach the patch-source reader; a text
// that merely begins with the letters of a binary magic does.
TEST(PatchCommand, BinaryFilesAreNotReadAsPatchSource) {
    struct Case {
        const char* label;
        // A std::string, because some rows contain NUL bytes. The IPS row passes its length, 14,
        // since the literal would otherwise end at the first NUL, right after PATCH. That literal
        // is split after \xEA so that the E of EOF is not read as a further hex digit.
        std::string bytes;
        int status;
        std::string output;
    } cases[] = {
        {"IPS file under another name",
         std::string("PATCH\x00\x80\x00\x00\x01\xEA"
                     "EOF",
                     14),
         255, "fix.dat does not seem to be a valid patch file.\n"},
        {"BPS file", "BPS1\x10\x10\x80", 255, "fix.dat does not seem to be a valid patch file.\n"},
        {"UPS file", "UPS1\x10\x10", 255, "fix.dat does not seem to be a valid patch file.\n"},
        {"NUL byte far into the text", std::string(40000, '\n') + std::string(1, '\0'), 255,
         "fix.dat does not seem to be a valid patch file.\n"},
        {"a text whose first name begins with PATCH", "PATCHES .EQL $C08000\n.PATCH $C08000:EA\n",
         0, "fix.dat: Patch successful\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        const RomBuilder rom = SuperNesImage();
        rom.writeTo(ws, "game.smc");
        // The extension .dat says nothing about the format, so the content has to decide.
        ws.write("fix.dat", c.bytes);
        const auto result = ws.run({"game.smc", "p", "fix.dat"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        Bytes expected = rom.file();
        if (c.status == 0) {
            Put(expected, kHeader + 0x8000, {0xEA});
        }
        // For the refused rows `expected` is still the image as built, so this also proves that
        // nothing was written.
        EXPECT_EQ(ws.readBytes("game.smc"), expected);
    }
}

// A long call to a variable in the data bank keeps its bank byte.
TEST(PatchCommand, LongCallsKeepTheirBank) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    // With the data bank at $7E, lda sub can drop the bank and use the two-byte address of opcode
    // AD. jsl always takes three address bytes, so shortening sub there would lose the 7E.
    ws.write("fix.pat", "$sub $7E2000\n.ASSUME DBR:$7E\n.ADDRESS $C09000\njsl sub\nlda sub\n");
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "fix.pat: Patch successful\n");
    Bytes expected = rom.file();
    // lda still reads the variable through the data bank.
    Put(expected, kHeader + 0x9000, {0x22, 0x00, 0x20, 0x7E, 0xAD, 0x00, 0x20});
    EXPECT_EQ(ws.readBytes("game.smc"), expected);
}

// Bytes that would fall outside the image are errors at their lines; the
// image, whose code calls bank C0, is not changed.
TEST(PatchCommand, NothingLandsOutsideTheImage) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    // 10h and $BF8000 lie below the image, which starts at $C00000. At $C1FFFF there is room for
    // the 01 but not for the 02. The nop after the refused .ADDRESS adds no error of its own.
    ws.write("fix.pat", ".PATCH 10h:EA\n.PATCH $C1FFFF:01 02\n.ADDRESS $BF8000\nnop\n");
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "fix.pat:1,1:Expected address inside the image, found '10h'.\n"
                             "fix.pat:2,1:2 bytes at $C1FFFF run past the image end; its last "
                             "byte is $C1FFFF.\n"
                             "fix.pat:3,9:Expected address inside the image, found '$BF8000'.\n");
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
}

// What a new user writes first: an upper-case mnemonic, bytes that run
// past the end, and the spellings of other assemblers.
TEST(PatchCommand, TheTrapsOfANewUserSayWhereAndWhat) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    ws.write("fix.pat", ".ADDRESS $C09000\nLDA #$12\n.PATCH $C1FFFF:AA BB CC\n");
    const auto failed = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.output, "fix.pat:2,4:Unknown command: LDA\n"
                             "fix.pat:3,1:3 bytes at $C1FFFF run past the image end; its last "
                             "byte is $C1FFFF.\n");
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());

    // The second run reuses the same image, which works because the failed run left it as built.
    ws.write("fix.pat", ".ADDRESS $C09000\njmp $9010\njml $C19000\njsr $C19000\n"
                        "mvn $7E,$7F\njmp ($1234)\n");
    const auto applied = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(applied.output, "fix.pat: Patch successful\n");
    Bytes expected = rom.file();
    // jsr with an address in another bank is assembled as a long call, 22 00 90 C1. mvn is written
    // source bank first but encoded destination first, so $7E,$7F becomes 54 7F 7E.
    Put(expected, kHeader + 0x9000,
        {0x4C, 0x10, 0x90, 0x5C, 0x00, 0x90, 0xC1, 0x22, 0x00, 0x90, 0xC1, 0x54, 0x7F, 0x7E, 0x6C,
         0x34, 0x12});
    EXPECT_EQ(ws.readBytes("game.smc"), expected);
}

TEST(PatchCommand, TwentyErrorsStopWithoutSaving) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    // The first three lines are valid and would change the image, so the final comparison shows
    // that stopping drops them too.
    std::string text = ".PATCH $C08000:01 02\n.ADDRESS $C09000\nnop\n";
    for (int i = 0; i < 25; ++i) {
        // $12345 needs more than 16 bits and fits no immediate.
        text += "lda #$12345\n";
    }
    ws.write("fix.pat", text);
    const auto result = ws.run({"game.smc", "p", "fix.pat"});
    EXPECT_EQ(result.status, 255);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "fix.pat:" + std::to_string(4 + i) + ",1:Invalid operand:lda #$12345\n";
    }
    expected += "fix.pat:Too many errors - stopping\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
}

TEST(PatchCommand, OtherSystemsTakeDirectivesButNoInstructions) {
    Workspace ws;
    RomBuilder rom(0x8000);
    rom.pattern().header(16);
    rom.writeTo(ws, "game.nes");
    // Addresses here are plain image offsets: $10 and 20h mean 0x10 and 0x20 after the 16-byte
    // header. The directives around the nop raise no error, yet the nop alone keeps them from
    // being saved.
    ws.write("fix.pat", ".ADDRESS $10\nnop\n.BYTE 1, 2\n.PATCH 20h:AB\n");
    auto result = ws.run({"game.nes", "p", "fix.pat"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "fix.pat:2,3:Unknown command: nop\n");
    EXPECT_EQ(ws.readBytes("game.nes"), rom.file());
    // Without the instruction the rest applies.
    ws.write("fix.pat", ".ADDRESS $10\n.BYTE 1, 2\n.PATCH 20h:AB\n");
    result = ws.run({"game.nes", "p", "fix.pat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "fix.pat: Patch successful\n");
    Bytes expected = rom.file();
    Put(expected, 16 + 0x10, {0x01, 0x02});
    Put(expected, 16 + 0x20, {0xAB});
    EXPECT_EQ(ws.readBytes("game.nes"), expected);
}

TEST(PatchCommand, AnEmptyPatchRecomputesTheGameBoyChecksum) {
    Workspace ws;
    RomBuilder rom(0x8000);
    rom.pattern();
    rom.writeTo(ws, "game.gb");
    // Comments and blank lines make a valid patch, and saving it still renews the checksum, the
    // one change expected in the file.
    ws.write("empty.pat", "; nothing to do\r\n\r\n");
    const auto result = ws.run({"game.gb", "p", "empty.pat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "empty.pat: Patch successful\n");
    Bytes expected = rom.file();
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // These two bytes hold the checksum itself and are left out of the sum, or the result
        // would depend on the old value.
        if (i != 0x14E && i != 0x14F) {
            sum += expected[i];
        }
    }
    // The low 16 bits are stored high byte first: a sum of 0x12345 gives 23 45.
    expected[0x14E] = std::uint8_t(sum >> 8);
    expected[0x14F] = std::uint8_t(sum);
    EXPECT_EQ(ws.readBytes("game.gb"), expected);
}

TEST(PatchCommand, IpsFilesByTheirExtension) {
    Workspace ws;
    const RomBuilder rom = SuperNesImage();
    rom.writeTo(ws, "game.smc");
    // One record: two bytes at file offset 0x300.
    const std::string ips =
        std::string("PATCH") + std::string("\x00\x03\x00\x00\x02\xAB\xCD", 7) + "EOF";
    // The record reads as offset 00 03 00, length 00 02 and data AB CD. The capital letters in the
    // name check that the extension is matched without regard to case.
    ws.write("fix.IPS", Bytes(ips.begin(), ips.end()));
    const auto applied = ws.run({"game.smc", "p", "fix.IPS"});
    EXPECT_EQ(applied.status, 0);
    // An applied IPS file prints nothing, unlike a patch file, which reports success.
    EXPECT_EQ(applied.output, "");
    Bytes expected = rom.file();
    // No header is added: IPS offsets count from the start of the file, so 0x300 is image offset
    // 0x100.
    Put(expected, 0x300, {0xAB, 0xCD});
    EXPECT_EQ(ws.readBytes("game.smc"), expected);

    // A full stop before the last slash is no extension: a patch file.
    const auto patchFile = ws.run({"game.smc", "p", "old.ips/fix"});
    // No such file exists, so the run fails on opening it; the message shows the path was taken
    // for a patch file.
    EXPECT_EQ(patchFile.status, 255);
    EXPECT_EQ(patchFile.output, "Error opening old.ips/fix.\n");
    // `expected` still holds the two IPS bytes, since the first run changed the image and the
    // second must leave it alone.
    EXPECT_EQ(ws.readBytes("game.smc"), expected);
}

} // namespace
