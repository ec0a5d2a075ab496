/*
 * Checks the description of the 65816 that the disassembling and assembling code relies on, from
 * single opcodes up to register tracking. The instruction table is compared with a golden list of
 * ca65's output, whose operand syntax is first translated into this tool's mode numbers. The other
 * tests cover operand sizes, mnemonic numbers, the rules that follow register widths and the data
 * bank through byte sequences, and the reading and printing of numbers and operands. Register
 * widths link these parts: the tracking rules change them, and operand sizes and printed
 * immediates depend on them.
 */
#include "golden_opcodes.h"
#include "patch/cpu_description.h"
#include "patch/operands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace patch;

// This tool's mode number for an operand in ca65's standard syntax.
int ModeOfStandardSyntax(const std::string& operand, int operandBytes) {
    // The whole operand has to match a pattern, so "$12" cannot claim "#$12" or "$12,x", and the
    // count of hex digits separates the direct, absolute and long forms: $12 is 0x05, $1234 is
    // 0x01 and $123456 is 0x04. The list is static so that the expressions are compiled once
    // rather than for each opcode.
    static const std::vector<std::pair<std::regex, int>> classes = {
        {std::regex(R"()"), 0x00},
        {std::regex(R"(a)"), 0x19},
        {std::regex(R"(#\$[0-9A-F]{2})"), 0x17},
        {std::regex(R"(#\$[0-9A-F]{4})"), 0x18},
        {std::regex(R"(\$[0-9A-F]{2})"), 0x05},
        {std::regex(R"(\$[0-9A-F]{4})"), 0x01},
        {std::regex(R"(\$[0-9A-F]{6})"), 0x04},
        {std::regex(R"(\$[0-9A-F]{2},x)"), 0x09},
        {std::regex(R"(\$[0-9A-F]{2},y)"), 0x0A},
        {std::regex(R"(\$[0-9A-F]{4},x)"), 0x0B},
        {std::regex(R"(\$[0-9A-F]{4},y)"), 0x0C},
        {std::regex(R"(\$[0-9A-F]{6},x)"), 0x14},
        {std::regex(R"(\(\$[0-9A-F]{2}\),y)"), 0x06},
        {std::regex(R"(\[\$[0-9A-F]{2}\],y)"), 0x07},
        {std::regex(R"(\(\$[0-9A-F]{2},x\))"), 0x08},
        {std::regex(R"(\(\$[0-9A-F]{2}\))"), 0x12},
        {std::regex(R"(\(\$[0-9A-F]{4}\))"), 0x0F},
        {std::regex(R"(\[\$[0-9A-F]{2}\])"), 0x0D},
        {std::regex(R"(\[\$[0-9A-F]{4}\])"), 0x0F}, // the long indirect jump shares 0x0F
        {std::regex(R"(\(\$[0-9A-F]{4},x\))"), 0x15},
        {std::regex(R"(\$[0-9A-F]{2},s)"), 0x16},
        {std::regex(R"(\(\$[0-9A-F]{2},s\),y)"), 0x13},
        {std::regex(R"(#\$[0-9A-F]{2},#\$[0-9A-F]{2})"), 0x0E},
    };
    // A relative target is written as an offset from "*" and doesn't show its size, so the operand
    // length decides between the short form, 0x10, and the long one, 0x11.
    if (operand.rfind("*+", 0) == 0) {
        return operandBytes == 1 ? 0x10 : 0x11;
    }
    for (const auto& [pattern, mode] : classes) {
        if (std::regex_match(operand, pattern)) {
            return mode;
        }
    }
    // No entry of the table should have this mode, so an operand in an unlisted syntax makes the
    // comparison fail.
    return -1;
}

TEST(InstructionTable, AgreesWithCa65ForEveryOpcode) {
    const std::vector<GoldenForm> forms = ReadGolden();
    ASSERT_EQ(forms.size(), 256u) << "golden file missing or incomplete";
    // Names that differ in this tool: the jumps are bra, the long indirect
    // jump brl, and 42 has no name.
    const std::map<int, std::string> renamed = {{0x4C, "bra"}, {0x5C, "bra"}, {0x6C, "bra"},
                                                {0x7C, "bra"}, {0xDC, "brl"}, {0x42, "???"}};
    // Register-width immediates follow the accumulator or the index width;
    // pea's operand is an immediate word here; cop and 42 take a signature
    // byte and brk no operand here.
    const std::set<std::string> accumulatorImmediates = {"ora", "and", "eor", "adc",
                                                         "bit", "lda", "cmp", "sbc"};
    const std::set<std::string> indexImmediates = {"ldx", "ldy", "cpx", "cpy"};
    const std::set<int> noOperandHere = {0x00};
    for (const GoldenForm& form : forms) {
        SCOPED_TRACE(form.mnemonic + " " + form.operand);
        ASSERT_FALSE(form.bytes.empty());
        EXPECT_EQ(form.bytes[0], form.opcode);
        const Instruction entry = Instructions65816()[std::size_t(form.opcode)];
        const auto name = renamed.count(form.opcode) ? renamed.at(form.opcode) : form.mnemonic;
        EXPECT_EQ(MnemonicName(entry.mnemonic), name);

        const int operandBytes = int(form.bytes.size()) - 1;
        // For brk the mode is checked and the loop moves on, so its operand size is not compared
        // with ca65's.
        if (noOperandHere.count(form.opcode)) {
            EXPECT_EQ(entry.mode, modes::Implied);
            continue;
        }
        EXPECT_EQ(OperandSize(entry.mode, 16), operandBytes);
        // The syntax alone can't say which register sets the size of an immediate. "#$1234" first
        // reads as 0x18 for lda, ldx and pea alike; the mnemonic or the opcode then narrows it to
        // the accumulator, index or fixed 16-bit mode.
        int expected = ModeOfStandardSyntax(form.operand, operandBytes);
        if (expected == 0x18 && accumulatorImmediates.count(form.mnemonic)) {
            expected = modes::Immediate;
        }
        if (expected == 0x18 && indexImmediates.count(form.mnemonic)) {
            expected = modes::ImmediateIndex;
        }
        if (form.opcode == 0x02 || form.opcode == 0x42) {
            expected = modes::Signature;
        }
        if (form.opcode == 0xF4) {
            expected = modes::Immediate16;
        }
        EXPECT_EQ(entry.mode, expected);
    }
}

TEST(InstructionTable, ImmediatesFollowTheirRegistersWidth) {
    EXPECT_EQ(OperandSize(modes::Immediate, 8), 1);
    EXPECT_EQ(OperandSize(modes::Immediate, 16), 2);
    // The first width is the accumulator's and the second the index registers'; a single number
    // stands for both.
    EXPECT_EQ(OperandSize(modes::Immediate, RegisterWidths(8, 16)), 1);
    EXPECT_EQ(OperandSize(modes::ImmediateIndex, RegisterWidths(8, 16)), 2);
    EXPECT_EQ(OperandSize(modes::ImmediateIndex, RegisterWidths(16, 8)), 1);
    EXPECT_EQ(OperandSize(modes::Signature, 16), 1);
    // An unknown mode counts as having no operand and no special kind, instead of being an error.
    EXPECT_EQ(OperandSize(0x42, 16), 0); // no such mode
    EXPECT_EQ(ModeKind(modes::Relative), 2);
    EXPECT_EQ(ModeKind(0x42), 0);
}

// Number 0 means "not found", so real mnemonics start at 1. The search is exact: upper case and a
// mere prefix such as "ld" both give 0.
TEST(Mnemonics, FoundExactlyAndNamedBack) {
    EXPECT_EQ(FindMnemonic("adc"), 1);
    EXPECT_EQ(FindMnemonic("xce"), 113);
    EXPECT_EQ(FindMnemonic("lda"), 44);
    EXPECT_EQ(FindMnemonic("LDA"), 0);
    EXPECT_EQ(FindMnemonic("???"), 0);
    EXPECT_EQ(FindMnemonic("ld"), 0);
    EXPECT_EQ(FindMnemonic(""), 0);
    // Going from number to name and back would also fail if two numbers shared a name, since the
    // search can return just one of them.
    for (int n = 1; n <= kMnemonicCount; ++n) {
        EXPECT_EQ(FindMnemonic(MnemonicName(n)), n) << MnemonicName(n);
    }
    EXPECT_STREQ(MnemonicName(0), "???");
    EXPECT_STREQ(MnemonicName(114), "???");
    EXPECT_STREQ(MnemonicName(-1), "???");
}

TEST(TrackingRules, RepSepXceAndPeaPlbPlb) {
    struct Case {
        RegisterWidths before;
        std::vector<std::uint8_t> bytes;
        RegisterWidths after;
        int dbr;
    };
    const RegisterWidths wide(16, 16);
    const RegisterWidths narrow(8, 8);
    // Bit $20 of a rep or sep operand stands for the accumulator and $10 for the index registers;
    // sep makes the register 8 bits wide and rep 16. In the pea cases the operand is stored low
    // byte first and pulled in that order, so the second plb leaves the high byte in the data
    // bank: 00 7F gives $7F.
    const Case cases[] = {
        {wide, {0xE2, 0x20}, {8, 16}, 0},                   // sep #$20: accumulator only
        {wide, {0xE2, 0x10}, {16, 8}, 0},                   // sep #$10: index only
        {wide, {0xE2, 0x30}, narrow, 0},                    // sep #$30: both
        {wide, {0xE2, 0x08}, wide, 0},                      // sep #$08 (decimal): neither
        {narrow, {0xC2, 0x20}, {16, 8}, 0},                 // rep #$20
        {narrow, {0xC2, 0x10}, {8, 16}, 0},                 // rep #$10
        {narrow, {0xC2, 0x30}, wide, 0},                    // rep #$30
        {narrow, {0xC2, 0x01}, narrow, 0},                  // rep #$01 (carry): neither
        {RegisterWidths(8, 16), {0xC2, 0x20}, wide, 0},     // the other width is kept
        {wide, {0x38, 0xFB}, narrow, 0},                    // sec, xce: emulation mode
        {wide, {0x38, 0xEA}, wide, 0},                      // sec alone
        {wide, {0x18, 0xFB}, wide, 0},                      // clc, xce: native mode
        {wide, {0xF4, 0x7E, 0x7E, 0xAB, 0xAB}, wide, 0x7E}, // pea $7E7E, plb, plb
        {wide, {0xF4, 0x00, 0x7F, 0xAB, 0xAB}, wide, 0x7F}, // the high byte is the bank
        {wide, {0xF4, 0x7E, 0x7E, 0xAB, 0xEA}, wide, 0},    // not followed by two plb
        {wide, {0xA9, 0x20}, wide, 0},                      // no rule
    };
    for (const Case& c : cases) {
        // A fresh description for each case keeps widths and bank from carrying over from the one
        // before.
        CpuDescription cpu = Make65816Description();
        cpu.widths = c.before;
        ApplyTrackingRules(cpu, c.bytes);
        EXPECT_EQ(cpu.widths, c.after) << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(cpu.dbr, c.dbr) << int(c.bytes[0]);
    }
    // This description is unaffected by rep #$30, which would otherwise widen both registers to 16
    // bits.
    CpuDescription none = MakeNoneDescription();
    ApplyTrackingRules(none, std::vector<std::uint8_t>{0xC2, 0x30});
    EXPECT_EQ(none.widths, RegisterWidths(8));
}

TEST(TrackingRules, ExactLengthAndWidthsOnlyAsTheAssemblerAsks) {
    // One description is used for all three calls, so the last check also depends on the first two
    // having left the widths at 16.
    CpuDescription cpu = Make65816Description();
    // pea with two plb sets no DBR when only widths are followed.
    ApplyTrackingRules(cpu, std::vector<std::uint8_t>{0xF4, 0x7E, 0x7E, 0xAB, 0xAB},
                       TrackedRegisters::WidthsOnly, RuleLength::Exact);
    EXPECT_EQ(cpu.dbr, 0);
    // sep #$20 followed by more bytes is not exactly its pattern.
    ApplyTrackingRules(cpu, std::vector<std::uint8_t>{0xE2, 0x20, 0xEA},
                       TrackedRegisters::WidthsOnly, RuleLength::Exact);
    EXPECT_EQ(cpu.widths, RegisterWidths(16));
    ApplyTrackingRules(cpu, std::vector<std::uint8_t>{0xE2, 0x20}, TrackedRegisters::WidthsOnly,
                       RuleLength::Exact);
    EXPECT_EQ(cpu.widths, RegisterWidths(8, 16));
}

// The two numbers after the text are X and Y, and the optional last one is what KEEP yields. With
// X = $20, X&$30 is not zero and the rule gives 8; with X = 1 it is zero and gives 16. KEEP lets
// sep #$10 leave the accumulator width as it was.
TEST(TrackingRules, EvaluateRuleExpressions) {
    EXPECT_EQ(EvaluateRule("(X&$30)?8:16", 0x20, 0), 8u);
    EXPECT_EQ(EvaluateRule("(X&$30)?8:16", 0x01, 0), 16u);
    EXPECT_EQ(EvaluateRule("Y", 1, 0x7E), 0x7Eu);
    EXPECT_EQ(EvaluateRule(" 12 ", 0, 0), 12u);
    EXPECT_EQ(EvaluateRule("X&Y", 0x0F, 0x3C), 0x0Cu);
    EXPECT_EQ(EvaluateRule("", 0, 0), 0u);
    EXPECT_EQ(EvaluateRule("0?1", 0, 0), 0u); // no ":" after "?": 0
    EXPECT_EQ(EvaluateRule("((X", 5, 0), 5u); // unclosed parentheses end with the text
    EXPECT_EQ(EvaluateRule("(X&$20)?8:KEEP", 0x10, 0, 16), 16u);
    EXPECT_EQ(EvaluateRule("(X&$20)?8:KEEP", 0x20, 0, 16), 8u);
}

TEST(ReadNumber, Syntax) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Values wrap at 32 bits: 4294967297 is one more than 2 to the 32nd and reads as 1, and
    // $123456789 loses its top digit. A prefix or suffix without digits reads as 0, while a wrong
    // digit, a sign or a space gives no value. The suffix h may be in either case, but the prefix
    // 0x must be lower case.
    const Case cases[] = {
        {"$1F", 31},
        {"1Fh", 31},
        {"1FH", 31},
        {"0x1F", 31},
        {"31", 31},
        {"1F", std::nullopt},
        {"$", 0},
        {"", 0},
        {"h", 0},
        {"-1", std::nullopt},
        {"$123456789", 0x23456789},
        {"$1G", std::nullopt},
        {"0x", 0},
        {"0X1F", std::nullopt},
        {"4294967297", 1},
        {"$C08000", 0xC08000},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadNumber(c.text), c.value) << c.text;
    }
}

TEST(FormatOperand, FormsAndBranchTargets) {
    struct Case {
        int mode;
        std::int32_t address;
        std::vector<std::uint8_t> bytes;
        RegisterWidths widths;
        const char* text;
    };
    // Branch targets count from the next instruction: F0 FE at $8000 is $8002 - 2 = $8000, and 80
    // 02 at $80FE is $8100 + 2 = $8102. The long branch at $C08000 prints 16 bits without the
    // bank, hence $0003. Bytes beyond the operand are ignored, as with an 8-bit immediate, and the
    // block move prints its second operand byte first.
    const Case cases[] = {
        {0x10, 0x8000, {0xF0, 0xFE}, 16, "$8000"},
        {0x10, 0x80FE, {0x80, 0x02}, 16, "$8102"},
        {0x11, 0xC08000, {0x82, 0x00, 0x80}, 16, "$0003"},
        {0x03, 0, {0xA9, 0x12, 0x34}, 16, "#$3412"},
        {0x03, 0, {0xA9, 0x12, 0x34}, 8, "#$12"},
        {0x1A, 0, {0xA2, 0x12, 0x34}, RegisterWidths(8, 16), "#$3412"},
        {0x03, 0, {0xA9, 0x12, 0x34}, RegisterWidths(8, 16), "#$12"},
        {0x1B, 0, {0x02, 0x12, 0x34}, 16, "$12"},
        {0x04, 0, {0x22, 0x56, 0x34, 0x12}, 16, "$123456"},
        {0x0B, 0, {0xBD, 0x34, 0x12}, 16, "($1234,x)"},
        {0x13, 0, {0xB3, 0x05}, 16, "($05,s),y"},
        {0x0E, 0, {0x54, 0x34, 0x12}, 16, "$12,$34"},
        {0x19, 0, {0x0A}, 16, "a"},
        {0x00, 0, {0x60}, 16, ""},
        {0x42, 0, {0x60}, 16, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatOperand(c.mode, c.address, c.bytes, c.widths), c.text) << c.text;
    }
}

} // namespace
