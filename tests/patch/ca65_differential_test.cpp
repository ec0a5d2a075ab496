// The decompiler against an independent assembler: a program in the shape
// of real Super NES code (8-bit accumulator, 16-bit index registers, calls
// across banks) is assembled by ca65 and linked by ld65 (Debian's cc65)
// into a LoROM image, listed with `ar`, and every instruction of ca65's
// own listing must be listed at its address with its bytes and mnemonic.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::Workspace;

// ca65's .smart follows rep and sep as the source runs, so every routine
// sets the widths it needs before its first immediate.
const char* const kProgram = R"(.p816
.smart
.segment "CODE"
reset:  sei
        clc
        xce
        rep #$30
        sep #$20
        ldx #$1FFF
        txs
        lda #$80
        sta $2100
        ldy #$0000
clear:  lda #$00
        sta $0200,y
        iny
        cpy #$0100
        bne clear
        jsr init
        jsl farwork
        ldx #$0010
wait:   lda $4212
        and #$80
        beq wait
        dex
        bpl wait
        lda $10
        cmp #$03
        bcc small
        sbc #$02
        bra store
small:  adc #$05
store:  sta $11
        rep #$20
        lda #$1234
        ora #$4000
        eor #$00FF
        bit #$8000
        sep #$30
        ldx #$12
        ldy #$34
        cpx #$56
        cop $07
        sec
        xce
        lda #$01
forever: jmp forever
init:   php
        rep #$30
        lda #$ABCD
        ldx #$0002
        ldy #$0004
        sta $7E0000,x
        plp
        rts
.segment "CODE81"
farwork: phb
        rep #$10
        sep #$20
        lda #$7E
        pha
        plb
        ldx #$0100
        lda $8000,x
        ldy #$FFFF
        jsr helper
        plb
        rtl
helper: rep #$20
        lda #$0101
        sep #$20
        lda #$FF
        rts
.segment "HEADER"
        .byte "KELVARIN CA65 TEST   "
        .byte $30, $00, $08, $00, $01, $00, $00
        .word $FFFF, $0000
        .res 28, $00
        .word reset & $FFFF, $0000
)";

const char* const kLinkerConfig = R"(MEMORY {
  ROM0: start = $808000, size = $8000, fill = yes, fillval = $00;
  ROM1: start = $818000, size = $8000, fill = yes, fillval = $00;
}
SEGMENTS {
  CODE: load = ROM0, type = ro;
  HEADER: load = ROM0, type = ro, start = $80FFC0;
  CODE81: load = ROM1, type = ro;
}
)";

// One instruction of ca65's listing.
struct Assembled {
    std::uint32_t address = 0; // CPU address
    std::size_t length = 0;
    std::string mnemonic;
    std::string operand;
    std::string source;
};

// The instructions of a ca65 listing (-l) in the code segments, at the CPU
// addresses where the linker configuration puts the segments.
std::vector<Assembled> ReadListing(const std::string& listing) {
    const std::map<std::string, std::uint32_t> segmentBase = {{"CODE", 0x808000},
                                                              {"CODE81", 0x818000}};
    std::vector<Assembled> out;
    std::istringstream lines(listing);
    std::string line;
    std::string segment;
    while (std::getline(lines, line)) {
        if (line.size() < 24 || line[6] != 'r') {
            continue;
        }
        const std::string source = line.substr(24);
        if (const auto at = source.find(".segment \""); at != std::string::npos) {
            segment = source.substr(at + 10, source.find('"', at + 10) - at - 10);
            continue;
        }
        std::istringstream bytes(line.substr(11, 12));
        std::size_t count = 0;
        for (std::string token; bytes >> token;) {
            ++count;
        }
        std::istringstream words(source);
        std::string word;
        words >> word;
        if (!word.empty() && word.back() == ':') {
            word.clear();
            words >> word;
        }
        if (count == 0 || word.empty() || word[0] == '.' || !segmentBase.count(segment)) {
            continue;
        }
        Assembled a;
        a.address =
            segmentBase.at(segment) + std::uint32_t(std::stoul(line.substr(0, 6), nullptr, 16));
        a.length = count;
        a.mnemonic = word;
        words >> a.operand;
        a.source = source;
        out.push_back(a);
    }
    return out;
}

// One line of the decompiler's listing.
struct Listed {
    std::string bytes;
    std::string mnemonic;
    std::string operand;
};

std::map<std::uint32_t, Listed> ReadDecompilerOutput(const std::string& output) {
    std::map<std::uint32_t, Listed> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        Listed listed;
        if (!(fields >> address >> listed.bytes >> listed.mnemonic)) {
            continue;
        }
        fields >> listed.operand;
        out[std::uint32_t(std::stoul(address, nullptr, 16))] = listed;
    }
    return out;
}

std::string Hex(const Bytes& image, std::size_t offset, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = image.at(offset + i);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool HaveCc65() {
    return std::system("command -v ca65 >/dev/null 2>&1 && command -v ld65 >/dev/null 2>&1") == 0;
}

TEST(Ca65Differential, EveryAssembledInstructionIsListedAsAssembled) {
    if (!HaveCc65()) {
        GTEST_SKIP() << "ca65/ld65 not installed (Debian package cc65)";
    }
    Workspace ws;
    ws.write("prog.s", kProgram);
    ws.write("lorom.cfg", kLinkerConfig);
    const std::string build = "cd '" + ws.dir() +
                              "' && ca65 -l prog.lst -o prog.o prog.s && "
                              "ld65 -C lorom.cfg -o prog.bin prog.o";
    ASSERT_EQ(std::system(build.c_str()), 0);
    const Bytes image = ws.readBytes("prog.bin").value_or(Bytes());
    ASSERT_EQ(image.size(), 0x10000u);
    // A .smc file: a copier header of 512 bytes, then the image.
    Bytes file(512 + image.size(), 0x00);
    std::copy(image.begin(), image.end(), file.begin() + 512);
    ws.write("game.smc", file);

    const std::vector<Assembled> assembled = ReadListing(ws.read("prog.lst").value_or(""));
    ASSERT_GT(assembled.size(), 60u);
    const auto result = ws.run({"game.smc", "ar", "808000h"});
    ASSERT_EQ(result.status, 0);
    const std::map<std::uint32_t, Listed> listed = ReadDecompilerOutput(result.output);

    // The jumps are named bra in this tool's listing.
    const std::map<std::string, std::string> renamed = {{"jmp", "bra"}, {"jml", "bra"}};
    for (const Assembled& a : assembled) {
        SCOPED_TRACE(a.source);
        const auto found = listed.find(a.address);
        ASSERT_NE(found, listed.end()) << "not listed at " << std::hex << a.address;
        const std::size_t offset = (a.address >> 16 & 0x7F) * 0x8000 + (a.address & 0x7FFF);
        EXPECT_EQ(found->second.bytes, Hex(image, offset, a.length));
        const auto name = renamed.find(a.mnemonic);
        EXPECT_EQ(found->second.mnemonic, name == renamed.end() ? a.mnemonic : name->second);
        if (!a.operand.empty() && a.operand[0] == '#') {
            EXPECT_EQ(found->second.operand, a.operand);
        }
    }
    // Nothing else is listed: no instruction starts inside another.
    EXPECT_EQ(listed.size(), assembled.size()) << result.output;
}

} // namespace
