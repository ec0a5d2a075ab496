/*
 * Checks how an operand is brought into a standard form and then recognised. NormaliseOperand
 * takes the written text with the variables, the data bank and the block's address, and yields
 * standard text, a branch target or an error with two data strings. MatchOperand tests text
 * against one addressing mode and reads the number out of it. The tests are mostly tables of rows,
 * each row independent of the others.
 */
#include "patch/operands.h"

#include <gtest/gtest.h>

namespace {

using namespace patch;
using Kind = NormalisedOperand::Kind;

int M(const char* name) {
    return FindMnemonic(name);
}

TEST(NormaliseOperand, RewritesOperands) {
    NameTree variables;
    variables.insertName("table")->value = 0x7E2000;
    variables.insertName("near")->value = 0xC09000;
    variables.insertName("print")->value = 0x02C09000;
    struct Case {
        const char* mnemonic;
        const char* text;
        std::uint8_t dbr;
        const char* normal;
    };
    // A variable loses its bank when that equals the data bank: with dbr 0x7E, table at $7E2000
    // becomes $2000, while with dbr 0 the full address stays. A bare decimal turns into an
    // immediate, 10 giving #$00000A, so a # already written ends up doubled.
    const Case cases[] = {
        {"lda", "#$12", 0, "#$12"},
        {"lda", "10", 0, "#$00000A"},
        {"lda", "#10", 0, "##$00000A"},
        {"lda", "$12 ,x", 0, "$12,x"},
        {"lda", "$12, X", 0, "$12,x"},
        {"lda", "($12),Y", 0, "($12),y"},
        {"lda", "[$12] ,y", 0, "[$12] ,y"}, // blanks elsewhere pass through
        {"lda", "table", 0x7E, "$2000"},
        {"lda", "table", 0, "$7E2000"},
        {"lda", "table,x", 0, "$7E2000,x"},
        {"jsr", "near", 0, "$9000"}, // same bank as the block
        {"jsr", "table", 0, "$7E2000"},
        {"jsl", "print", 0, "$C09000"},    // the count is not part of the address
        {"jsl", "table", 0x7E, "$7E2000"}, // a long call keeps its bank
        {"asl", "A", 0, "a"},
        {"lda", "( $12 )", 0, "( $12)"},
    };
    // The block lies at 0xC08000, so a jsr to near at $C09000 shortens to $9000, whereas table in
    // bank 7E keeps all six digits.
    for (const Case& c : cases) {
        const NormalisedOperand result =
            NormaliseOperand(M(c.mnemonic), c.text, OperandContext{variables, c.dbr, 0xC08000});
        EXPECT_EQ(result.kind, Kind::Text) << c.text;
        EXPECT_EQ(result.text, c.normal) << c.text;
    }
}

TEST(NormaliseOperand, BranchTargets) {
    NameTree variables;
    variables.insertName("handler")->value = 0x01C08123;
    const OperandContext context{variables, 0, 0xC08000};
    // A literal target is passed on as written, with no bank added; the variable further down
    // brings its bank along.
    NormalisedOperand address = NormaliseOperand(M("bne"), "$8123", context);
    EXPECT_EQ(address.kind, Kind::BranchAddress);
    EXPECT_EQ(address.target, 0x8123u);
    NormalisedOperand label = NormaliseOperand(M("bra"), "loop", context);
    EXPECT_EQ(label.kind, Kind::BranchLabel);
    EXPECT_EQ(label.text, "loop");
    // A variable names its address.
    NormalisedOperand variable = NormaliseOperand(M("brl"), "handler", context);
    EXPECT_EQ(variable.kind, Kind::BranchAddress);
    // The top byte of 0x01C08123 is dropped, leaving the 24-bit address.
    EXPECT_EQ(variable.target, 0xC08123u);
    // bvc and bvs read their operand as the displacement itself.
    NormalisedOperand bvc = NormaliseOperand(M("bvc"), "$12", context);
    EXPECT_EQ(bvc.kind, Kind::Text);
    EXPECT_EQ(bvc.text, "$12");
}

TEST(NormaliseOperand, Failures) {
    NameTree variables;
    struct Case {
        const char* mnemonic;
        const char* text;
        MessageId error;
        const char* data0;
        const char* data1;
    };
    // An unknown variable reports its name and the word "variable"; an invalid operand reports the
    // mnemonic and the whole text. An index is accepted after $12 but not after the decimal 10.
    const Case cases[] = {
        {"mvn", "$12,$34", KVERR_INVALID_OPERAND, "mvn", "$12,$34"},
        {"lda", "foo", KVERR_UNKNOWN_VARIABLE, "foo", "variable"},
        {"lda", "$12 x", KVERR_INVALID_OPERAND, "lda", "$12 x"},
        {"lda", "10,x", KVERR_INVALID_OPERAND, "lda", "10,x"},
        {"lda", "$12,z", KVERR_INVALID_OPERAND, "lda", "$12,z"},
        {"lda", "$12,x y", KVERR_INVALID_OPERAND, "lda", "$12,x y"},
        {"bra", "$12,x", KVERR_INVALID_OPERAND, "bra", "$12,x"},
        {"bra", "($1234)", KVERR_INVALID_OPERAND, "bra", "($1234)"},
    };
    for (const Case& c : cases) {
        const NormalisedOperand result =
            NormaliseOperand(M(c.mnemonic), c.text, OperandContext{variables, 0, -1});
        EXPECT_EQ(result.kind, Kind::Error) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
        EXPECT_EQ(result.data0, c.data0) << c.text;
        EXPECT_EQ(result.data1, c.data1) << c.text;
    }
}

TEST(NormaliseOperand, DecimalJslSetsMappingBaseEvenWhenItFails) {
    NameTree variables;
    const OperandContext context{variables, 0, -1};
    NormalisedOperand good = NormaliseOperand(M("jsl"), "12615680", context); // $C08000
    // 12615680 is 0xC08000; the base keeps the bank and clears the low 16 bits.
    EXPECT_EQ(good.mappingBase, 0xC00000);
    EXPECT_EQ(good.text, "#$C08000");
    NormalisedOperand bad = NormaliseOperand(M("jsl"), "8421376 x", context); // $808000
    EXPECT_EQ(bad.kind, Kind::Error);
    // The base is set although the trailing x makes the operand an error, so its presence does not
    // mean success.
    EXPECT_EQ(bad.mappingBase, 0x800000);
    EXPECT_FALSE(NormaliseOperand(M("lda"), "12615680", context).mappingBase);
}

TEST(MatchOperand, FormsAndSizes) {
    struct Case {
        const char* text;
        int mode;
        int cpuMode;
        bool matches;
        std::uint32_t value;
    };
    // For immediates cpuMode is the width in bits: $1234 fits 16 but not 8. The text ##$00000A,
    // which NormaliseOperand makes from #10, is refused here rather than there.
    const Case cases[] = {
        {"", 0x00, 16, true, 0},
        {"$12", 0x00, 16, false, 0},
        {"#$12", 0x03, 8, true, 0x12},
        {"#$1234", 0x03, 8, false, 0x1234},
        {"#$1234", 0x03, 16, true, 0x1234},
        {"#$00000A", 0x03, 16, true, 0x0A},
        {"##$00000A", 0x03, 16, false, 0},
        {"$12", 0x05, 16, true, 0x12},
        {"$0010", 0x05, 16, true, 0x10}, // the value decides, not the digits
        {"$1234", 0x05, 16, false, 0x1234},
        {"$1234", 0x01, 16, true, 0x1234},
        {"$7E0010", 0x04, 16, true, 0x7E0010},
        {"$1234567", 0x04, 16, false, 0x1234567},
        {"$12,x", 0x09, 16, true, 0x12},
        {"$1234,x", 0x09, 16, false, 0x1234},
        {"($1234,x)", 0x0B, 16, true, 0x1234},
        {"($1234,x)", 0x08, 16, false, 0x1234},
        {"( $12)", 0x12, 16, true, 0x12},
        {"$", 0x05, 16, true, 0},
        {"a", 0x19, 16, true, 0},
        {"$12,y", 0x09, 16, false, 0x12},
        {"$100000000", 0x04, 16, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a match that left the value unset would fail even where 0 is
        // expected. After a failed match the value is not compared.
        std::uint32_t value = 99;
        EXPECT_EQ(MatchOperand(c.text, c.mode, value, c.cpuMode), c.matches)
            << c.text << " mode " << c.mode;
        if (c.matches) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
