/*
 * Runs short patch texts through a patch session and compares the errors it reports and the writes
 * it queues with exact expected values. A test builds a Harness, which opens the text as
 * "main.pat", then calls run(), which resumes after a failure and copies the shared error record
 * into a list before the next failure can replace it. The queued writes are meaningful once run()
 * has returned, because a block is held back until the next .ADDRESS or the end of the input.
 * Addresses in the texts are CPU addresses, while queued writes hold image offsets, so with the
 * default base $C08000 appears as 0x8000.
 */
#include "patch_fixture.h"

#include "patch/operands.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using namespace patch_testing;

// Reads blank-separated hex bytes, so "A9 12" gives two bytes and an empty text gives none. A
// token that does not start as a number makes std::stoi throw, and a value above FF keeps its low
// eight bits, so expected bytes must be written as pairs of digits.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    std::string byte;
    while (in >> byte) {
        bytes.push_back(std::uint8_t(std::stoi(byte, nullptr, 16)));
    }
    return bytes;
}

// Joins `count` copies end to end, with nothing between them; zero or less gives an empty text.
// Lists of data bytes are built as n copies of "0," followed by a last "0", which makes n + 1
// bytes.
std::string Repeat(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

// Statements that fail, each with the error it must report.
TEST(PatchStatements, ErrorsWithTheirColumnsAndData) {
    // Holds a text and the first error it must give. Later errors are left open because a text may
    // go on failing: "m .MACRO\nlda ?x" also leaves its recording unfinished.
    struct Case {
        const char* text;
        Error error;
    };
    const Case cases[] = {
        {"LDA #$12", {KVERR_UNKNOWN, "main.pat", 1, 4, "LDA", "", ""}},
        {"lda #$12", {KVERR_FLOATING_CODE, "main.pat", 1, 4, "lda", "#$12", ""}},
        {"  lda\t \t#$12  ; load", {KVERR_FLOATING_CODE, "main.pat", 1, 6, "lda", "#$12", ""}},
        {"\n; only a comment\nloop:", {KVERR_FLOATING_CODE, "main.pat", 3, 5, "loop:", "", ""}},
        {".BYTE 1", {KVERR_FLOATING_CODE, "main.pat", 1, 6, ".BYTE", "1", ""}},
        {"_m 1", {KVERR_FLOATING_CODE, "main.pat", 1, 3, "_m", "1", ""}},
        {"hello world", {KVERR_UNKNOWN, "main.pat", 1, 6, "hello", "", ""}},
        {".FOO 1", {KVERR_BAD_COMPILE_DIR, "main.pat", 1, 1, ".FOO", "", ""}},
        {"$a 5\na .EQL 6", {KVERR_VARIABLE_EXISTS, "main.pat", 2, 2, "a", "variable", ""}},
        {"tbl .EQL $C08000 3", {KVERR_INVALID_OPERAND, "main.pat", 1, 4, "$C08000", "3", ""}},
        {"tbl .EQL $C0800G", {KVERR_EXPECTED, "main.pat", 1, 4, "address", "$C0800G", ""}},
        {"tbl .EQL 1 (x)", {KVERR_EXPECTED, "main.pat", 1, 4, "address", "(x)", ""}},
        {"$x zz", {KVERR_EXPECTED, "main.pat", 1, 3, "address", "zz", ""}},
        {".ENDM", {KVERR_NO_MATCHING, "main.pat", 1, 5, ".ENDM", ".MACRO", ""}},
        {".ADDRESS zz", {KVERR_EXPECTED, "main.pat", 1, 9, "address", "zz", ""}},
        {".ADDRESS $8000 (x)", {KVERR_EXPECTED, "main.pat", 1, 9, "maximum block size", "(x)", ""}},
        {".ADDRESS $8000 (4", {KVERR_EXPECTED, "main.pat", 1, 9, "maximum block size", "(4", ""}},
        {".ASSUME MODE:12", {KVERR_INVALID_OPERAND, "main.pat", 1, 8, "MODE", "12", ""}},
        {".ASSUME X:1", {KVERR_EXPECTED, "main.pat", 1, 8, "DBR", "X", ""}},
        {".ASSUME MODE", {KVERR_EXPECTED, "main.pat", 1, 8, "register:value", "MODE", ""}},
        {".ASSUME DBR: zz", {KVERR_EXPECTED, "main.pat", 1, 8, "number", "zz", ""}},
        {".PATCH $C08000", {KVERR_EXPECTED, "main.pat", 1, 1, "address:hexcodes", "$C08000", ""}},
        {".PATCH q:12", {KVERR_EXPECTED, "main.pat", 1, 1, "address", "q", ""}},
        {".PATCH $C08000:A91", {KVERR_TEXT_NOENCODE, "main.pat", 1, 17, "1", "", ""}},
        {".PATCH $C08000: A9 1G 00", {KVERR_TEXT_NOENCODE, "main.pat", 1, 19, "1G 00", "", ""}},
        {".ADDRESS 0\n.POINTER 2$C0",
         {KVERR_EXPECTED, "main.pat", 2, 9, "size@address", "2$C0", ""}},
        {".ADDRESS 0\n.POINTER 4@$C0", {KVERR_EXPECTED, "main.pat", 2, 9, "1, 2, or 3", "4", ""}},
        {".ADDRESS 0\n.POINTER x@1", {KVERR_EXPECTED, "main.pat", 2, 9, "size", "x", ""}},
        {".ADDRESS 0\n.POINTER 2@zz", {KVERR_EXPECTED, "main.pat", 2, 9, "address", "zz", ""}},
        {".ADDRESS 0\n.BYTE \"ab\"",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 6, ".BYTE", "\"ab\"", ""}},
        {".ADDRESS 0\n.WORD 1,,-2", {KVERR_EXPECTED, "main.pat", 2, 6, "number", "-2", ""}},
        {".INCLUDE \"missing.pat\"",
         {KVERR_PATCH_INCLUDE_NOREAD, "main.pat", 1, 9, "missing.pat", "", ""}},
        {".ADDRESS 0\nlda ?0", {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "lda", "?0", ""}},
        {"m .MACRO\nlda ?x", {KVERR_EXPECTED, "main.pat", 2, 1, "digit", "x", ""}},
        {"m .MACRO\nlda ?10", {KVERR_EXPECTED, "main.pat", 2, 1, "digit", "10", ""}},
        {".ADDRESS 0\n_nothing",
         {KVERR_UNKNOWN_VARIABLE, "main.pat", 2, 1, "_nothing", "macro", ""}},
        {".ADDRESS 0\nlda foo", {KVERR_UNKNOWN_VARIABLE, "main.pat", 2, 1, "foo", "variable", ""}},
        {".ADDRESS 0\njmp $1234,y",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "jmp", "$1234,y", ""}},
        {".ADDRESS 0\njml ($1234)",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "jml", "($1234)", ""}},
        {".ADDRESS 0\nlda $1234,x",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "lda", "$1234,x", ""}},
        {".ADDRESS 0\nmvn $12,$345",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "mvn", "$12,$345", ""}},
        {".ADDRESS 0\nmvp $12", {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "mvp", "$12", ""}},
        {".ADDRESS 0\nlda #10", {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "lda", "#10", ""}},
        {".ADDRESS 0\njsr ($123456,x)",
         {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "jsr", "($123456,x)", ""}},
        {".ADDRESS 0\nx:\nx:", {KVERR_VARIABLE_EXISTS, "main.pat", 3, 1, "x", "label", ""}},
        {".ADDRESS 0\nbne nowhere",
         {KVERR_UNKNOWN_VARIABLE, "main.pat", 1, 9, "nowhere", "label", ""}},
        {".ADDRESS $8000 (4)\n.BYTE 1,2,3,4,5,6",
         {KVERR_PATCH_TOO_LARGE, "main.pat", 1, 9, "008000h", "4", "6"}},
        {".ADDRESS $8000 (4)\n.BYTE 1,2,3,4,5,6,7,8,9,10,11,12,13",
         {KVERR_PATCH_TOO_LARGE, "main.pat", 1, 9, "008000h", "4", "13"}},
        {"a .MACRO\nb .MACRO", {KVERR_NO_MACRO_NESTING, "main.pat", 2, 2, "a", "", ""}},
        {"m .MACRO\nnop\n.ADDRESS $8000",
         {KVERR_NO_MATCHING, "main.pat", 1, 2, ".MACRO", ".ENDM", ""}},
    };
    for (const Case& c : cases) {
        // A new harness for each text keeps variables, macros and an open block from reaching the
        // next case.
        Harness harness(c.text);
        ASSERT_TRUE(harness.opened);
        const std::vector<Error> errors = harness.run();
        // This has to be fatal, since front() on an empty vector is undefined.
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_EQ(errors.front(), c.error) << c.text;
    }
}

TEST(PatchStatements, RecordingOpenAtTheEndFailsAtItsMacroLine) {
    Harness harness("; first\n  wait .MACRO\nnop");
    const std::vector<Error> errors = harness.run();
    const std::vector<Error> expected = {
        {KVERR_NO_MATCHING, "main.pat", 2, 5, ".MACRO", ".ENDM", ""}};
    EXPECT_EQ(errors, expected);
}

// After an error the next compileLines() call goes on behind the failing line. If the line were
// not consumed, run() would collect the same error until its limit of 50. The block stays open
// meanwhile, so nop, the 1 of .BYTE and rts end up side by side as EA 01 60.
TEST(PatchStatements, FailingLinesAreConsumedAndTheRestApplies) {
    Harness harness(".ADDRESS $C08000\nlda foo\nnop\nLDA\n.BYTE 1, x\nrts");
    const std::vector<Error> errors = harness.run();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_EQ(errors[1].line, 4);
    EXPECT_EQ(errors[2], (Error{KVERR_EXPECTED, "main.pat", 5, 6, "number", "x", ""}));
    // The value before the failing one stays recorded.
    const std::vector<QueuedPatch> expected = {{0x8000, Hex("EA 01 60")}};
    EXPECT_EQ(harness.target.queued, expected);
}

TEST(PatchStatements, NonSuperNesRejectsInstructionsButAppliesDirectives) {
    Harness harness(".ADDRESS $100\nnop\n$v 5\n.BYTE 1\n.PATCH $200:AB", {},
                    patch::MakeNoneDescription());
    // Must be set before run(): the target builds its mapping from `base` when asked for it, and
    // under the default base both $100 and $200 would lie below the image.
    harness.target.base = 0;
    const std::vector<Error> errors = harness.run();
    const std::vector<Error> expected = {{KVERR_UNKNOWN, "main.pat", 2, 3, "nop", "", ""}};
    EXPECT_EQ(errors, expected);
    const std::vector<QueuedPatch> queued = {{0x200, Hex("AB")}, {0x100, Hex("01")}};
    EXPECT_EQ(harness.target.queued, queued);
    EXPECT_NE(harness.session->variables.findByName("v"), nullptr);
}

// Bytes that would land outside the image (an address below the mapping
// base, or past the image's end) fail at their line and queue nothing:
// .PATCH at its own line, a block and its pointers at the block's
// .ADDRESS line.
TEST(Assembler, BytesOutsideTheImageAreErrors) {
    struct Case {
        const char* text;
        Error error;
    };
    // The default target covers $C00000 to $FFFFFF, a base of $C00000 and a size of $400000. So
    // $BFFFFF is one byte too low and $1000000 one byte too high, and both fail as addresses.
    // $FFFFFF itself is the last byte of the image: two bytes written there start inside and run
    // over, which gives the separate error for passing the end.
    const Case cases[] = {
        {"\n.PATCH 10h:FF",
         {KVERR_EXPECTED, "main.pat", 2, 1, "address inside the image", "10h", ""}},
        {".PATCH $FFFFFF:01 02",
         {KVERR_PAST_IMAGE_END, "main.pat", 1, 1, "2", "$FFFFFF", "$FFFFFF"}},
        {".PATCH $1000000:01",
         {KVERR_EXPECTED, "main.pat", 1, 1, "address inside the image", "$1000000", ""}},
        {"m .MACRO\nnop\n.ENDM\n.ADDRESS $BFFFFF\n_m\n",
         {KVERR_EXPECTED, "main.pat", 4, 9, "address inside the image", "$BFFFFF", ""}},
        {".ADDRESS $FFFFFF\n.BYTE 1, 2\n",
         {KVERR_PAST_IMAGE_END, "main.pat", 1, 9, "2", "$FFFFFF", "$FFFFFF"}},
        {".ADDRESS $C08000\n.POINTER 2@$001000\nnop\n.ADDRESS $C09000\nrts",
         {KVERR_EXPECTED, "main.pat", 1, 9, "address inside the image", "$001000", ""}},
    };
    for (const Case& c : cases) {
        Harness harness(c.text);
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_EQ(errors[0], c.error) << c.text;
        // The last text still has an rts to assemble after its failure, so an empty queue cannot
        // be demanded here. What must hold is that no address below the base got through as a
        // negative offset.
        for (const QueuedPatch& q : harness.target.queued) {
            EXPECT_GE(q.address, 0) << c.text;
        }
    }
}

// Patch files that assemble, with the writes they queue (offsets of a
// Super NES image based at $C00000).
TEST(Assembler, EncodesInstructionsAndData) {
    struct Case {
        const char* text;
        // The order counts as well: a .PATCH comes before the block that was open around it, and a
        // block comes before its own pointers. A .PATCH with no codes still queues a write of zero
        // bytes, but an empty block queues nothing.
        std::vector<QueuedPatch> queued;
    };
    // The operand's spelling and value choose the encoding. A plain decimal is an immediate, so
    // "lda 10" gives A9 0A 00, while $0010 becomes a direct page operand despite its four digits.
    // A variable at $7E2000 is read with a long address (AF) unless DBR is assumed to be $7E, when
    // the absolute form (AD) is enough. In the .BYTE case the empty .BYTE and the 256 give a
    // single 00 between them. Text behind a label on its line adds no bytes, so "loop: lda #$00"
    // leaves just the bra to itself, 80 FE.
    const Case cases[] = {
        {".ADDRESS $C08000\nlda #$12\nrts", {{0x8000, Hex("A9 12 00 60")}}},
        {".ASSUME MODE:8\n.ADDRESS $C08000\nlda #$12\nrts", {{0x8000, Hex("A9 12 60")}}},
        {".ADDRESS $C08000\nlda 10", {{0x8000, Hex("A9 0A 00")}}},
        {".ADDRESS $C08000\nlda $0010\nsta $7E0010", {{0x8000, Hex("A5 10 8F 10 00 7E")}}},
        {".ADDRESS $C08000\nlda $12 ,x\nlda ($1234,x)\nlda ($12,x)",
         {{0x8000, Hex("B5 12 BD 34 12 A1 12")}}},
        {".ADDRESS $C08000\nlda ($12),y\nlda [$12],y\nlda ($12)\nlda [$12]\nlda ($03,s),y",
         {{0x8000, Hex("B1 12 B7 12 B2 12 A7 12 B3 03")}}},
        {".ADDRESS $C08000\nasl a\nxba\nrep #$30\npea #$1234\npei ($12)",
         {{0x8000, Hex("0A EB C2 30 F4 34 12 D4 12")}}},
        {"$table $7E2000\n.ASSUME DBR:$7E\n.ADDRESS $C08000\nlda table",
         {{0x8000, Hex("AD 00 20")}}},
        {"$table $7E2000\n.ADDRESS $C08000\nlda table\nlda (table,x)",
         {{0x8000, Hex("AF 00 20 7E BF 00 20 7E")}}},
        {"near .EQL $C09000 (2)\n.ADDRESS $C08000\njsr near\njsl near",
         {{0x8000, Hex("20 00 90 22 00 90 C0")}}},
        {".ADDRESS $C08000\nbvc $12\nbvs $FE", {{0x8000, Hex("50 12 70 FE")}}},
        {".ADDRESS $C08000\n.BYTE 1, 2 ,3\n.WORD $1234\n.TRIPLE $123456\n.BYTE\n.byte 256",
         {{0x8000, Hex("01 02 03 34 12 56 34 12 00")}}},
        {".PATCH $C08000:A9 12 60\n.PATCH $C09000:\n.patch $C0FFFF:ff",
         {{0x8000, Hex("A9 12 60")}, {0x9000, {}}, {0xFFFF, Hex("FF")}}},
        {".ADDRESS $C08000\n.POINTER 2@$C01234\nnop\n.POINTER 3@$C01240\n.POINTER 1@$C01250",
         {{0x8000, Hex("EA")},
          {0x1234, Hex("00 80")},
          {0x1240, Hex("01 80 C0")},
          {0x1250, Hex("01")}}},
        {".ADDRESS $C08000\nnop\n.PATCH $C09000:01\n.ADDRESS $C0A000\nrts",
         {{0x9000, Hex("01")}, {0x8000, Hex("EA")}, {0xA000, Hex("60")}}},
        {".ADDRESS $C08000\nloop: lda #$00\nbra loop", {{0x8000, Hex("80 FE")}}},
        {".ADDRESS $C08000\n.ADDRESS $C09000\n.ADDRESS $C0A000 (1)\nnop", {{0xA000, Hex("EA")}}},
    };
    for (const Case& c : cases) {
        Harness harness(c.text);
        const std::vector<Error> errors = harness.run();
        EXPECT_TRUE(errors.empty()) << c.text << ": " << (errors.empty() ? Error{} : errors[0]);
        // Compares the whole queue, so an extra, missing or reordered write fails as much as a
        // wrong byte does.
        EXPECT_EQ(harness.target.queued, c.queued) << c.text;
    }
}

// The spellings other assemblers and pasted listings use, as what they
// mean; the language's own spellings of the same opcodes are unchanged.
TEST(Assembler, ReadsTheStandardSpellingsOfJumpsCallsAndMoves) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // A jump or call is widened by the size of its target: "jmp $9000" stays absolute (4C), "jmp
    // $C19000" becomes long (5C), and jml is long even for $9000, with bank 00. Block moves are
    // written source first but encoded destination first, so "mvn $7E,$7F" gives 54 7F 7E.
    const Case cases[] = {
        {"jmp $9000", "4C 00 90"},
        {"jmp $C19000", "5C 00 90 C1"},
        {"jmp ($1234)", "6C 34 12"},
        {"jmp ($1234,x)", "7C 34 12"},
        {"jmp [$1234,x]", "7C 34 12"},
        {"jmp [$1234]", "DC 34 12"},
        {"jml $C19000", "5C 00 90 C1"},
        {"jml $9000", "5C 00 90 00"},
        {"jml [$1234]", "DC 34 12"},
        {"jsr $C19000", "22 00 90 C1"},
        {"jsr ($1234,x)", "FC 34 12"},
        {"jsr $9000", "20 00 90"},
        {"mvn $7E,$7F", "54 7F 7E"},
        {"mvp #$01, #$02", "44 02 01"},
        {"mvn src,dst", "54 7F 7E"},
        // Variables: in the block's bank a jmp stays absolute, elsewhere
        // it is long; a jsr to another bank is a long call.
        {"jmp near", "4C 00 90"},
        {"jmp far", "5C 00 90 7E"},
        {"jsr far", "22 00 90 7E"},
        // The language's own spellings.
        {"jsl $C19000", "22 00 90 C1"},
    };
    for (const Case& c : cases) {
        // The same prelude goes before each statement. The block lies in bank $C0, which puts
        // `near` ($C09000) in its own bank and `far` ($7E9000) in another; moving the block to
        // another bank would change the bytes expected for both.
        Harness harness(std::string("$near $C09000\n$far $7E9000\n$src $7E\n$dst $7F\n"
                                    ".ADDRESS $C08000\n") +
                        c.text);
        const std::vector<Error> errors = harness.run();
        EXPECT_TRUE(errors.empty()) << c.text << ": " << (errors.empty() ? Error{} : errors[0]);
        EXPECT_EQ(harness.target.queued, (std::vector<QueuedPatch>{{0x8000, Hex(c.bytes)}}))
            << c.text;
    }
}

// The accumulator and index widths as the assembler follows them: rep
// and sep change the widths whose bits they name, sec then xce makes both
// 8 bits, and .ASSUME sets one or both.
TEST(Assembler, FollowsTheTwoRegisterWidths) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Both registers start at 16 bits. The operand of sep and rep is a bit mask: $20 names the
    // accumulator, $10 the index registers, $30 both, and $08 neither. For xce to narrow the
    // registers, sec must stand directly before it; a nop or a label between them leaves the
    // widths at 16 bits, since a label is a place other code can jump to. A sep recorded in a
    // macro body has no effect on the code after .ENDM until the macro is called.
    const Case cases[] = {
        {"sep #$20\nlda #$12\nldx #$1234", "E2 20 A9 12 A2 34 12"},
        {"sep #$10\nlda #$1234\nldx #$12", "E2 10 A9 34 12 A2 12"},
        {"sep #$30\nrep #$20\nlda #$1234\ncpy #$12", "E2 30 C2 20 A9 34 12 C0 12"},
        {"sep #$30\nrep #$10\ncmp #$12\ncpx #$1234", "E2 30 C2 10 C9 12 E0 34 12"},
        {"sep #$08\nlda #$1234\nldy #$1234", "E2 08 A9 34 12 A0 34 12"},
        {"sec\nxce\nlda #$12\nldy #$12", "38 FB A9 12 A0 12"},
        {"sec\nnop\nxce\nlda #$1234", "38 EA FB A9 34 12"},
        {"clc\nxce\nlda #$1234", "18 FB A9 34 12"},
        {"sec\nhere:\nxce\nlda #$1234", "38 FB A9 34 12"},
        {"pea #$7E7E\nplb\nplb\nlda #$1234", "F4 7E 7E AB AB A9 34 12"},
        {".ASSUME A:8\nlda #$12\nldx #$1234", "A9 12 A2 34 12"},
        {".ASSUME XY:8\nlda #$1234\nldx #$12", "A9 34 12 A2 12"},
        {".ASSUME MODE:8\nlda #$12\nldx #$12\nrep #$10\nldx #$1234", "A9 12 A2 12 C2 10 A2 34 12"},
        {"cop $12\nlda #$1234", "02 12 A9 34 12"},
        {"narrow .MACRO\nsep #$20\n.ENDM\nlda #$1234", "A9 34 12"},
    };
    for (const Case& c : cases) {
        Harness harness(std::string(".ADDRESS $C08000\n") + c.text);
        const std::vector<Error> errors = harness.run();
        EXPECT_TRUE(errors.empty()) << c.text << ": " << (errors.empty() ? Error{} : errors[0]);
        const std::vector<QueuedPatch> expected = {{0x8000, Hex(c.bytes)}};
        EXPECT_EQ(harness.target.queued, expected) << c.text;
    }
}

TEST(Assembler, EachImmediateFollowsItsRegister) {
    const char* accumulator[] = {"ora", "and", "eor", "adc", "bit", "lda", "cmp", "sbc"};
    const char* index[] = {"ldx", "ldy", "cpx", "cpy"};
    // Returns the length of the assembled instruction, opcode included: 2 for an 8-bit immediate
    // and 3 for a 16-bit one. The operand $12 fits either width, so the length depends on the
    // assumed width alone. If nothing was queued the result is 0, which matches neither
    // expectation.
    auto size = [](const char* assume, const char* mnemonic) {
        Harness harness(std::string(assume) + "\n.ADDRESS $C08000\n" + mnemonic + " #$12");
        EXPECT_TRUE(harness.run().empty()) << assume << " " << mnemonic;
        return harness.target.queued.empty() ? 0 : int(harness.target.queued[0].bytes.size());
    };
    // Checks both directions: narrowing the accumulator must shorten these instructions, and
    // narrowing the index registers must leave them at three bytes. The loop below does the
    // reverse for the index instructions.
    for (const char* m : accumulator) {
        EXPECT_EQ(size(".ASSUME A:8", m), 2) << m;
        EXPECT_EQ(size(".ASSUME XY:8", m), 3) << m;
    }
    for (const char* m : index) {
        EXPECT_EQ(size(".ASSUME A:8", m), 3) << m;
        EXPECT_EQ(size(".ASSUME XY:8", m), 2) << m;
    }
    // An 8-bit register takes no 16-bit immediate; a width is 8 or 16.
    Harness narrow(".ASSUME A:8\n.ADDRESS $C08000\nlda #$1234\n.ASSUME XY:12");
    const std::vector<Error> expected = {
        {KVERR_INVALID_OPERAND, "main.pat", 3, 1, "lda", "#$1234", ""},
        {KVERR_INVALID_OPERAND, "main.pat", 4, 8, "XY", "12", ""}};
    EXPECT_EQ(narrow.run(), expected);
}

// The side effect of jsl on the mapping comes before its operand is checked, so it survives the
// error. The value 8421376 is $808000, and the base recorded for it is $800000.
TEST(Assembler, DecimalJslSetsTheMappingBase) {
    // A decimal is an immediate, which jsl does not take; the base is set
    // all the same.
    Harness harness(".ADDRESS $C08000\njsl 8421376"); // $808000
    const std::vector<Error> expected = {
        {KVERR_INVALID_OPERAND, "main.pat", 2, 1, "jsl", "8421376", ""}};
    EXPECT_EQ(harness.run(), expected);
    // The target starts with -1 here and does not apply the value to its own `base`, so $800000
    // can have come from nowhere but the jsl.
    EXPECT_EQ(harness.target.mappingBase, 0x800000);
}

TEST(Assembler, AFailedBlockIsDiscardedAndItsAddressStays) {
    Harness harness(".ADDRESS $C08000 (1)\nnop\nnop\n.ADDRESS $C09000\nrts");
    const std::vector<Error> errors = harness.run();
    const std::vector<Error> expected = {
        {KVERR_PATCH_TOO_LARGE, "main.pat", 4, 1, "C08000h", "1", "2"}};
    EXPECT_EQ(errors, expected);
    // The rts went on filling a block at the previous address.
    const std::vector<QueuedPatch> queued = {{0x8000, Hex("60")}};
    EXPECT_EQ(harness.target.queued, queued);
}

TEST(BlockLayout, BranchesToLabelsAndAddresses) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    // Exactly 100 data bytes: 99 zeros with a comma behind them and a final one without.
    const std::string filler100 = ".BYTE " + Repeat("0,", 99) + "0\n";
    // The blocks below pick these cases by index, so a new case belongs at the end or the indices
    // must move with it. Empty `bytes` marks a case whose block is long and is checked at the
    // branch alone. For the third case, "bra $8010" at $8000 counts from $8002 and gives 0E, bne
    // counts from $8004 back to $8000 and gives FC, and brl counts from $8007 to $9000 and gives
    // $0FF9, stored as F9 0F.
    const Case cases[] = {
        // 100 bytes behind: counted from the byte after the branch.
        {".ADDRESS $C08000\nback:\n" + filler100 + "bra back", {}},
        {".ADDRESS $C08000\nbeq done\nnop\ndone:\nrts", Hex("F0 01 EA 60")},
        {".ADDRESS $C08000\nbra $8010\nbne $8000\nbrl $9000", Hex("80 0E D0 FC 82 F9 0F")},
        {".ADDRESS $C08000\nbrl next\nnext:", Hex("82 00 00")},
        // Exactly in reach both ways.
        {".ADDRESS $C08000\nbcc ahead\n.BYTE " + Repeat("0,", 126) + "0\nahead:", {}},
        {".ADDRESS $C08000\nback:\n.BYTE " + Repeat("0,", 125) + "0\nbcs back", {}},
    };
    {
        Harness harness(cases[0].text);
        EXPECT_TRUE(harness.run().empty());
        ASSERT_EQ(harness.target.queued.size(), 1u);
        const auto& bytes = harness.target.queued[0].bytes;
        ASSERT_EQ(bytes.size(), 102u);
        EXPECT_EQ(bytes[100], 0x80);
        // The bra fills offsets 100 and 101, so it counts from 102 back to 0: -102 is 0x9A as a
        // signed byte.
        EXPECT_EQ(bytes[101], 0x9A);
    }
    for (int i = 1; i < 3; ++i) {
        Harness harness(cases[i].text);
        EXPECT_TRUE(harness.run().empty()) << cases[i].text;
        ASSERT_EQ(harness.target.queued.size(), 1u);
        EXPECT_EQ(harness.target.queued[0].bytes, cases[i].bytes) << cases[i].text;
    }
    {
        Harness harness(cases[3].text);
        EXPECT_TRUE(harness.run().empty());
        EXPECT_EQ(harness.target.queued.at(0).bytes, cases[3].bytes);
    }
    {
        // The branch counts from offset 2 and the label follows 127 data bytes, which is the
        // largest forward step of a signed byte.
        Harness harness(cases[4].text); // d = 127
        EXPECT_TRUE(harness.run().empty());
        EXPECT_EQ(harness.target.queued.at(0).bytes[0], 0x90);
        EXPECT_EQ(harness.target.queued.at(0).bytes[1], 0x7F);
    }
    {
        // The 126 data bytes put the branch at 126 and the next instruction at 128, so the step
        // back to 0 is -128, the farthest a signed byte reaches.
        Harness harness(cases[5].text); // d = -128
        EXPECT_TRUE(harness.run().empty());
        const auto& bytes = harness.target.queued.at(0).bytes;
        EXPECT_EQ(bytes[126], 0xB0);
        EXPECT_EQ(bytes[127], 0x80);
    }
}

TEST(BlockLayout, BranchesOutOfReach) {
    const std::string ahead130 = ".BYTE " + Repeat("0,", 129) + "0\n";
    {
        // The label needs a step of 130, beyond the 127 a short branch can take. The layout first
        // gives the branch a second displacement byte and moves the label with it, which is why
        // the error names $C08085: $8000 + 3 + 130. As bne has no such form, the whole block is
        // dropped.
        Harness harness(".ADDRESS $C08000\nbne done\n" + ahead130 + "done:\nrts");
        const std::vector<Error> expected = {
            {KVERR_BRANCH_TOO_FAR, "main.pat", 1, 9, "bne", "$C08085", ""}};
        EXPECT_EQ(harness.run(), expected);
        EXPECT_TRUE(harness.target.queued.empty());
    }
    {
        // The same distance is no trouble for brl, whose displacement has two bytes. The block is
        // 3 + 130 + 1 = 134 bytes long, and 130 is stored low byte first as 82 00 in hex.
        Harness harness(".ADDRESS $C08000\nbrl done\n" + ahead130 + "done:\nrts");
        EXPECT_TRUE(harness.run().empty());
        const auto& bytes = harness.target.queued.at(0).bytes;
        ASSERT_EQ(bytes.size(), 134u);
        EXPECT_EQ(bytes[0], 0x82);
        EXPECT_EQ(bytes[1], 130);
        EXPECT_EQ(bytes[2], 0);
    }
    {
        // One byte beyond reach backwards (d = -129).
        Harness harness(".ADDRESS $C08000\nback:\n.BYTE " + Repeat("0,", 126) + "0\nbmi back");
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, KVERR_BRANCH_TOO_FAR);
        EXPECT_EQ(errors[0].data1, "$C08000");
    }
    {
        // "bra near" reaches its label exactly (d = 127) until "bra far",
        // which lies between them, grows: then it grows too.
        Harness harness(".ADDRESS $C08000\nbra near\nbra far\n.BYTE " + Repeat("0,", 124) +
                        "0\nnear:\n.BYTE 0,0,0,0,0,0,0,0,0,0\nfar:\nnop");
        // The layout has to repeat until no branch changes size. With both branches short, `near`
        // is at 2 + 2 + 125 = 129, or $8081; once both have grown it is at 3 + 3 + 125 = 131, the
        // $C08083 of the error. Both branches are then too far, but the block reports the first
        // and ends there.
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].data0, "bra");
        EXPECT_EQ(errors[0].data1, "$C08083");
    }
    {
        // 128 bytes ahead: out of reach with one byte of displacement, in
        // reach with two (counted from one byte further), and bra has no
        // two-byte form. The widths would flip for ever; the layout ends
        // and reports the branch.
        Harness harness(".ADDRESS $C08000\nbra $8082");
        const std::vector<Error> expected = {
            {KVERR_BRANCH_TOO_FAR, "main.pat", 1, 9, "bra", "$C08082", ""}};
        EXPECT_EQ(harness.run(), expected);
    }
    {
        // The same limits with plain addresses: $8081 - $8002 is 127 (7F), and $7F84 - $8004 is
        // -128 (80).
        Harness harness(".ADDRESS $C08000\nbra $8081\nbra $7F84");
        EXPECT_TRUE(harness.run().empty());
        EXPECT_EQ(harness.target.queued.at(0).bytes, Hex("80 7F 80 80"));
    }
    {
        // The four-digit target is completed with the bank of the block, so the error names
        // $C09000.
        Harness harness(".ADDRESS $C08000\nbeq $9000");
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], (Error{KVERR_BRANCH_TOO_FAR, "main.pat", 1, 9, "beq", "$C09000", ""}));
    }
}

TEST(Labels, AreLocalToTheirBlock) {
    Harness harness(".ADDRESS $C08000\nx:\nbra x\n.ADDRESS $C09000\nbra x");
    const std::vector<Error> errors = harness.run();
    const std::vector<Error> expected = {
        {KVERR_UNKNOWN_VARIABLE, "main.pat", 4, 9, "x", "label", ""}};
    EXPECT_EQ(errors, expected);
    const std::vector<QueuedPatch> queued = {{0x8000, Hex("80 FE")}};
    EXPECT_EQ(harness.target.queued, queued);
}

TEST(Labels, MoreThan256InABlockAreRefused) {
    std::string text = ".ADDRESS $C08000\n";
    for (int i = 0; i < 257; ++i) {
        text += "l" + std::to_string(i) + ":\n";
    }
    Harness harness(text);
    const std::vector<Error> errors = harness.run();
    const std::vector<Error> expected = {
        {KVERR_UNSUPPORTED_AT, "main.pat", 258, 1, "more than 256 labels in a block", "", ""}};
    EXPECT_EQ(errors, expected);
}

TEST(Variables, EqlCountsAndFailedCounts) {
    Harness harness("tbl .EQL $C08000 (3)\nbad .EQL $C08000 (x)\nPrint .eql 5");
    const std::vector<Error> errors = harness.run();
    ASSERT_EQ(errors.size(), 1u);
    const auto& variables = harness.session->variables;
    // The count in parentheses is kept in the top byte above the 24-bit address: 3 and $C08000
    // give 0x03C08000. Looking up "TBL" for a variable written as "tbl" shows that case does not
    // matter in names.
    EXPECT_EQ(variables.findByName("TBL")->value, 0x03C08000);
    EXPECT_EQ(variables.findByName("bad")->value, 0); // stays defined with 0
    EXPECT_EQ(variables.findByName("print")->value, 5);
}

TEST(Macros, CallsParametersAndNames) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    // Parameters count from zero, so ?0 is the first argument, and an empty argument keeps its
    // place: in "_m ,$12" the $12 is ?1. Labels defined in a body belong to a single call, which
    // lets `delay` run twice in a block and lets a macro use a name the block has too. In `delay`,
    // bne counts from the byte after itself back over 3 bytes, giving FD both times. Macro names
    // ignore case, as "_WAIT" and "_Wait" show.
    const Case cases[] = {
        {"wait .MACRO\nnop\n.ENDM\n.ADDRESS $C08000\n_WAIT\n_Wait", Hex("EA EA")},
        {"m .MACRO\nlda ?0\nsta ?1\n.ENDM\n.ADDRESS $C08000\n_m #$12,$10", Hex("A9 12 00 85 10")},
        {"m .MACRO\nlda ?1\n.ENDM\n.ADDRESS $C08000\n_m ,$12", Hex("A5 12")},
        {"m .MACRO\nlda ?0\n.ENDM\n.ADDRESS $C08000\n_m  $12 \t, $34", Hex("A5 12")},
        // A macro with a loop, called twice in one block.
        {"delay .MACRO\nagain:\ndex\nbne again\n.ENDM\n.ADDRESS $C08000\n_delay\n_delay",
         Hex("CA D0 FD CA D0 FD")},
        // A label the body only refers to is the block's.
        {"leave .MACRO\nbra out\n.ENDM\n.ADDRESS $C08000\n_leave\nnop\nout:", Hex("80 01 EA")},
        // Macros built from macros pass their parameters on.
        {"inner .MACRO\nlda ?0\n.ENDM\nouter .MACRO\n_inner ?1\nrts\n.ENDM\n"
         ".ADDRESS $C08000\n_outer x,#$05",
         Hex("A9 05 00 60")},
        // A body recorded inside an open block leaves the block.
        {".ADDRESS $C08000\nnop\nm .MACRO\nrts\n.ENDM\nnop\n_m", Hex("EA EA 60")},
        {"m .MACRO\nlp:\nnop\n.ENDM\n.ADDRESS $C08000\nlp:\n_m\nbra lp", Hex("EA 80 FD")},
    };
    for (const Case& c : cases) {
        Harness harness(c.text);
        const std::vector<Error> errors = harness.run();
        EXPECT_TRUE(errors.empty()) << c.text << ": " << (errors.empty() ? Error{} : errors[0]);
        // Recording a body must not close or split the block around it, so there is a single write
        // even where a macro is defined between two instructions.
        ASSERT_EQ(harness.target.queued.size(), 1u) << c.text;
        EXPECT_EQ(harness.target.queued[0].bytes, c.bytes) << c.text;
    }
}

// A recorded .POINTER takes the address of the place where it is replayed. One nop comes before
// the call, so the pointer holds $8001, stored as 01 80.
TEST(Macros, PointerItemsReplay) {
    Harness harness("m .MACRO\n.POINTER 2@$C01234\nnop\n.ENDM\n.ADDRESS $C08000\nnop\n_m");
    EXPECT_TRUE(harness.run().empty());
    const std::vector<QueuedPatch> expected = {{0x8000, Hex("EA EA")}, {0x1234, Hex("01 80")}};
    EXPECT_EQ(harness.target.queued, expected);
}

TEST(Macros, Failures) {
    {
        // Items replayed before the failing parameter stay in the block.
        Harness harness("m .MACRO\nnop\nlda ?2\nrts\n.ENDM\n.ADDRESS $C08000\n_m 1,2");
        // The call supplies ?0 and ?1, so ?2 has no value. The error names the macro and the line
        // of the call, not the line in the body, and the rts behind the failing item is not
        // replayed.
        const std::vector<Error> expected = {
            {KVERR_NOT_ENOUGH_PARMS, "main.pat", 7, 1, "m", "", ""}};
        EXPECT_EQ(harness.run(), expected);
        EXPECT_EQ(harness.target.queued.at(0).bytes, Hex("EA"));
    }
    {
        // A duplicate name at .ENDM: recording goes on to the end.
        Harness harness("m .MACRO\n.ENDM\nm .MACRO\nnop\n.ENDM\n.ADDRESS $C08000\nnop");
        const std::vector<Error> expected = {
            {KVERR_VARIABLE_EXISTS, "main.pat", 5, 5, "m", "macro", ""},
            {KVERR_NO_MATCHING, "main.pat", 3, 2, ".MACRO", ".ENDM", ""},
            {KVERR_FLOATING_CODE, "main.pat", 7, 3, "nop", "", ""}};
        EXPECT_EQ(harness.run(), expected);
        EXPECT_TRUE(harness.target.queued.empty());
    }
    {
        // Arguments may be separated by blanks alone. Ten are accepted, and the error carries the
        // unread rest, "11 12".
        Harness harness("m .MACRO\nnop\n.ENDM\n.ADDRESS $C08000\n_m 1 2 3 4 5 6 7 8 9 10 11 12");
        const std::vector<Error> expected = {
            {KVERR_EXPECTED, "main.pat", 5, 1, "at most ten macro arguments", "11 12", ""}};
        EXPECT_EQ(harness.run(), expected);
    }
    {
        // .ADDRESS during a recording drops the recording and does not
        // take effect.
        Harness harness(".ADDRESS $C08000\nnop\nm .MACRO\nrts\n.ADDRESS $C09000\nnop\n_m");
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], (Error{KVERR_NO_MATCHING, "main.pat", 3, 2, ".MACRO", ".ENDM", ""}));
        EXPECT_EQ(errors[1].code, KVERR_UNKNOWN_VARIABLE);
        const std::vector<QueuedPatch> expected = {{0x8000, Hex("EA EA")}};
        EXPECT_EQ(harness.target.queued, expected);
    }
}

TEST(Macros, ExponentialExpansionStopsAtTheItemLimit) {
    // Each level calls the one below it 16 times, so about a hundred lines of text stand for
    // 16777216 nops per call of m6.
    std::string text = "m0 .MACRO\nnop\n.ENDM\n";
    for (int level = 1; level <= 6; ++level) { // 16 to the 6th: 2^24 items
        text += "m" + std::to_string(level) + " .MACRO\n" +
                Repeat("_m" + std::to_string(level - 1) + "\n", 16) + ".ENDM\n";
    }
    // Two calls ask for twice the limit, so the block must overflow whatever else is counted as an
    // item.
    Harness harness(text + ".ADDRESS $C08000\n_m6\n_m6\n");
    const std::vector<Error> errors = harness.run();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].code, KVERR_UNSUPPORTED_AT);
    EXPECT_EQ(errors[0].data0, "blocks of more than 16777216 items");
}

TEST(Macros, ALargeBodyGrowsTheStore) {
    const std::string body = Repeat(".WORD $0201\n", 1500); // 3000 items
    Harness harness("big .MACRO\n" + body + ".ENDM\n.ADDRESS $C08000\n_big\n_big");
    EXPECT_TRUE(harness.run().empty());
    // The 3000 items of the body take 3001 places, and replaying the macro twice adds none. The
    // capacity of 3072 is the next multiple of 1024 above that.
    EXPECT_EQ(harness.session->macroStoreUsed, 3001u);
    EXPECT_EQ(harness.session->macroStoreCapacity, 3072u);
    ASSERT_EQ(harness.target.queued.size(), 1u);
    const auto& bytes = harness.target.queued[0].bytes;
    ASSERT_EQ(bytes.size(), 6000u);
    // The words are $0201 stored low byte first, so the first byte is 01 and the last, after two
    // replays of 3000 bytes, is 02.
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[5999], 0x02);
}

TEST(Include, NestedMissingAndRecursive) {
    {
        Files files = {{"a.pat", "nop\n.INCLUDE \"sub/b.pat\"\nrts"}, {"sub/b.pat", "inx\n"}};
        // A block stays open across file borders: the nop, inx and rts of two nested files and the
        // .BYTE of the main file form one write. The rts also shows that a.pat is resumed behind
        // its .INCLUDE line.
        Harness harness(".ADDRESS $C08000\n.INCLUDE \"a.pat\"\n.BYTE 1", files);
        EXPECT_TRUE(harness.run().empty());
        const std::vector<QueuedPatch> expected = {{0x8000, Hex("EA E8 60 01")}};
        EXPECT_EQ(harness.target.queued, expected);
    }
    {
        // Errors in an included file name that file and its line.
        Files files = {{"a.pat", "\nLDA"}};
        // Double quotes, single quotes and angle brackets all enclose a file name. A file that
        // cannot be read fails at its .INCLUDE line in the including file, and reading goes on
        // with the next line.
        Harness harness(".INCLUDE 'a.pat'\n.INCLUDE <gone.pat>\nfoo", files);
        const std::vector<Error> expected = {
            {KVERR_UNKNOWN, "a.pat", 2, 3, "LDA", "", ""},
            {KVERR_PATCH_INCLUDE_NOREAD, "main.pat", 2, 9, "gone.pat", "", ""},
            {KVERR_UNKNOWN, "main.pat", 3, 3, "foo", "", ""}};
        EXPECT_EQ(harness.run(), expected);
    }
    {
        Files files = {{"a.pat", ".INCLUDE \"./main.pat\"\n"}};
        // The recursion is found although the name is spelled "./main.pat". The harness has no
        // file under that spelling, so trying to open it would give the error for an unreadable
        // include instead of the one expected here.
        Harness harness(".INCLUDE \"a.pat\"\n.INCLUDE \"a.pat\"", files);
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 2u); // once for each include of a.pat
        for (const Error& error : errors) {
            EXPECT_EQ(error.code, KVERR_UNSUPPORTED_AT);
            EXPECT_EQ(error.file, "a.pat");
            EXPECT_EQ(error.data0, ".INCLUDE of a file that is being read (./main.pat)");
        }
    }
    {
        Files files;
        for (int i = 0; i < 40; ++i) {
            files["f" + std::to_string(i)] = ".INCLUDE \"f" + std::to_string(i + 1) + "\"\n";
        }
        // The chain of 40 files would end in f40, which does not exist, but the depth limit is
        // reached first. The files already open then simply run out, so there is a single error.
        Harness harness(".INCLUDE \"f0\"", files);
        const std::vector<Error> errors = harness.run();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, KVERR_UNSUPPORTED_AT);
        EXPECT_EQ(errors[0].data0, ".INCLUDE nested deeper than 32 files");
    }
}

} // namespace

namespace {

// What the decompiler's operand text of an instruction assembles back to:
// the same bytes, for every opcode a patch file can write.
TEST(Assembler, ReassemblesEveryFormattedOperand) {
    // The jumps, 42 and the block moves cannot be written; bvc, bvs and per
    // are listed with their target but written with their raw operand.
    const std::set<int> notWritable = {0x4C, 0x5C, 0x6C, 0x7C, 0xDC, 0x42, 0x44, 0x54};
    const std::set<int> rawOperand = {0x50, 0x70, 0x62};
    // The opcode is the index into this table, which gives the mnemonic and addressing mode the
    // text is built from.
    const auto& table = patch::Instructions65816();
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (notWritable.count(opcode)) {
            continue;
        }
        const patch::Instruction entry = table[std::size_t(opcode)];
        // Immediates are sized for 16-bit registers, matching the widths a session starts with.
        // Formatting with 8 here would make the assembled instructions longer than the bytes they
        // are compared with.
        const int size = patch::OperandSize(entry.mode, 16);
        // Operand values that need their full size.
        std::vector<std::uint8_t> bytes = {std::uint8_t(opcode)};
        const std::uint8_t operand[] = {0x12, 0x34, 0x56};
        // Operands are stored low byte first, so a size of 2 reads as $3412 and a size of 3 as
        // $563412; a size of 0 adds nothing.
        bytes.insert(bytes.end(), operand, operand + size);
        // The address passed here must equal the .ADDRESS of the harness below, because branches
        // are printed as target addresses and turned back into steps from where they are
        // assembled.
        std::string text = patch::FormatOperand(entry.mode, 0xC08000, bytes, 16);
        if (rawOperand.count(opcode)) {
            text = size == 1 ? "$12" : "$3412";
        }
        const std::string line = std::string(patch::MnemonicName(entry.mnemonic)) + " " + text;
        Harness harness(".ADDRESS $C08000\n" + line);
        const std::vector<Error> errors = harness.run();
        EXPECT_TRUE(errors.empty()) << line;
        ASSERT_EQ(harness.target.queued.size(), errors.empty() ? 1u : 0u) << line;
        if (errors.empty()) {
            // The opcode is part of the comparison, so the mnemonic and operand text must lead
            // back to the very opcode they came from, not to another one with an equal operand.
            EXPECT_EQ(harness.target.queued[0].bytes, bytes) << line;
        }
    }
}

} // namespace
