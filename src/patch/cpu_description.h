// The table-driven description of a CPU that the patch assembler and the
// decompiler share: mnemonics, addressing modes with their operand sizes
// and text forms, the opcode table, the register-tracking rules, and the
// register values that decide immediate widths (the accumulator width,
// flag M, and the index width, flag X) and the bank of short addresses
// (DBR).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patch {

// One opcode of an instruction table.
struct Instruction {
    std::uint8_t mnemonic = 0; // number in the mnemonic list
    std::uint8_t mode = 0;     // mode number of the mode table
};

using InstructionTable = std::array<Instruction, 256>;

// A rule that updates the register widths or DBR after a decoded
// instruction.
struct TrackingRule {
    std::uint8_t opcode;
    const char* pattern;
    const char* action;
};

// The widths in bits (8 or 16) of the accumulator (flag M) and of the
// index registers (flag X). A single number sets both, as MODE does.
struct RegisterWidths {
    std::uint8_t accumulator = 16;
    std::uint8_t index = 16;

    constexpr RegisterWidths() = default;
    // Not explicit: a single width is both, as MODE is.
    constexpr RegisterWidths(int both)
        : accumulator(std::uint8_t(both)), index(std::uint8_t(both)) {}
    constexpr RegisterWidths(int accumulatorWidth, int indexWidth)
        : accumulator(std::uint8_t(accumulatorWidth)), index(std::uint8_t(indexWidth)) {}
    bool operator==(const RegisterWidths&) const = default;
};

// Operand sizes of the mode table that follow a register width.
inline constexpr int kAccumulatorSized = -1; // the accumulator width / 8
inline constexpr int kIndexSized = -2;       // the index width / 8

// A row of the mode table. `size` and `digits` of kAccumulatorSized or
// kIndexSized follow that register's width.
struct AddressingMode {
    std::uint8_t mode;
    int kind; // 0 no number, 1 number, 2 relative branch target
    int size;
    int digits;
    const char* format; // X stands for the number
};

struct CpuDescription {
    std::string name;
    const InstructionTable* instructions = nullptr; // none for "none"
    std::span<const TrackingRule> rules;
    RegisterWidths widths{8}; // widths of register-sized immediates
    std::uint8_t dbr = 0;     // DBR: bank of short data addresses
    // Addresses are 16 bits wide (the 6502): an absolute operand is the
    // whole address, whatever DBR holds.
    bool shortAddresses = false;

    [[nodiscard]] bool hasInstructions() const { return instructions != nullptr; }
};

// Mode numbers used by name in the assembler and the tests.
namespace modes {
inline constexpr std::uint8_t Implied = 0x00;
inline constexpr std::uint8_t Absolute = 0x01;
inline constexpr std::uint8_t Immediate = 0x03; // width from the accumulator
inline constexpr std::uint8_t Long = 0x04;
inline constexpr std::uint8_t Direct = 0x05;
inline constexpr std::uint8_t BlockMove = 0x0E;
inline constexpr std::uint8_t Relative = 0x10;
inline constexpr std::uint8_t RelativeLong = 0x11;
inline constexpr std::uint8_t Immediate8 = 0x17;
inline constexpr std::uint8_t Immediate16 = 0x18;
inline constexpr std::uint8_t Accumulator = 0x19;
inline constexpr std::uint8_t ImmediateIndex = 0x1A; // width from the index registers
inline constexpr std::uint8_t Signature = 0x1B;      // cop's and 42's signature byte
} // namespace modes

// Highest mnemonic number (xce).
inline constexpr int kMnemonicCount = 113;

// A fresh 65816 description (both widths 16, DBR 0) and a fresh "none"
// one (widths 8, DBR 0, no instructions). Each patch session starts from a
// copy of one of them, so register values never outlive a session.
CpuDescription Make65816Description();
CpuDescription MakeNoneDescription();

// The 65816 opcode table.
const InstructionTable& Instructions65816();
// The 6502's official opcodes (NES code), and a description of that CPU:
// 8-bit registers, no tracking rules, 16-bit addresses. The decompiler
// lists NES images with it.
const InstructionTable& Instructions6502();
CpuDescription Make6502Description();

// Mnemonic number of `name` (exact, case-sensitive), 0 when unknown.
int FindMnemonic(std::string_view name);
// Mnemonic text of 1..113, "???" for any other number.
const char* MnemonicName(int number);
// The mode table row of `mode`, or null.
const AddressingMode* FindMode(int mode);
// The operand size of `mode` under `widths`, 0 for unknown modes.
int OperandSize(int mode, RegisterWidths widths);
// The hexadecimal digits an operand of `mode` shows under `widths`.
int OperandDigits(const AddressingMode& row, RegisterWidths widths);
// The kind of `mode`, 0 for unknown modes.
int ModeKind(int mode);
// All rows in search order.
std::span<const AddressingMode> ModeTable();

// What the tracking rules may change.
enum class TrackedRegisters { All, WidthsOnly };
// Which rules apply: every rule whose pattern the bytes hold (the
// decompiler reads ahead), or only those whose pattern ends exactly with
// the bytes (the assembler, once the instructions after an opcode are
// complete).
enum class RuleLength { Any, Exact };

// Updates the widths and DBR of `cpu` after decoding the instruction whose
// first bytes (opcode first) are `bytes`; bytes beyond the span read as 0.
// With WidthsOnly, rules that set DBR are passed over.
void ApplyTrackingRules(CpuDescription& cpu, std::span<const std::uint8_t> bytes,
                        TrackedRegisters which = TrackedRegisters::All,
                        RuleLength length = RuleLength::Any);
// Value of a rule action expression such as "(X&$20)?8:KEEP"; KEEP is
// `keep`, the value the register has.
std::uint32_t EvaluateRule(std::string_view text, std::uint32_t x, std::uint32_t y,
                           std::uint32_t keep = 0);

// True for the mnemonics whose operand is a branch target (bcc, bcs,
// beq, bmi, bne, bpl, bra, brl).
bool IsBranchMnemonic(int mnemonic);

} // namespace patch
