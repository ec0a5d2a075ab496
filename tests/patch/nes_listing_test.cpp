// NES code: the 6502's official opcodes listed by the decompiler, checked
// against an independent assembler. Programs are written in ca65's syntax
// (Debian's cc65, --cpu 6502), assembled and linked at $8000, and the
// walk over ca65's bytes must list every instruction as it was written:
// at its address, with its length, mnemonic and operand.
#include "patch/decompiler.h"
#include "patch_fixture.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace patch;
using testing_support::Bytes;
using testing_support::Workspace;

// The addressings of the 6502, with the operand as ca65 reads it and as
// the listing shows it ("%s" stands for the number's hex digits).
enum class Addressing { Imp, Acc, Imm, Zp, ZpX, ZpY, Abs, AbsX, AbsY, IndX, IndY, Ind, Rel };

struct Form {
    Addressing addressing;
    int size;
    const char* ca65;
    const char* listed;
};

const Form kForms[] = {
    {Addressing::Imp, 0, "", ""},
    {Addressing::Acc, 0, "a", "a"},
    {Addressing::Imm, 1, "#$%s", "#$%s"},
    {Addressing::Zp, 1, "$%s", "$%s"},
    {Addressing::ZpX, 1, "$%s,x", "$%s,x"},
    {Addressing::ZpY, 1, "$%s,y", "$%s,y"},
    {Addressing::Abs, 2, "$%s", "$%s"},
    {Addressing::AbsX, 2, "$%s,x", "($%s,x)"},
    {Addressing::AbsY, 2, "$%s,y", "($%s,y)"},
    {Addressing::IndX, 1, "($%s,x)", "($%s,x)"},
    {Addressing::IndY, 1, "($%s),y", "($%s),y"},
    {Addressing::Ind, 2, "($%s)", "($%s)"},
    {Addressing::Rel, 1, "", ""},
};

const Form& FormOf(Addressing a) {
    for (const Form& form : kForms) {
        if (form.addressing == a) {
            return form;
        }
    }
    return kForms[0];
}

// The 151 official instructions, as the 6502's programming manual lists
// them.
struct Official {
    const char* mnemonic;
    Addressing addressing;
};

std::vector<Official> OfficialInstructions() {
    using A = Addressing;
    std::vector<Official> all;
    for (const char* m : {"ora", "and", "eor", "adc", "lda", "cmp", "sbc"}) {
        for (A a : {A::Imm, A::Zp, A::ZpX, A::Abs, A::AbsX, A::AbsY, A::IndX, A::IndY}) {
            all.push_back({m, a});
        }
    }
    for (A a : {A::Zp, A::ZpX, A::Abs, A::AbsX, A::AbsY, A::IndX, A::IndY}) {
        all.push_back({"sta", a});
    }
    for (const char* m : {"asl", "rol", "lsr", "ror"}) {
        for (A a : {A::Acc, A::Zp, A::ZpX, A::Abs, A::AbsX}) {
            all.push_back({m, a});
        }
    }
    for (const char* m : {"inc", "dec"}) {
        for (A a : {A::Zp, A::ZpX, A::Abs, A::AbsX}) {
            all.push_back({m, a});
        }
    }
    for (A a : {A::Imm, A::Zp, A::ZpY, A::Abs, A::AbsY}) {
        all.push_back({"ldx", a});
    }
    for (A a : {A::Imm, A::Zp, A::ZpX, A::Abs, A::AbsX}) {
        all.push_back({"ldy", a});
    }
    for (A a : {A::Zp, A::ZpY, A::Abs}) {
        all.push_back({"stx", a});
    }
    for (A a : {A::Zp, A::ZpX, A::Abs}) {
        all.push_back({"sty", a});
    }
    for (const char* m : {"cpx", "cpy"}) {
        for (A a : {A::Imm, A::Zp, A::Abs}) {
            all.push_back({m, a});
        }
    }
    all.push_back({"bit", A::Zp});
    all.push_back({"bit", A::Abs});
    for (const char* m : {"bpl", "bmi", "bvc", "bvs", "bcc", "bcs", "bne", "beq"}) {
        all.push_back({m, A::Rel});
    }
    all.push_back({"jsr", A::Abs});
    for (const char* m :
         {"php", "plp", "pha", "pla", "clc", "sec", "cli", "sei", "clv", "cld", "sed", "dey",
          "iny", "dex", "inx", "tax", "txa", "tay", "tya", "tsx", "txs", "nop", "brk"}) {
        all.push_back({m, A::Imp});
    }
    // The jumps and returns end the code that follows them; the programs
    // put them last.
    return all;
}

std::string HexDigits(std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[std::size_t(i)] = kDigits[value & 15];
        value >>= 4;
    }
    return text;
}

std::string Fill(const char* format, const std::string& digits) {
    std::string text = format;
    if (const auto at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, digits);
    }
    return text;
}

// One instruction of a program: its ca65 line and what the listing must
// show for it.
struct Line {
    std::string source;
    std::string mnemonic;
    std::string operand; // as listed; for branches filled in once laid out
    int length = 0;
    int target = -1; // the instruction a branch goes to
};

// A program of `count` instructions drawn from `pool` (each once in
// order unless `drawn`), then jmp, rti, jmp () and rts that end it.
std::vector<Line> MakeProgram(const std::vector<Official>& pool, std::size_t count,
                              std::mt19937& random, bool drawn) {
    std::vector<Line> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const Official& op = drawn ? pool[random() % pool.size()] : pool[i];
        const Form& form = FormOf(op.addressing);
        Line line;
        line.mnemonic = op.mnemonic;
        line.length = 1 + form.size;
        if (op.addressing == Addressing::Rel) {
            line.target = -2; // chosen below
        } else {
            // Absolute operands need two bytes, or ca65 would take the
            // zero page.
            const std::uint32_t value = form.size == 1 ? std::uint32_t(random() % 256)
                                                       : std::uint32_t(0x100 + random() % 0xFE00);
            const std::string digits = HexDigits(value, 2 * form.size);
            line.source = op.mnemonic + std::string(" ") + Fill(form.ca65, digits);
            line.operand = Fill(form.listed, digits);
        }
        lines.push_back(line);
    }
    // A forward branch to one of the next instructions (or the final rts).
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].target == -2) {
            lines[i].target = int(std::min(lines.size(), i + 1 + random() % 12));
        }
    }
    // The end: jumps and returns, each reached by a jump or a branch.
    const int n = int(lines.size());
    const std::uint32_t indirect = 0x200 + random() % 0x100;
    lines.push_back({"", "jmp", "", 3, n + 3});
    lines.push_back({"rti", "rti", "", 1, -1});
    lines.push_back({"jmp ($" + HexDigits(indirect, 4) + ")", "jmp",
                     "($" + HexDigits(indirect, 4) + ")", 3, -1});
    lines.push_back({"", "beq", "", 2, n + 1});
    lines.push_back({"", "bne", "", 2, n + 2});
    lines.push_back({"rts", "rts", "", 1, -1});
    return lines;
}

bool HaveCc65() {
    return std::system("command -v ca65 >/dev/null 2>&1 && command -v ld65 >/dev/null 2>&1") == 0;
}

// An image in memory at CPU $8000, as NES program memory.
rom::MemoryImageView PrgImage(Bytes prg) {
    return rom::MemoryImageView(std::move(prg), rom::MemoryImageView::LinearMapping(0x8000));
}

// Assembles the program with ca65 and lists ca65's bytes; every
// instruction must be listed at its address as written.
void CheckAgainstCa65(std::vector<Line> lines) {
    Workspace ws;
    std::string source = ".setcpu \"6502\"\n.segment \"CODE\"\n";
    std::vector<int> address(lines.size() + 1, 0x8000);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        address[i + 1] = address[i] + lines[i].length;
    }
    std::vector<bool> labelled(lines.size(), false);
    for (const Line& line : lines) {
        if (line.target >= 0) {
            labelled[std::size_t(line.target)] = true;
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (labelled[i]) {
            source += "L" + std::to_string(i) + ":\n";
        }
        if (line.target >= 0) {
            line.source = line.mnemonic + " L" + std::to_string(line.target);
            line.operand = "$" + HexDigits(std::uint32_t(address[std::size_t(line.target)]), 4);
        }
        source += "        " + line.source + "\n";
    }
    ws.write("prog.s", source);
    ws.write("prg.cfg", "MEMORY { PRG: start = $8000, size = $8000, fill = yes; }\n"
                        "SEGMENTS { CODE: load = PRG, type = ro; }\n");
    const std::string build = "cd '" + ws.dir() +
                              "' && ca65 --cpu 6502 -o prog.o prog.s && "
                              "ld65 -C prg.cfg -o prog.bin prog.o";
    ASSERT_EQ(std::system(build.c_str()), 0) << source;
    const Bytes prg = ws.readBytes("prog.bin").value_or(Bytes());
    ASSERT_EQ(prg.size(), 0x8000u);

    patch_testing::Harness harness("");
    PatchSession& session = *harness.session;
    session.cpu = Make6502Description();
    rom::MemoryImageView image = PrgImage(prg);
    Decompiler decompiler(session, image);
    decompiler.walk(0, false); // image offset 0: $8000
    // The instructions (loads mark what they read in the image as data).
    std::vector<ListingLine> listed;
    for (const ListingLine& line : decompiler.listing()) {
        if (!line.data) {
            listed.push_back(line);
        }
    }
    ASSERT_EQ(listed.size(), lines.size()) << source;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].source);
        EXPECT_EQ(listed[i].address, address[i]);
        EXPECT_EQ(listed[i].length, lines[i].length);
        EXPECT_EQ(listed[i].mnemonic, lines[i].mnemonic);
        EXPECT_EQ(listed[i].operand, lines[i].operand);
        std::string bytes;
        for (int k = 0; k < lines[i].length; ++k) {
            bytes += HexDigits(prg[std::size_t(address[i] - 0x8000 + k)], 2);
        }
        EXPECT_EQ(listed[i].bytes.substr(0, bytes.size()), bytes);
    }
}

TEST(NesListing, EveryOfficialOpcodeIsListedAsCa65AssemblesIt) {
    if (!HaveCc65()) {
        GTEST_SKIP() << "ca65/ld65 not installed (Debian package cc65)";
    }
    const std::vector<Official> all = OfficialInstructions();
    // With the two jumps, rti and rts: the 151 official opcodes.
    ASSERT_EQ(all.size() + 4, 151u);
    std::mt19937 random(6502);
    CheckAgainstCa65(MakeProgram(all, all.size(), random, false));
}

TEST(NesListing, RandomProgramsAreListedAsCa65AssemblesThem) {
    if (!HaveCc65()) {
        GTEST_SKIP() << "ca65/ld65 not installed (Debian package cc65)";
    }
    const std::vector<Official> all = OfficialInstructions();
    std::mt19937 random(2);
    for (int program = 0; program < 10; ++program) {
        SCOPED_TRACE(program);
        CheckAgainstCa65(MakeProgram(all, 200, random, true));
    }
}

// The other 105 opcodes are not the 6502's: each is one byte of ???.
TEST(NesListing, OtherOpcodesAreOneByteOfUnknown) {
    const InstructionTable& table = Instructions6502();
    int official = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        const Instruction entry = table[std::size_t(opcode)];
        if (entry.mnemonic != 0) {
            ++official;
            continue;
        }
        EXPECT_EQ(OperandSize(entry.mode, RegisterWidths(8)), 0) << opcode;
    }
    EXPECT_EQ(official, 151);
}

} // namespace
