// The instruction decoder, the walk and the listing, on images held in
// memory and sessions whose variables come from patch text.
#include "driver/process_state.h"
#include "golden_opcodes.h"
#include "patch/decompiler.h"
#include "patch/listing_patch.h"
#include "patch/patch_file.h"
#include "patch_fixture.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace patch;
using patch_testing::Error;
using patch_testing::Harness;

// An image in memory whose offset 0 is CPU address `base`; the address
// rule is the loaded image's: a value above the size is a CPU address.
// The reset address is the test's to give.
class MemoryImage final : public rom::MemoryImageView {
  public:
    // The image starts zero-filled and 00 decodes as brk, so a walk that runs past the bytes a
    // test placed lists brk lines instead of stopping. The default size covers $C00000 to $C0FFFF;
    // tests that need bank C1 pass 0x20000.
    explicit MemoryImage(std::size_t size = 0x10000, std::int32_t mappingBase = 0xC00000)
        : MemoryImageView(std::vector<std::uint8_t>(size, 0x00), LinearMapping(mappingBase)),
          base(mappingBase) {}
    // `bytes` is a reference member, so a member-wise copy would still refer to the buffer of the
    // image it was copied from. Deleting the copy operations rules that out.
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    // Puts `code` at CPU address `address`.
    MemoryImage& at(std::int32_t address, std::vector<std::uint8_t> code) {
        for (std::size_t i = 0; i < code.size(); ++i) {
            // The image offset is the CPU address less `base`: $C08000 with base $C00000 writes
            // offset 0x8000. An address below the base turns into a huge unsigned index, so
            // vector::at throws for it just as it does for one past the end.
            bytes.at(std::size_t(address - base) + i) = code[i];
        }
        // Returning the image lets one statement place several routines, as in
        // image.at(...).at(...).
        return *this;
    }

    // Empty unless a test sets `reset`. A walk that starts at this address begins in emulation
    // mode with 8-bit registers, unless .ASSUME gives the widths.
    std::optional<std::int32_t> resetAddress() override { return reset; }

    // Refers to the view's own buffer, so bytes written here, by at() or directly, are what the
    // decoder reads.
    std::vector<std::uint8_t>& bytes = mutableBytes();
    std::int32_t base;
    std::optional<std::int32_t> reset;
};

// A session whose variables and assumptions come from `variables`, read
// as a patch file.
struct Session {
    // The variable text is run through the patch reader once, before the session is used, and must
    // give no errors. A mistake in a test's own .EQL or .ASSUME line therefore shows up here and
    // not as a puzzling listing later.
    explicit Session(const std::string& variables = "") : harness(variables) {
        EXPECT_TRUE(harness.run().empty());
    }
    PatchSession& operator*() { return *harness.session; }
    // This is the live CPU state and not a copy: tests set widths and the data bank through it
    // before decoding, and decoding rep or sep changes it in turn.
    CpuDescription& cpu() { return harness.session->cpu; }
    Harness harness;
};

// Listing lines as they are printed, with "" for each blank line.
std::vector<std::string> Printed(Decompiler& decompiler) {
    // Joins the columns with single spaces. An instruction without an operand therefore ends in a
    // space, as in "rts ", and a data row, whose byte column is empty, has two spaces before
    // .BYTE. The expected strings in the tests depend on both.
    std::vector<std::string> lines;
    for (const ListingLine& line : decompiler.listing()) {
        // Six hex digits and the terminating zero need seven characters, which holds for 24-bit
        // CPU addresses.
        char address[8];
        std::snprintf(address, sizeof address, "%06X", unsigned(line.address));
        lines.push_back(std::string(address) + " " + line.bytes + " " + line.mnemonic + " " +
                        line.operand);
        if (line.blankAfter) {
            lines.emplace_back();
        }
    }
    return lines;
}

void Append(std::vector<std::uint8_t>& code, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        code.push_back(byte);
    }
}

std::vector<std::string> Walk(Session& session, MemoryImage& image, std::int32_t start,
                              bool followCalls = false) {
    Decompiler decompiler(*session, image);
    decompiler.walk(start, followCalls);
    return Printed(decompiler);
}

// ---------------------------------------------------------------------------
// The decoder

TEST(Decoder, EveryOpcodeHasTheGoldenMnemonicAndLength) {
    const std::vector<GoldenForm> golden = ReadGolden();
    // A fatal check, because the loop below would pass without testing anything if the table came
    // back empty.
    ASSERT_EQ(golden.size(), 256u) << "golden file missing or incomplete";
    // This tool names the jumps bra and brl, gives 42 no name, and takes
    // no operand byte after brk.
    const std::map<int, std::string> renamed = {{0x4C, "bra"}, {0x5C, "bra"}, {0x6C, "bra"},
                                                {0x7C, "bra"}, {0xDC, "brl"}, {0x42, "???"}};
    const std::set<int> noOperandHere = {0x00};
    // Mnemonics whose immediate operand has the accumulator's width. They also have other
    // three-byte forms, so the name alone does not settle the length; the addressing mode is
    // checked as well further down.
    const std::set<std::string> accumulatorImmediates = {"ora", "and", "eor", "adc",
                                                         "bit", "lda", "cmp", "sbc"};
    // The same for the index registers, whose immediates follow the X/Y width and have a mode of
    // their own in the instruction table.
    const std::set<std::string> indexImmediates = {"ldx", "ldy", "cpx", "cpy"};
    Session session;
    MemoryImage image;
    Decoder decoder(*session, image);
    for (const GoldenForm& form : golden) {
        SCOPED_TRACE(form.mnemonic);
        // Three operand bytes follow each opcode, enough for the longest form of four bytes. The
        // address is the same for every opcode, which is why the cache has to be dropped between
        // them.
        image.at(0xC08000, {std::uint8_t(form.opcode), 0x12, 0x34, 0x56});
        const int expectedLength = noOperandHere.count(form.opcode) ? 1 : int(form.bytes.size());
        const std::string expectedName =
            renamed.count(form.opcode) ? renamed.at(form.opcode) : form.mnemonic;

        // Set again for each opcode because decoding can change it: E2 12 is sep #$12, whose bit
        // 10 narrows the index registers and would shorten the immediates of later opcodes.
        session.cpu().widths = 16;
        // The decoder remembers the last address it decoded. Without this call it would answer for
        // the previous opcode, since the address has not changed.
        decoder.forget();
        std::string mnemonic;
        EXPECT_TRUE(decoder.mnemonic(0xC08000, mnemonic));
        EXPECT_EQ(mnemonic, expectedName);
        EXPECT_EQ(decoder.length(0xC08000), expectedLength);

        // With an 8-bit register the immediates sized by it lose a byte.
        const int mode = Instructions65816()[std::size_t(form.opcode)].mode;
        // Three golden bytes are the opcode and a 16-bit operand, the only size that can lose a
        // byte when a register narrows.
        const bool wordImmediate = int(form.bytes.size()) == 3;
        // The mode check separates A9, lda #$3412, from AD, lda $3412: both are three bytes long
        // and named lda, but only the immediate shrinks.
        const bool byAccumulator =
            wordImmediate && accumulatorImmediates.count(form.mnemonic) && mode == modes::Immediate;
        const bool byIndex =
            wordImmediate && indexImmediates.count(form.mnemonic) && mode == modes::ImmediateIndex;
        // The first argument is the accumulator width and the second the index width. Here A9
        // drops from 3 bytes to 2 while A2, ldx, stays at 3.
        session.cpu().widths = RegisterWidths(8, 16);
        decoder.forget();
        EXPECT_EQ(decoder.length(0xC08000), expectedLength - (byAccumulator ? 1 : 0));
        // The reverse case: A2 drops to 2 bytes and A9 stays at 3, so a decoder that used one
        // width for both register groups would fail one of the two checks.
        session.cpu().widths = RegisterWidths(16, 8);
        decoder.forget();
        EXPECT_EQ(decoder.length(0xC08000), expectedLength - (byIndex ? 1 : 0));
    }
}

TEST(Decoder, CachesOneAddressAndTracksModeInDecodingOrder) {
    Session session(".ASSUME MODE:8\n");
    MemoryImage image;
    // Three instructions whose borders depend on the mode: A9 12 with 8-bit A, C2 30, and A9 34 12
    // once rep has widened A.
    image.at(0xC08000, {0xA9, 0x12, 0xC2, 0x30, 0xA9, 0x34, 0x12});
    Decoder decoder(*session, image);

    std::string text;
    // The first question about an address decodes it; the operand asked for next comes from the
    // same cached instruction.
    EXPECT_EQ(decoder.length(0xC08000), 2);
    EXPECT_TRUE(decoder.operand(0xC08000, text));
    EXPECT_EQ(text, "#$12");
    EXPECT_EQ(decoder.length(0xC08002), 2); // rep #$30
    // Merely asking for the length of rep has decoded it and so applied it to the session. Callers
    // therefore have to ask for addresses in the order the code runs.
    EXPECT_EQ(session.cpu().widths, RegisterWidths(16));
    // Asking again for the cached rep applies its rule no second time.
    session.cpu().widths = 8;
    EXPECT_TRUE(decoder.mnemonic(0xC08002, text));
    EXPECT_EQ(text, "rep");
    EXPECT_EQ(session.cpu().widths, RegisterWidths(8));
    // Put back by hand, because the cached rep did not widen the registers again. With 8 bits left
    // here, the lda below would be two bytes long.
    session.cpu().widths = 16;
    EXPECT_EQ(decoder.length(0xC08004), 3);
    EXPECT_TRUE(decoder.operand(0xC08004, text));
    EXPECT_EQ(text, "#$1234");
    // The cache holds the last address decoded, so the rep at $C08002 is no longer in it.
    EXPECT_EQ(decoder.cached().address, 0xC08004);
    EXPECT_EQ(decoder.cached().mnemonic, "lda");
}

TEST(Decoder, CallsOfVariablesWithACountTakeTheirParameters) {
    Session session("print .EQL $C09000 (2)\nplain .EQL $C09400\n");
    // Two banks, $C00000 to $C1FFFF, so that the same jsr $9000 can be decoded in bank C0 and in
    // bank C1.
    MemoryImage image(0x20000);
    image
        .at(0xC08000, {0x22, 0x00, 0x90, 0xC0, 0x01, 0x02})  // jsl print $01,$02
        .at(0xC08010, {0x20, 0x00, 0x90, 0xAA, 0xBB})        // jsr print in its bank
        .at(0xC18000, {0x20, 0x00, 0x90, 0xAA, 0xBB})        // jsr $9000 of bank C1
        .at(0xC08020, {0xFC, 0x00, 0x90, 0xAA})              // jsr [$9000,x]: indirect
        .at(0xC08030, {0x22, 0x00, 0x94, 0xC0, 0x01})        // jsl plain: no count
        .at(0xC08040, {0xAF, 0x00, 0x90, 0xC0, 0x01, 0x02}); // lda print: data, no parameters
    Decoder decoder(*session, image);

    struct Case {
        std::int32_t address;
        int length;
        std::string named;
    };
    // The count is added to the instruction's own length: jsl 4 + 2 = 6, jsr 3 + 2 = 5. A jsr
    // takes the bank of its own address, so from $C08010 it means $C09000, which is print, and
    // from $C18000 it means $C19000, which has no name and no parameters.
    const Case cases[] = {
        {0xC08000, 6, "print $01,$02"}, {0xC08010, 5, "print $AA,$BB"}, {0xC18000, 3, "$9000"},
        {0xC08020, 3, "[$9000,x]"},     {0xC08030, 4, "plain"},         {0xC08040, 4, "print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::string text;
        EXPECT_EQ(decoder.length(c.address), c.length);
        EXPECT_TRUE(decoder.namedOperand(c.address, text));
        EXPECT_EQ(text, c.named);
        // The raw bytes must include the parameters too, or the byte column and the step to the
        // next instruction would disagree.
        EXPECT_EQ(decoder.bytes(c.address).size(), std::size_t(c.length));
    }
}

TEST(Decoder, NamesAddressesInTheirBanksButNeverImmediatesOrBranchTargets) {
    struct Case {
        std::vector<std::uint8_t> code;
        std::uint8_t dbr;
        std::string named;
    };
    // A name is found by the full 24-bit address. An absolute operand gets its bank from DBR, so
    // $2000 is $7E2000, table, with DBR 7E but the unnamed $002000 with DBR 0. The bne case lands
    // exactly on `start` and still shows a number.
    const Case cases[] = {
        {{0xAD, 0x00, 0x20}, 0x7E, "table"},         // lda $2000 with DBR 7E
        {{0xAD, 0x00, 0x20}, 0x00, "$2000"},         // the same in bank 0
        {{0xAD, 0x00, 0x21}, 0x00, "INIDISP"},       // a bank-0 register
        {{0xA5, 0x20}, 0x00, "$20"},                 // direct page in bank 0
        {{0xAF, 0x00, 0x20, 0x7E}, 0x00, "table"},   // long: the bank is written
        {{0xAF, 0x00, 0x21, 0x00}, 0x7E, "INIDISP"}, // long, not moved into DBR
        {{0xA9, 0x00, 0x21}, 0x00, "#$2100"},        // an immediate is a number
        {{0xD0, 0xFE}, 0x00, "$8000"},               // bne to its own address
        {{0x4C, 0x00, 0x80}, 0x7E, "start"},         // a jump stays in its bank
        {{0xBD, 0x00, 0x20}, 0x7E, "(table,x)"},     // punctuation kept
    };
    Session session("table .EQL $7E2000\nINIDISP .EQL $002100\nstart .EQL $C08000\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        MemoryImage image;
        image.at(0xC08000, c.code);
        // With 8-bit A the bytes A9 00 21 would be a two-byte lda #$00, not the word immediate the
        // case expects.
        session.cpu().widths = 16;
        // Set before the operand is decoded, because the lookup completes a 16-bit data address
        // with this bank.
        session.cpu().dbr = c.dbr;
        // A new decoder for each case starts with nothing cached, which matters because the cases
        // share the address $C08000.
        Decoder decoder(*session, image);
        std::string text;
        EXPECT_TRUE(decoder.namedOperand(0xC08000, text));
        EXPECT_EQ(text, c.named);
    }
}

TEST(Decoder, WithoutAnInstructionTableNothingHasALength) {
    Harness harness("", {}, MakeNoneDescription());
    MemoryImage image;
    image.at(0xC08000, {0xA9, 0x12});
    Decoder decoder(*harness.session, image);
    std::string text = "x";
    EXPECT_FALSE(decoder.mnemonic(0xC08000, text));
    EXPECT_EQ(text, "???");
    EXPECT_FALSE(decoder.operand(0xC08000, text));
    EXPECT_EQ(text, "");
    // Zero means that nothing was decoded. A loop that steps by this length must test for it, or
    // it would stay at the same address.
    EXPECT_EQ(decoder.length(0xC08000), 0);
    EXPECT_TRUE(decoder.bytes(0xC08000).empty());
}

// The process-wide decoder: the session it creates and the loaded image.
class SessionDecoderTest : public ::testing::Test {
  protected:
    // The session and the loaded image belong to the process and outlive a test. They are cleared
    // before each test, in case something ran earlier, and again afterwards for whatever runs
    // next.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() { ResetProcessState(); }
    testing_support::Workspace ws;
};

TEST_F(SessionDecoderTest, CreatesTheSessionAndDecodesTheLoadedImage) {
    testing_support::RomBuilder rom(0x10000);
    // The code goes to image offset 0x8000, which the calls to bank C0 make readable as $C08000.
    // The tests below use both forms of the address.
    rom.longCalls(0xF000, 0xC0, 4).set(0x8000, {0xA9, 0x12, 0x00, 0x60}).header(512);
    ASSERT_EQ(Kelvarin_LoadROM(rom.writeTo(ws, "game.smc").c_str()), 1);
    // Loading an image creates no patch session; the first question to the decoder does.
    ASSERT_EQ(CurrentPatchSession(), nullptr);

    std::string text;
    EXPECT_TRUE(GetInstructionOperand(0xC08000, text));
    ASSERT_NE(CurrentPatchSession(), nullptr);
    EXPECT_EQ(text, "#$0012"); // a fresh session starts with 16-bit registers
    EXPECT_TRUE(GetInstructionMnemonic(0xC08000, text));
    EXPECT_EQ(text, "lda");
    EXPECT_EQ(GetInstructionLength(0x8000), 3); // an image offset reads the same bytes
    // $C08003 is where the three-byte lda ends. The byte there is 60, rts, so the operand is empty
    // and the length is 1.
    DecodeInstruction(0xC08003);
    EXPECT_TRUE(GetNamedOperand(0xC08003, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetInstructionLength(0xC08003), 1);
}

TEST_F(SessionDecoderTest, RegisterValuesEndWithTheirSession) {
    testing_support::RomBuilder rom(0x10000);
    rom.longCalls(0xF000, 0xC0, 4).set(0x8000, {0xE2, 0x30, 0xA9, 0x12, 0x00}).header(512);
    ASSERT_EQ(Kelvarin_LoadROM(rom.writeTo(ws, "game.smc").c_str()), 1);
    // Asked first because decoding the sep is what narrows the registers of the session. The lda
    // after it then takes two bytes.
    EXPECT_EQ(GetInstructionLength(0xC08000), 2); // sep #$30: both 8 bits
    // This also leaves $C08002 as the cached address, so asking for the same address after the
    // close would return 2 again if the cache outlived the session.
    EXPECT_EQ(GetInstructionLength(0xC08002), 2);
    Kelvarin_PatchFile_Close();
    // The next session starts from the description's own values, and its
    // decoder does not answer from the last session's cache.
    EXPECT_EQ(GetInstructionLength(0xC08002), 3);
}

TEST_F(SessionDecoderTest, OtherImagesHaveNoInstructions) {
    testing_support::RomBuilder rom(0x8000);
    rom.set(0x150, {0xA9, 0x12});
    ASSERT_EQ(Kelvarin_LoadROM(rom.writeTo(ws, "game.gb").c_str()), 1);
    std::string text;
    // An image of a system without an instruction table loads normally; the questions about its
    // code are what fail, with false and length 0.
    EXPECT_FALSE(GetInstructionMnemonic(0x150, text));
    EXPECT_EQ(GetInstructionLength(0x150), 0);
    // The session is created even so, with a CPU description that has no instructions.
    EXPECT_FALSE(CurrentPatchSession()->cpu.hasInstructions());
}

TEST(Listing, ByteColumnIsPaddedToSixteen) {
    // Two bytes make four hex digits, padded with twelve spaces so that the mnemonics line up.
    EXPECT_EQ(FormatInstructionBytes(std::vector<std::uint8_t>{0xA9, 0x12}), "A912            ");
    // Nine bytes make 18 digits. The column is a minimum width: longer instructions, such as calls
    // with many parameters, are neither cut nor padded.
    EXPECT_EQ(FormatInstructionBytes(std::vector<std::uint8_t>(9, 0xAB)), "ABABABABABABABABAB");
}

// ---------------------------------------------------------------------------
// The walk and the listing

TEST(Walk, RunsCallsAndBranches) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code; // at $C08000
        bool followCalls;
        std::vector<std::string> expected;
    };
    // Branch targets count from the end of the instruction: D0 FD at $C08001 is $C08003 - 3 =
    // $C08000, and F0 03 at $C08000 is $C08002 + 3 = $C08005. A blank line follows a run where the
    // next listed address does not adjoin it, and the last run.
    const Case cases[] = {
        {"rts alone", {0x60}, false, {"C08000 60               rts ", ""}},
        {"jsr then rts",
         {0x20, 0x00, 0x90, 0x60},
         false,
         {"C08000 200090           jsr $9000", "C08003 60               rts ", ""}},
        {"jsr then rts, with calls",
         {0x20, 0x00, 0x90, 0x60},
         true,
         {"C08000 200090           jsr $9000", "C08003 60               rts ", "",
          "C09000 E8               inx ", "C09001 60               rts ", ""}},
        {"a branch back is listed once",
         {0xCA, 0xD0, 0xFD, 0x60},
         false,
         {"C08000 CA               dex ", "C08001 D0FD             bne $8000",
          "C08003 60               rts ", ""}},
        {"a forward branch over unreached bytes",
         {0xF0, 0x03, 0x60, 0xEA, 0xEA, 0x60},
         false,
         {"C08000 F003             beq $8005", "C08002 60               rts ", "",
          "C08005 60               rts ", ""}},
        {"bvc is followed like the other branches",
         {0x50, 0x02, 0x60, 0xEA, 0x60},
         false,
         {"C08000 5002             bvc $8004", "C08002 60               rts ", "",
          "C08004 60               rts ", ""}},
        {"a jump ends the run and is followed",
         {0x4C, 0x00, 0x90, 0xEA},
         false,
         {"C08000 4C0090           bra $9000", "", "C09000 E8               inx ",
          "C09001 60               rts ", ""}},
        {"an indirect jump is not followed",
         {0x6C, 0x00, 0x90, 0xEA},
         false,
         {"C08000 6C0090           bra ($9000)", ""}},
        {"an indirect call is not followed",
         {0xFC, 0x00, 0x90, 0x60},
         true,
         {"C08000 FC0090           jsr [$9000,x]", "C08003 60               rts ", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        MemoryImage image;
        // Every case has inx, rts at $C09000. It appears only where a direct jump or a followed
        // direct call leads there, so the indirect cases fail if their operand is taken for a
        // target.
        image.at(0xC08000, c.code).at(0xC09000, {0xE8, 0x60});
        EXPECT_EQ(Walk(session, image, 0xC08000, c.followCalls), c.expected);
    }
}

// The widths as the walk follows them, shown by the immediates listed.
TEST(Walk, FollowsTheAccumulatorAndIndexWidthsApart) {
    struct Case {
        const char* name;
        const char* variables;
        std::vector<std::uint8_t> code; // at $C08000, ending in rts
        std::vector<std::string> expected;
    };
    // Bit 20 of the sep and rep operand is the accumulator's width and bit 10 the index
    // registers'. A wrong width is easy to see because the immediate takes in the next opcode: A9
    // 12 60 read with 16 bits becomes lda #$6012 and the rts is lost.
    const Case cases[] = {
        {"8-bit A with 16-bit X/Y",
         "",
         {0xC2, 0x30, 0xE2, 0x20, 0xA2, 0x34, 0x12, 0xA9, 0x12, 0x60},
         {"C08000 C230             rep #$30", "C08002 E220             sep #$20",
          "C08004 A23412           ldx #$1234", "C08007 A912             lda #$12",
          "C08009 60               rts ", ""}},
        {"sep #$10 narrows the index registers only",
         "",
         {0xE2, 0x10, 0xA0, 0x12, 0xC9, 0x34, 0x12, 0x60},
         {"C08000 E210             sep #$10", "C08002 A012             ldy #$12",
          "C08004 C93412           cmp #$1234", "C08007 60               rts ", ""}},
        {"sep #$08 sets decimal mode, no width",
         "",
         {0xE2, 0x08, 0xA9, 0x34, 0x12, 0x60},
         {"C08000 E208             sep #$08", "C08002 A93412           lda #$1234",
          "C08005 60               rts ", ""}},
        {"sec, xce: emulation mode",
         "",
         {0x38, 0xFB, 0xA9, 0x12, 0xE0, 0x12, 0x60},
         {"C08000 38               sec ", "C08001 FB               xce ",
          "C08002 A912             lda #$12", "C08004 E012             cpx #$12",
          "C08006 60               rts ", ""}},
        {".ASSUME XY:8 in the variable file",
         ".ASSUME XY:8\n",
         {0xA2, 0x12, 0xA9, 0x34, 0x12, 0x60},
         {"C08000 A212             ldx #$12", "C08002 A93412           lda #$1234",
          "C08005 60               rts ", ""}},
        {".ASSUME A:8 in the variable file",
         ".ASSUME A:8\n",
         {0xA9, 0x12, 0xA2, 0x34, 0x12, 0x60},
         {"C08000 A912             lda #$12", "C08002 A23412           ldx #$1234",
          "C08005 60               rts ", ""}},
        {"cop and 42 take their signature byte",
         "",
         {0x02, 0x12, 0x42, 0x34, 0x00, 0x60},
         {"C08000 0212             cop $12", "C08002 4234             ??? $34",
          "C08004 00               brk ", "C08005 60               rts ", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.variables);
        MemoryImage image;
        image.at(0xC08000, c.code);
        EXPECT_EQ(Walk(session, image, 0xC08000), c.expected);
    }
}

TEST(Walk, LongJumpsAndCallsKeepTheirBank) {
    Session session;
    // The default size ends with bank C0; the targets here lie in bank C1.
    MemoryImage image(0x20000);
    image.at(0xC08000, {0x22, 0x00, 0x90, 0xC1, 0x5C, 0x00, 0xA0, 0xC1})
        .at(0xC19000, {0x6B})  // rtl
        .at(0xC1A000, {0x40}); // rti
    // The long call and the long jump show six-digit targets because their operand holds the bank.
    // rtl and rti end a run just as rts does.
    EXPECT_EQ(Walk(session, image, 0xC08000, true),
              (std::vector<std::string>{
                  "C08000 220090C1         jsl $C19000", "C08004 5C00A0C1         bra $C1A000", "",
                  "C19000 6B               rtl ", "", "C1A000 40               rti ", ""}));
}

TEST(Walk, AnImageOffsetStartsTheSameWalkAndTheImageEndEndsARun) {
    Session session;
    // The image covers only $C00000 to $C000FF, so the two nops are its last bytes and the run has
    // to end without a return instruction.
    MemoryImage image(0x100);
    image.at(0xC000FE, {0xEA, 0xEA});
    const std::vector<std::string> expected = {"C000FE EA               nop ",
                                               "C000FF EA               nop ", ""};
    // 0xFE is below the image size and is taken as an offset, $C000FE as a CPU address. Both list
    // the same lines with CPU addresses.
    EXPECT_EQ(Walk(session, image, 0xFE), expected);
    EXPECT_EQ(Walk(session, image, 0xC000FE), expected);
    // A start that no byte of the image answers to, past its end or in another bank, gives an
    // empty listing.
    EXPECT_TRUE(Walk(session, image, 0xC10000).empty());
    EXPECT_TRUE(Walk(session, image, 0x7E0000).empty());
}

TEST(Walk, ThePendingQueueGrowsPastFiveHundredAndTwelve) {
    // 600 long calls in one run, each to its own rts: all 600 are pending
    // before the first is walked.
    constexpr int kCalls = 600;
    Session session;
    MemoryImage image(0x20000);
    std::vector<std::uint8_t> code;
    for (int i = 0; i < kCalls; ++i) {
        // The routines lie two bytes apart, so 600 of them take 1200 bytes of bank C1 and no two
        // share an address.
        const std::int32_t target = 0xC10000 + 2 * i;
        // The operand is stored low byte first. For i = 200 the target is $C10190 and the call is
        // 22 90 01 C1.
        Append(code, {0x22, std::uint8_t(target), std::uint8_t(target >> 8), 0xC1});
        image.at(target, {0x60});
    }
    // The calls fill 600 * 4 = 2400 bytes, so this rts is at $C00960 and ends the calling run well
    // below bank C1.
    code.push_back(0x60);
    image.at(0xC00000, code);

    Decompiler decompiler(*session, image);
    decompiler.walk(0xC00000, true);
    int routines = 0;
    for (const ListingLine& line : decompiler.listing()) {
        // The calling run lies below $C10000, so only the called routines are counted.
        if (line.address >= 0xC10000) {
            EXPECT_EQ(line.mnemonic, "rts");
            ++routines;
        }
    }
    EXPECT_EQ(routines, kCalls);
}

TEST(Walk, ParametersAfterACallAreSkippedAndListedWithIt) {
    Session session("print .EQL $C09000 (2)\n");
    MemoryImage image;
    // Without the count the walk would go on at $C08004 and take the parameters 01 02 for an ora
    // instruction.
    image.at(0xC08000, {0x22, 0x00, 0x90, 0xC0, 0x01, 0x02, 0x60});
    EXPECT_EQ(Walk(session, image, 0xC08000),
              (std::vector<std::string>{"C08000 220090C00102     jsl print $01,$02",
                                        "C08006 60               rts ", ""}));
}

TEST(Walk, EachInstructionIsListedWithTheModeItWasReachedWith) {
    // lda #$12 with 8-bit registers, then rep #$30 and a 16-bit lda: the
    // first lda stays two bytes long although MODE is 16 at the end.
    Session session(".ASSUME MODE:8\n");
    MemoryImage image;
    image.at(0xC08000, {0xA9, 0x12, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0x60});
    // If the listing decoded the first lda afresh with the final 16-bit mode, it would show A9 12
    // C2 as lda #$C212 and lose its place in the code.
    EXPECT_EQ(Walk(session, image, 0xC08000),
              (std::vector<std::string>{
                  "C08000 A912             lda #$12", "C08002 C230             rep #$30",
                  "C08004 A93412           lda #$1234", "C08007 60               rts ", ""}));
}

TEST(Walk, DataIsMarkedWhereReachedLoadsReadButNeverInsideCode) {
    Session session;
    MemoryImage image;
    // lda $C0A000 (16 bits: two bytes), lda $C0A002, lda $C0A004, lda
    // $C0A006, lda $C0A008: ten data bytes; lda $C08000 reads code; lda
    // $000010 is a small number, not this image's address.
    std::vector<std::uint8_t> code;
    for (int i = 0; i < 5; ++i) {
        // The addresses read are $C0A000, $C0A002 and so on to $C0A008. At 16 bits each load
        // covers two bytes, so the five make one unbroken block of ten.
        Append(code, {0xAF, std::uint8_t(2 * i), 0xA0, 0xC0});
    }
    Append(code, {0xAF, 0x00, 0x80, 0xC0, 0xAF, 0x10, 0x00, 0x00, 0x60});
    image.at(0xC08000, code);
    for (int i = 0; i < 10; ++i) {
        image.at(0xC0A000 + i, {std::uint8_t(0xD0 + i)});
    }
    Decompiler decompiler(*session, image);
    decompiler.walk(0xC08000, false);
    // mapAt takes image offsets. The load of $000010 must not be mistaken for offset 0x10, whose
    // CPU address is $C00010.
    EXPECT_EQ(decompiler.mapAt(0x10), kUnreached);
    // Offset 0x8001 is the second byte of the first instruction. It is not marked as code, and the
    // 16-bit load of $C08000, which also covers this byte, must not mark it as data.
    EXPECT_EQ(decompiler.mapAt(0x8001), kUnreached);
    const std::vector<std::string> lines = Printed(decompiler);
    // The iterator arithmetic below needs at least three lines, so a shorter listing has to stop
    // the test here.
    ASSERT_GE(lines.size(), 3u);
    // Data is listed eight bytes to a row, so ten bytes give a full row at $C0A000 and a row of
    // two at $C0A008.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"C0A000  .BYTE $D0,$D1,$D2,$D3,$D4,$D5,$D6,$D7",
                                        "C0A008  .BYTE $D8,$D9", ""}));
    EXPECT_EQ(lines[0], "C08000 AF00A0C0         lda $C0A000");
}

TEST(Walk, ShortLoadsMarkDataInTheDataBank) {
    // With DBR C0 and 8-bit registers, ldx $A000 reads one byte of this
    // image; with DBR 0 the same load reads bank 0 and marks nothing.
    const std::vector<std::string> code = {"C08000 AE00A0           ldx $A000",
                                           "C08003 60               rts ", ""};
    std::vector<std::string> withData = code;
    withData.insert(withData.end(), {"C0A000  .BYTE $77", ""});
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {".ASSUME DBR:$C0\n.ASSUME MODE:8\n", withData},
        {".ASSUME MODE:8\n", code},
    };
    for (const auto& [assume, expected] : cases) {
        SCOPED_TRACE(assume);
        Session session(assume);
        MemoryImage image;
        // The byte 88 after 77 shows the width of the load: ldx with 8-bit index registers reads
        // one byte, so 88 must stay out of the listing.
        image.at(0xC08000, {0xAE, 0x00, 0xA0, 0x60}).at(0xC0A000, {0x77, 0x88});
        EXPECT_EQ(Walk(session, image, 0xC08000), expected);
    }
}

// ---------------------------------------------------------------------------
// Widths along the flow of the code

TEST(Flow, WidthsFollowEveryPath) {
    struct Case {
        const char* name;
        const char* variables;
        std::vector<std::uint8_t> code; // at $C08000
        bool followCalls;
        std::optional<std::int32_t> reset;
        std::vector<std::string> expected;
    };
    // In the first case beq at $C08002 goes to $C08004 + 6 = $C0800A with 8-bit A. The rep on the
    // other path comes earlier in the listing but must not affect that target. No blank line
    // separates the rts at $C08009 from $C0800A, because the addresses adjoin.
    const Case cases[] = {
        {"a branch target keeps the widths of its branch",
         "",
         {0xE2, 0x20, 0xF0, 0x06, 0xC2, 0x20, 0xA9, 0x34, 0x12, 0x60, 0xA9, 0x12, 0x60},
         false,
         std::nullopt,
         {"C08000 E220             sep #$20", "C08002 F006             beq $800A",
          "C08004 C220             rep #$20", "C08006 A93412           lda #$1234",
          "C08009 60               rts ", "C0800A A912             lda #$12",
          "C0800C 60               rts ", ""}},
        {"the code after a call goes on with the widths the routine returns with",
         "",
         {0x20, 0x00, 0x90, 0xA9, 0x12, 0xA2, 0x34, 0x12, 0x60},
         true,
         std::nullopt,
         {"C08000 200090           jsr $9000", "C08003 A912             lda #$12",
          "C08005 A23412           ldx #$1234", "C08008 60               rts ", "",
          "C09000 E220             sep #$20", "C09002 60               rts ", ""}},
        {"a routine that keeps the widths returns each caller's",
         "",
         {0x20, 0x10, 0x80, 0xE2, 0x20, 0x20, 0x10, 0x80, 0xA9, 0x12, 0x60, 0, 0, 0, 0, 0, 0xEA,
          0x60},
         true,
         std::nullopt,
         {"C08000 201080           jsr $8010", "C08003 E220             sep #$20",
          "C08005 201080           jsr $8010", "C08008 A912             lda #$12",
          "C0800A 60               rts ", "", "C08010 EA               nop ",
          "C08011 60               rts ", ""}},
        {"plp restores what php saved",
         "",
         {0x08, 0xE2, 0x30, 0xA2, 0x12, 0x28, 0xA2, 0x34, 0x12, 0x60},
         false,
         std::nullopt,
         {"C08000 08               php ", "C08001 E230             sep #$30",
          "C08003 A212             ldx #$12", "C08005 28               plp ",
          "C08006 A23412           ldx #$1234", "C08009 60               rts ", ""}},
        {"the reset code runs in emulation mode until clc and xce",
         "",
         {0xC2, 0x30, 0xA9, 0x12, 0x18, 0xFB, 0xA9, 0x34, 0xC2, 0x20, 0xA9, 0x56, 0x34, 0x60},
         false,
         0xC08000,
         {"C08000 C230             rep #$30", "C08002 A912             lda #$12",
          "C08004 18               clc ", "C08005 FB               xce ",
          "C08006 A934             lda #$34", "C08008 C220             rep #$20",
          "C0800A A95634           lda #$3456", "C0800D 60               rts ", ""}},
        {".ASSUME overrides the reset widths",
         ".ASSUME MODE:16\n",
         {0xA9, 0x34, 0x12, 0x60},
         false,
         0xC08000,
         {"C08000 A93412           lda #$1234", "C08003 60               rts ", ""}},
        {"sec and xce return to emulation mode, where rep changes nothing",
         "",
         {0x38, 0xFB, 0xC2, 0x30, 0xA9, 0x12, 0x60},
         false,
         std::nullopt,
         {"C08000 38               sec ", "C08001 FB               xce ",
          "C08002 C230             rep #$30", "C08004 A912             lda #$12",
          "C08006 60               rts ", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.variables);
        MemoryImage image;
        // Given before the walk, which compares its start with it: the same bytes at $C08000 begin
        // with 8-bit registers in the reset cases and with 16-bit registers in the others.
        image.reset = c.reset;
        // sep #$20, rts at $C09000 is the routine of the second case. It returns with 8-bit A,
        // which the lda after the call must then use.
        image.at(0xC08000, c.code).at(0xC09000, {0xE2, 0x20, 0x60});
        EXPECT_EQ(Walk(session, image, 0xC08000, c.followCalls), c.expected);
    }
}

// A target reached with two different widths is listed once, with the
// widths it was first reached with, and marked.
TEST(Flow, ATargetReachedWithOtherWidthsIsMarkedOnce) {
    Session session;
    MemoryImage image;
    // beq to $8008 with 16-bit A; sep #$20, then the same place reached
    // with 8-bit A by a second branch and by falling through, first.
    image.at(0xC08000, {0xF0, 0x06, 0xE2, 0x20, 0xF0, 0x02, 0xEA, 0xEA, 0xA9, 0x34, 0x12, 0x60});
    Decompiler decompiler(*session, image);
    decompiler.walk(0xC08000, false);
    int marked = 0;
    for (const ListingLine& line : decompiler.listing()) {
        // The first branch brings 16-bit A to $C08002 + 6 = $C08008 and the second, after the sep,
        // brings 8-bit A to $C08006 + 2, the same place.
        if (line.alsoReachedWith) {
            ++marked;
            EXPECT_EQ(line.address, 0xC08008);
            // The mark holds the widths that were not used for the listing. The line itself was
            // reached first by falling through with 8-bit A.
            EXPECT_EQ(*line.alsoReachedWith, RegisterWidths(16));
        }
    }
    EXPECT_EQ(marked, 1);
}

// Random programs whose widths are known along every path: width changes,
// branches over code that saves and restores the widths, calls of
// routines that change them, and a reset start in emulation mode. Every
// instruction is reached and listed with its true length.
TEST(Flow, GeneratedProgramsAreListedWithTheirTrueWidths) {
    // A fixed seed gives the same forty programs on each run, so a failing program number can be
    // repeated.
    std::mt19937 random(33);
    for (int program = 0; program < 40; ++program) {
        SCOPED_TRACE(program);
        MemoryImage image(0x10000);
        std::map<std::int32_t, int> lengths; // CPU address -> true length
        std::vector<std::uint8_t> main;
        // Routines get slots of 0x40 bytes from here on. Thirty steps use at most 0x780 bytes,
        // which stays inside the image and clear of the main code at $C08000.
        std::int32_t routine = 0xC0C000;
        const bool reset = program % 2 == 0;
        // The widths the test expects at the end of the main code so far. Emulation mode, in which
        // the reset programs start, has both at 8 bits.
        int m = reset ? 8 : 16;
        int x = reset ? 8 : 16;
        auto emit = [&](std::vector<std::uint8_t>& code, std::int32_t base,
                        std::vector<std::uint8_t> bytes) {
            // Recorded before the insertion, while code.size() is still the offset of the new
            // instruction. Each call must therefore pass exactly one instruction.
            lengths[base + std::int32_t(code.size())] = int(bytes.size());
            code.insert(code.end(), bytes.begin(), bytes.end());
        };
        auto immediates = [&](std::vector<std::uint8_t>& code, std::int32_t base, int a,
                              int index) {
            // The operand sizes come from the widths the test has tracked. If the walk holds a
            // different width, the borders of the following instructions shift and the final
            // comparison fails.
            emit(code, base,
                 a == 8 ? std::vector<std::uint8_t>{0xA9, 0x11}
                        : std::vector<std::uint8_t>{0xA9, 0x11, 0x22});
            emit(code, base,
                 index == 8 ? std::vector<std::uint8_t>{0xA2, 0x33}
                            : std::vector<std::uint8_t>{0xA2, 0x33, 0x44});
        };
        auto change = [&](std::vector<std::uint8_t>& code, std::int32_t base, int& a, int& index) {
            // The shift gives 10, 20 or 40 and the mask turns 40 into 0, which the next line
            // replaces with 30. So the index width, the accumulator width or both change.
            const std::uint8_t bits = std::uint8_t(0x10 << (random() % 3)) & 0x30;
            const std::uint8_t flags = bits == 0 ? 0x30 : bits;
            const bool set = random() % 2 == 0;
            emit(code, base, {std::uint8_t(set ? 0xE2 : 0xC2), flags});
            // sep sets the bits and narrows to 8, rep clears them and widens to 16. The widths are
            // references, so the caller's expectation follows the emitted instruction.
            if (flags & 0x20) {
                a = set ? 8 : 16;
            }
            if (flags & 0x10) {
                index = set ? 8 : 16;
            }
        };
        if (reset) {
            image.reset = 0xC08000;
            immediates(main, 0xC08000, 8, 8);
            // clc and xce leave emulation mode, where rep has no effect and the tracked widths
            // would soon be wrong. The switch itself keeps the registers at 8 bits, so m and x are
            // not touched.
            emit(main, 0xC08000, {0x18});
            emit(main, 0xC08000, {0xFB});
        }
        for (int step = 0; step < 30; ++step) {
            switch (random() % 4) {
            case 0:
                change(main, 0xC08000, m, x);
                break;
            case 1: {
                // beq over code that saves the widths, changes them and
                // restores them: both paths meet with the same widths.
                std::vector<std::uint8_t> body;
                // The beq is emitted after the body because it needs the body's size. The 2
                // reserves its place, so that the body's instructions are recorded at their final
                // addresses.
                const std::int32_t bodyBase = 0xC08000 + std::int32_t(main.size()) + 2;
                // The body works on copies: plp brings back the widths saved by php, so m and x
                // still hold where the two paths meet.
                int bm = m;
                int bx = x;
                emit(body, bodyBase, {0x08});
                change(body, bodyBase, bm, bx);
                immediates(body, bodyBase, bm, bx);
                emit(body, bodyBase, {0x28});
                // The distance is the size of the body, at most 10 bytes, so the branch lands on
                // the first byte after the plp and stays within the forward range of 127.
                emit(main, 0xC08000, {0xF0, std::uint8_t(body.size())});
                // Inserted directly and not through emit, which would record the whole body as a
                // single instruction.
                main.insert(main.end(), body.begin(), body.end());
                break;
            }
            case 2: {
                // A routine of its own that changes the widths.
                std::vector<std::uint8_t> code;
                int rm = m;
                int rx = x;
                // These immediates are read with the caller's widths, so they test that a call
                // passes its widths on to the routine.
                immediates(code, routine, rm, rx);
                change(code, routine, rm, rx);
                emit(code, routine, {0x60});
                image.at(routine, code);
                emit(main, 0xC08000,
                     {0x20, std::uint8_t(routine & 0xFF), std::uint8_t((routine >> 8) & 0xFF)});
                // A routine is at most 6 + 2 + 1 = 9 bytes long, so the next slot cannot overlap
                // it. A new slot for each call also means that no routine is entered with two
                // different widths.
                routine += 0x40;
                // The code after the call continues with the widths the routine returns with.
                m = rm;
                x = rx;
                break;
            }
            default:
                immediates(main, 0xC08000, m, x);
                break;
            }
        }
        emit(main, 0xC08000, {0x60});
        image.at(0xC08000, main);

        // No .ASSUME here: it would override the 8-bit widths the reset programs start with.
        Session session;
        Decompiler decompiler(*session, image);
        // Calls have to be followed, both to list the routines and to learn the widths they return
        // with.
        decompiler.walk(0xC08000, true);
        std::map<std::int32_t, int> listed;
        for (const ListingLine& line : decompiler.listing()) {
            // The paths are built to meet with equal widths, so a mark means that the walk lost
            // track on one of them.
            EXPECT_FALSE(line.alsoReachedWith) << std::hex << line.address;
            // Two hex digits stand for a byte and the first space starts the padding: "A911" and
            // twelve spaces give 4 / 2 = 2. A column filled to 16 characters has no space, so its
            // whole size counts.
            listed[line.address] =
                int(line.bytes.find(' ') == std::string::npos ? line.bytes.size() / 2
                                                              : line.bytes.find(' ') / 2);
        }
        // Comparing the maps catches an instruction that was missed, one that was invented and one
        // with the wrong length.
        EXPECT_EQ(listed, lengths);
    }
}

// ---------------------------------------------------------------------------
// Listings written as patch files

// Assembles `text` as a patch file and writes its bytes into an image of
// `size` zero bytes at CPU base $C00000.
std::vector<std::uint8_t> Assemble(const std::string& text, std::size_t size,
                                   std::vector<Error>& errors) {
    Harness harness(text);
    // Set before the run, so that the assembler works with the size of the image the bytes are
    // meant for.
    harness.target.imageSize = std::int64_t(size);
    errors = harness.run();
    std::vector<std::uint8_t> image(size, 0);
    for (const auto& patch : harness.target.queued) {
        for (std::size_t i = 0; i < patch.bytes.size(); ++i) {
            // The queued addresses are used as image offsets, without subtracting the CPU base. A
            // patch outside the image makes at() throw and does not go unnoticed.
            image.at(std::size_t(patch.address) + i) = patch.bytes[i];
        }
    }
    return image;
}

// Random code and data, listed from several places with and without
// calls, written as a patch file and assembled: the listed bytes come
// back exactly, and nothing else is written.
TEST(PatchListing, RandomCodeAssemblesBackToTheSameBytes) {
    std::mt19937 random(1633);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        MemoryImage image(0x4000);
        for (std::uint8_t& byte : image.bytes) {
            byte = std::uint8_t(random());
        }
        // Loads that mark data, then code from random bytes.
        image.at(0xC00000, {0xAF, 0x00, 0x30, 0xC0, 0xAE, 0x10, 0x30, 0xC0, 0x80, 0x10});
        // Every third round starts with 8-bit registers, and every second round follows calls, so
        // the rounds cover the combinations of both.
        Session session(round % 3 == 0 ? ".ASSUME MODE:8\n" : "");
        Decompiler decompiler(*session, image);
        // The start is any of the first 256 offsets and may fall in the middle of a planted
        // instruction; the round trip has to hold for whatever is listed.
        decompiler.walk(0xC00000 + std::int32_t(random() % 0x100), round % 2 == 0);
        const std::vector<ListingLine> lines = decompiler.listing();
        const std::string text = WritePatchListing(lines, image, Instructions65816());
        std::vector<Error> errors;
        const std::vector<std::uint8_t> assembled = Assemble(text, image.bytes.size(), errors);
        // errors[0] is read only when there is an error, since the message expression must not
        // index an empty vector.
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? Error{} : errors[0]) << "\n" << text;
        std::vector<bool> listed(image.bytes.size(), false);
        for (const ListingLine& line : lines) {
            // The bound on the offset is needed because an instruction that begins near the end of
            // the image can have a length that reaches past it.
            for (std::int32_t k = 0; k < line.length && line.offset + k < image.size(); ++k) {
                listed[std::size_t(line.offset + k)] = true;
            }
        }
        for (std::size_t o = 0; o < image.bytes.size(); ++o) {
            // Assemble starts from zeros, so one comparison checks both that listed bytes come
            // back and that unlisted offsets keep their zero.
            ASSERT_EQ(assembled[o], listed[o] ? image.bytes[o] : 0)
                << "offset " << std::hex << o << "\n"
                << text;
        }
    }
}

// What the listing shows and the patch text says: jumps in their
// standard spellings, labels for branches in the block, .ASSUME where the
// widths differ (the assembler follows sep and rep itself), raw operands
// for bvc and per, data and call parameters as .BYTE, forms the
// assembler would shorten as .BYTE.
TEST(PatchListing, WritesTheLanguagesOwnStatements) {
    Session session("print .EQL $C09000 (1)\n");
    MemoryImage image;
    image
        .at(0xC08000, {0xE2, 0x20, 0xA9, 0x12, 0xD0, 0xFC, 0x50, 0x00, 0x22, 0x00, 0x90,
                       0xC0, 0x07, 0xAD, 0x10, 0x00, 0x62, 0x00, 0x00, 0x4C, 0x00, 0x90})
        .at(0xC09000, {0xC2, 0x20, 0xA9, 0x34, 0x12, 0x6C, 0x00, 0x10});
    Decompiler decompiler(*session, image);
    // Calls are not followed, so the block at $C09000 is listed because of the jump at $C08013 and
    // not because of the jsl.
    decompiler.walk(0xC08000, false);
    const std::vector<ListingLine> lines = decompiler.listing();
    // bne at $C08004 goes to $C08006 - 4 = $C08002, which gets the label. lda $0010 is given as
    // bytes because the assembler would choose the two-byte direct-page form. The second block
    // needs no .ASSUME: the assembler still has 8-bit A from the sep, just as the jump brought it
    // there.
    EXPECT_EQ(WritePatchListing(lines, image, Instructions65816()),
              "; The listing as a patch file: p assembles it back to the same bytes.\n"
              "\n.ADDRESS $C08000\n"
              "        sep #$20\n"
              "L_C08002:\n"
              "        lda #$12\n"
              "        bne L_C08002\n"
              "        bvc $00 ; $8008\n"
              "        jsl $C09000 ; print $07\n"
              "        .BYTE $07\n"
              "        .BYTE $AD,$10,$00 ; lda $0010\n"
              "        per $0000 ; $8013\n"
              "        jmp $9000 ; print\n"
              "\n.ADDRESS $C09000\n"
              "        rep #$20\n"
              "        lda #$1234\n"
              "        jmp ($1000)\n");
}

} // namespace
