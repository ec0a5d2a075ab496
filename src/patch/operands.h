// Numbers and operands of patch-file statements: reading numbers,
// rewriting an instruction operand into its normalised text, matching it
// against an addressing mode, and formatting an operand from bytes.
#pragma once

#include "messages/message_ids.h"
#include "patch/cpu_description.h"
#include "patch/name_tree.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace patch {

// Reads a number of a directive or definition: $hex, hex with a trailing
// h, 0x hex or decimal; the empty text is 0. Digits beyond 32 bits shift
// out. nullopt on any character outside that syntax.
[[nodiscard]] std::optional<std::uint32_t> ReadNumber(std::string_view text);

// What normalising an instruction operand gave.
struct NormalisedOperand {
    enum class Kind {
        Text,          // `text` is the normalised operand
        BranchAddress, // a branch to `target`
        BranchLabel,   // a branch to the label `text`
        Error,         // `error`, `data0`, `data1` describe the failure
    };
    Kind kind = Kind::Text;
    std::string text;
    std::uint32_t target = 0;
    MessageId error = KVERR_NONE;
    std::string data0;
    std::string data1;
    // A jsl with a decimal operand sets the image's mapping base to this,
    // whatever becomes of the rest of the operand.
    std::optional<std::int32_t> mappingBase;
};

// What the operand's meaning depends on besides its text.
struct OperandContext {
    const NameTree& variables;
    std::uint8_t dbr = 0;
    std::int32_t blockAddress = -1;
};

// Rewrites `text`, the operand of `mnemonic` as written, into normalised
// form. Variables are replaced by their values; a branch mnemonic's
// operand is a target address or label name (a variable names its
// address).
[[nodiscard]] NormalisedOperand NormaliseOperand(int mnemonic, std::string_view text,
                                                 const OperandContext& context);

// Whether the normalised `text` has the form of `mode` with a number that
// fits the mode's size under `widths`; `value` gets the number read.
[[nodiscard]] bool MatchOperand(std::string_view text, int mode, std::uint32_t& value,
                                RegisterWidths widths);

// How the assembler encodes an instruction: the opcode of `mnemonic`
// whose mode matches the normalised `text` with the smallest operand,
// the lower opcode on a tie.
struct Encoding {
    bool known = false; // the mnemonic has an opcode at all
    int opcode = -1;    // -1 when no mode matches
    int size = 0;
    std::uint32_t value = 0;
};
[[nodiscard]] Encoding FindEncoding(const InstructionTable& table, int mnemonic,
                                    std::string_view text, RegisterWidths widths);

// The operand text of the instruction at CPU `address` whose bytes
// (opcode first) are `bytes`; bytes beyond the span read as 0.
[[nodiscard]] std::string FormatOperand(int mode, std::int32_t address,
                                        std::span<const std::uint8_t> bytes, RegisterWidths widths);

} // namespace patch
