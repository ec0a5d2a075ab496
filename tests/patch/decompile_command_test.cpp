// The `a` and `ar` commands end to end: the real binary on generated
// images.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// A Super NES image whose long calls go to bank C0, so that CPU address
// $C0xxxx is image offset xxxx; `code` lies at $C08000 and a routine of
// inx, rts at $C09000.
RomBuilder SuperNesImage(std::initializer_list<std::uint8_t> code) {
    RomBuilder rom(0x10000);
    rom.longCalls(0xF000, 0xC0, 4).set(0x8000, code).set(0x9000, {0xE8, 0x60}).header(512);
    return rom;
}

TEST(DecompileCommand, ListsRunsWithBlankLinesBetweenThem) {
    struct Case {
        const char* word;
        std::initializer_list<std::uint8_t> code;
        std::string expected;
    };
    const Case cases[] = {
        {"a", {0x60}, "C08000 60               rts \n\n"},
        {"a",
         {0x20, 0x00, 0x90, 0x60},
         "C08000 200090           jsr $9000\n"
         "C08003 60               rts \n\n"},
        {"ar",
         {0x20, 0x00, 0x90, 0x60},
         "C08000 200090           jsr $9000\n"
         "C08003 60               rts \n\n"
         "C09000 E8               inx \n"
         "C09001 60               rts \n\n"},
        {"a",
         {0xCA, 0xD0, 0xFD, 0x60},
         "C08000 CA               dex \n"
         "C08001 D0FD             bne $8000\n"
         "C08003 60               rts \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Workspace ws;
        const RomBuilder rom = SuperNesImage(c.code);
        rom.writeTo(ws, "game.smc");
        const auto result = ws.run({"game.smc", c.word, "C08000h"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
    }
}

TEST(DecompileCommand, VariableFileNamesCallsAndSetsMode) {
    Workspace ws;
    ws.enableLog();
    // jsl print $01,$02; lda #$12; rep #$30; lda #$3456; rts
    const RomBuilder rom = SuperNesImage(
        {0x22, 0x00, 0x90, 0xC0, 0x01, 0x02, 0xA9, 0x12, 0xC2, 0x30, 0xA9, 0x56, 0x34, 0x60});
    rom.writeTo(ws, "game.smc");
    ws.write("names.var", "; the game's routines\r\n"
                          "print .EQL $C09000 (2)\r\n"
                          ".ASSUME MODE:8\r\n"
                          ".ADDRESS $C08000\r\n" // code of a variable file is never saved
                          "\tnop\r\n"
                          ".PATCH $C08001:FF\r\n");
    const auto result = ws.run({"game.smc", "ar", "C08000h", "names.var"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "C08000 220090C00102     jsl print $01,$02\n"
                             "C08006 A912             lda #$12\n"
                             "C08008 C230             rep #$30\n"
                             "C0800A A95634           lda #$3456\n"
                             "C0800D 60               rts \n\n"
                             "C09000 E8               inx \n"
                             "C09001 60               rts \n\n");
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());

    const std::string log = ws.log();
    EXPECT_NE(log.find("Kelvarin_PatchFile_Open(\"names.var\")\r\n"), std::string::npos);
    EXPECT_NE(log.find("Kelvarin_PatchFile_Close()\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Kelvarin_SaveROM"), std::string::npos);
}

TEST(DecompileCommand, ErrorsOfTheVariableFileArePrintedAndTheTwentiethStops) {
    Workspace ws;
    SuperNesImage({0x60}).writeTo(ws, "game.smc");

    ws.write("some.var", "x .EQL nowhere\r\nLDA #$12\r\n");
    const auto some = ws.run({"game.smc", "a", "C08000h", "some.var"});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.output, "some.var:1,2:Expected address, found 'nowhere'.\n"
                           "some.var:2,4:Unknown command: LDA\n"
                           "C08000 60               rts \n\n");

    std::string many;
    for (int i = 0; i < 25; ++i) {
        many += "bad\r\n";
    }
    ws.write("many.var", many);
    const auto stopped = ws.run({"game.smc", "a", "C08000h", "many.var"});
    EXPECT_EQ(stopped.status, 255);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "many.var:" + std::to_string(i + 1) + ",3:Unknown command: bad\n";
    }
    expected += "many.var:Too many errors - stopping\n";
    EXPECT_EQ(stopped.output, expected);
}

TEST(DecompileCommand, RefusalsEndTheRun) {
    Workspace ws;
    SuperNesImage({0x60}).writeTo(ws, "game.smc");
    RomBuilder(0x8000).set(0, {0x60}).writeTo(ws, "game.md");

    const auto missing = ws.run({"game.smc", "a", "C08000h", "none.var"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.output, "Error opening none.var.\n");

    // NES images are listed as 6502 code; a Genesis image has no CPU the
    // decompiler knows.
    const auto genesis = ws.run({"game.md", "a", "0"});
    EXPECT_EQ(genesis.status, 255);
    EXPECT_EQ(genesis.output, "The decompiler does not support this format\n");

    const auto noImage = ws.run({"absent.smc", "a", "8000h"});
    EXPECT_EQ(noImage.status, 255);
    EXPECT_FALSE(noImage.output.empty());
}

// The mnemonic and operand column of each listed instruction.
std::vector<std::string> Instructions(const std::string& listing) {
    std::vector<std::string> instructions;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 24) {
            std::string text = line.substr(24);
            while (!text.empty() && text.back() == ' ') {
                text.pop_back();
            }
            instructions.push_back(text);
        }
    }
    return instructions;
}

TEST(DecompileCommand, ListsWhatThePatchCommandAssembled) {
    Workspace ws;
    SuperNesImage({}).writeTo(ws, "game.smc");
    ws.write("names.var", "INIDISP .EQL $002100\r\n"
                          "DrawChar .EQL $C09400\r\n"
                          "PrintText .EQL $C09000 (2)\r\n"
                          "Buffer .EQL $7E2000\r\n");
    // Each instruction as the patch file writes it and as the listing
    // shows it; branch targets are listed as addresses.
    struct Line {
        std::string source;
        std::string listed;
    };
    const std::vector<Line> lines = {
        {"php", "php"},
        {"sep #$20", "sep #$20"},
        {".ASSUME MODE:8", ""},
        {"lda #$12", "lda #$12"},
        {"sta INIDISP", "sta INIDISP"},
        {"ldx $12", "ldx $12"},
        {"lda ($12),y", "lda ($12),y"},
        {"lda [$12],y", "lda [$12],y"},
        {"lda ($1234,x)", "lda ($1234,x)"},
        {"sta $12,x", "sta $12,x"},
        {"lda ($12,s),y", "lda ($12,s),y"},
        {"sta Buffer", "sta Buffer"},
        {"sta (Buffer,x)", "sta (Buffer,x)"},
        {"asl a", "asl a"},
        {"rep #$30", "rep #$30"},
        {".ASSUME MODE:16", ""},
        {"ldy #$0010", "ldy #$0010"},
        {"loop:", ""},
        {"dey", "dey"},
        {"bne loop", "bne $8023"},
        {"jsr DrawChar", "jsr DrawChar"},
        {"jsl PrintText", "jsl PrintText $01,$02"},
        {".BYTE 1, 2", ""},
        {"plp", "plp"},
        {"rts", "rts"},
    };
    std::string patch = ".INCLUDE \"names.var\"\r\n.ADDRESS $C08000\r\n";
    std::vector<std::string> expected;
    for (const Line& line : lines) {
        patch += line.source + "\r\n";
        if (!line.listed.empty()) {
            expected.push_back(line.listed);
        }
    }
    ws.write("code.pat", patch);
    const auto patched = ws.run({"game.smc", "p", "code.pat"});
    ASSERT_EQ(patched.status, 0);
    ASSERT_EQ(patched.output, "code.pat: Patch successful\n");

    const auto listed = ws.run({"game.smc", "a", "C08000h", "names.var"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(Instructions(listed.output), expected) << listed.output;
    EXPECT_NE(listed.output.find("C08023 88               dey"), std::string::npos)
        << listed.output;
}

// NES images are listed as 6502 code: 8-bit immediates whatever rep and
// sep would mean on the 65816 (C2 and E2 are no 6502 opcodes), branches
// followed, the names of the variable file. Addresses come from the
// image's layout: the address column and the branch target are not
// compared.
TEST(DecompileCommand, NesImagesAreListedAs6502Code) {
    Workspace ws;
    // An iNES image: 32 KiB of program ROM, then 8 KiB of CHR ROM.
    Bytes nes = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    nes.resize(16 + 0xA000, 0);
    const Bytes code = {0xA9, 0x12, 0xC2, 0xA2, 0x34, 0x8D, 0x00, 0x20, 0xD0, 0x06, 0x60};
    std::copy(code.begin(), code.end(), nes.begin() + 16);
    nes[16 + 0x10] = 0xEA;
    nes[16 + 0x11] = 0x60;
    ws.write("game.nes", nes);
    ws.write("game.var", "PPUCTRL .EQL $2000\n");
    const auto result = ws.run({"game.nes", "a", "0", "game.var"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> shown;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        shown.push_back(line.size() > 7 ? line.substr(7) : line);
    }
    const std::vector<std::string> expected = {"A912             lda #$12",
                                               "C2               ??? ",
                                               "A234             ldx #$34",
                                               "8D0020           sta PPUCTRL",
                                               "D006             bne $",
                                               "60               rts ",
                                               "",
                                               "EA               nop ",
                                               "60               rts ",
                                               ""};
    ASSERT_EQ(shown.size(), expected.size()) << result.output;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].substr(0, expected[i].size()), expected[i]) << result.output;
    }
    // Image offsets the processor does not see (the CHR ROM after the
    // program) hold no code.
    EXPECT_EQ(ws.run({"game.nes", "a", "8000h"}).output, "");
    // As a patch file: the bytes, which p puts back on a NES image too.
    const auto patch = ws.run({"game.nes", "ap", "0", "game.var"});
    EXPECT_NE(patch.output.find("        .BYTE $8D,$00,$20 ; sta PPUCTRL\n"), std::string::npos)
        << patch.output;
    ws.write("code.pat", patch.output);
    const auto original = ws.readBytes("game.nes");
    EXPECT_EQ(ws.run({"game.nes", "p", "code.pat"}).output, "code.pat: Patch successful\n");
    EXPECT_EQ(ws.readBytes("game.nes"), original);
}

// A bank of a NES image whose addresses other banks share cannot be named
// by .ADDRESS: its patch-file form leaves it out and says so.
TEST(DecompileCommand, APatchFileLeavesOutWhatNoAddressReaches) {
    Workspace ws;
    // Mapper 2: four 16 KiB banks, the first three seen at 8000h in turn.
    Bytes nes = {'N', 'E', 'S', 0x1A, 4, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    nes.resize(16 + 0x10000, 0);
    for (std::size_t bank : {0u, 1u}) {
        nes[16 + bank * 0x4000] = 0xEA;
        nes[16 + bank * 0x4000 + 1] = 0x60;
    }
    ws.write("game.nes", nes);
    const auto first = ws.run({"game.nes", "ap", "0"});
    EXPECT_NE(first.output.find(".ADDRESS $008000\n        .BYTE $EA ; nop\n"), std::string::npos)
        << first.output;
    const auto second = ws.run({"game.nes", "ap", "4000h"});
    EXPECT_EQ(second.output.find(".ADDRESS"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("; $008000 (image offset 004000h, 2 bytes): no address of the "
                                 "layout reaches it\n"),
              std::string::npos)
        << second.output;
}

// A listing that standard output cannot take fails the run with the
// output's error: a short one, which stays in the output's buffer until
// the end, as well as a long one, whose writing fails on the way.
TEST(DecompileCommand, AListingStandardOutputRefusesFailsTheRun) {
    if (testing_support::UnderRunner() || !std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs a POSIX shell and /dev/full";
    }
    Workspace ws;
    SuperNesImage({0x60}).writeTo(ws, "game.smc");
    for (const char* words : {"a C08000h", "ap C08000h", "a 0", "ap 0"}) {
        SCOPED_TRACE(words);
        ws.enableLog();
        const std::string line = "cd '" + ws.dir() + "' && '" + testing_support::KelvarinBinary() +
                                 "' game.smc " + words + " >/dev/full; echo $? >status.txt";
        ASSERT_EQ(std::system(line.c_str()), 0);
        EXPECT_EQ(ws.read("status.txt"), "255\n");
        EXPECT_NE(ws.log().find("SetLastError(KVERR_FILE_NOWRITE,\"standard output\""),
                  std::string::npos);
    }
}

} // namespace
