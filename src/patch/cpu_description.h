// The table-driven description of a CPU that the patch assembler and the
// decompiler share: mnemonics, addressing modes with their operand sizes
// and text forms, the opcode table, the register-tracking rules, and the
// two register values (MODE, DBR) that decide immediate widths and the
// bank of short addresses.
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

// A rule that updates MODE or DBR after a decoded instruction.
struct TrackingRule {
    std::uint8_t opcode;
    const char* pattern;
    const char* action;
};

// A row of the mode table. `size` and `digits` of -1 follow MODE.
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
    std::uint8_t mode = 8; // MODE: width in bits of register-sized immediates
    std::uint8_t dbr = 0;  // DBR: bank of short data addresses

    [[nodiscard]] bool hasInstructions() const { return instructions != nullptr; }
};

// Mode numbers used by name in the assembler and the tests.
namespace modes {
inline constexpr std::uint8_t Implied = 0x00;
inline constexpr std::uint8_t Absolute = 0x01;
inline constexpr std::uint8_t Immediate = 0x03;
inline constexpr std::uint8_t Long = 0x04;
inline constexpr std::uint8_t Direct = 0x05;
inline constexpr std::uint8_t BlockMove = 0x0E;
inline constexpr std::uint8_t Relative = 0x10;
inline constexpr std::uint8_t RelativeLong = 0x11;
inline constexpr std::uint8_t Immediate8 = 0x17;
inline constexpr std::uint8_t Immediate16 = 0x18;
inline constexpr std::uint8_t Accumulator = 0x19;
} // namespace modes

// Highest mnemonic number (xce).
inline constexpr int kMnemonicCount = 113;

// A fresh 65816 description (MODE 16, DBR 0) and a fresh "none" one
// (MODE 8, DBR 0, no instructions). Tests build their own; the run uses
// the process-wide pair below.
CpuDescription Make65816Description();
CpuDescription MakeNoneDescription();

// The process-wide descriptions; their MODE and DBR keep their values for
// the whole run.
CpuDescription& The65816Description();
CpuDescription& TheNoneDescription();

// The 65816 opcode table.
const InstructionTable& Instructions65816();

// Mnemonic number of `name` (exact, case-sensitive), 0 when unknown.
int FindMnemonic(std::string_view name);
// Mnemonic text of 1..113, "???" for any other number.
const char* MnemonicName(int number);
// The mode table row of `mode`, or null.
const AddressingMode* FindMode(int mode);
// The operand size of `mode` under `cpuMode` (MODE), 0 for unknown modes.
int OperandSize(int mode, int cpuMode);
// The kind of `mode`, 0 for unknown modes.
int ModeKind(int mode);
// All rows in search order.
std::span<const AddressingMode> ModeTable();

// Updates MODE and DBR of `cpu` after decoding the instruction whose first
// bytes (opcode first) are `bytes`; bytes beyond the span read as 0.
void ApplyTrackingRules(CpuDescription& cpu, std::span<const std::uint8_t> bytes);
// Value of a rule action expression such as "(X&$30)?8:16".
std::uint32_t EvaluateRule(std::string_view text, std::uint32_t x, std::uint32_t y);

// True for the mnemonics whose operand is a branch target (bcc, bcs,
// beq, bmi, bne, bpl, bra, brl).
bool IsBranchMnemonic(int mnemonic);

} // namespace patch
