/*
 * Turns a compact list of 6502 opcodes into the full instruction table indexed by opcode, and
 * wraps that table in a CPU description. The rows name each instruction by text and give its
 * addressing mode by number. The first call to Instructions6502 converts them, looking up each
 * mnemonic's number, and later calls return the same table. Make6502Description points at that
 * shared table, so a new or corrected instruction needs a change only in the rows.
 */
#include "patch/cpu_description.h"

#include <string_view>

namespace patch {

namespace {

// The official opcodes of the NMOS 6502 (the NES's 2A03 runs them; its
// decimal mode does nothing, but the opcodes are the same). The modes are
// those of the 65816 table for the same addressing: the immediates are
// 8 bits throughout, and the jumps are named jmp.
struct Opcode6502 {
    // The index of the table entry this row fills. The order of the rows is therefore free, but
    // two rows with the same opcode would leave only the later one in the table.
    std::uint8_t opcode;
    // Kept as text so the rows stay readable; it is turned into the mnemonic's number when the
    // table is built.
    const char* mnemonic;
    std::uint8_t mode;
};

// Mode numbers of the shared mode table.
constexpr std::uint8_t kImplied = 0x00;
// Serves jmp and jsr as well as data accesses, since all of them carry a 16-bit operand, low byte
// first: 4C 34 12 is jmp $1234.
constexpr std::uint8_t kAbsolute = 0x01;
constexpr std::uint8_t kZeroPage = 0x05;
// Y is added after the pointer is read from the zero page, whereas the ($12,x) mode adds X to find
// the pointer itself. Swapping the two still gives two-byte instructions, so a mix-up shows only
// in the operand text.
constexpr std::uint8_t kIndirectY = 0x06; // ($12),y
constexpr std::uint8_t kIndirectX = 0x08; // ($12,x)
constexpr std::uint8_t kZeroPageX = 0x09; // $12,x
// Used where X is the register being loaded or stored and so cannot be the index: stx 0x96 and ldx
// 0xB6.
constexpr std::uint8_t kZeroPageY = 0x0A; // $12,y
constexpr std::uint8_t kAbsoluteX = 0x0B; // $1234,x
constexpr std::uint8_t kAbsoluteY = 0x0C; // $1234,y
constexpr std::uint8_t kIndirect = 0x0F;  // ($1234)
// The operand is a signed byte counted from the following instruction: D0 FE at $8000 branches to
// $8002 - 2, which is $8000 itself.
constexpr std::uint8_t kRelative = 0x10;
constexpr std::uint8_t kImmediate = 0x17; // 8 bits
// Separate from the implied mode although neither has operand bytes. Here only the shifts and
// rotations use it; inc and dec have memory forms alone.
constexpr std::uint8_t kAccumulator = 0x19;

// In the first group the opcodes of one mode lie 0x20 apart from one mnemonic to the next:
// immediate is 0x09 for ora, 0x29 for and, 0x49 for eor. The gap at 0x89 is intended, as sta has
// no immediate form.
constexpr Opcode6502 kOpcodes[] = {
    // The eight-mode group: ora, and, eor, adc, sta, lda, cmp, sbc.
    {0x01, "ora", kIndirectX},
    {0x05, "ora", kZeroPage},
    {0x09, "ora", kImmediate},
    {0x0D, "ora", kAbsolute},
    {0x11, "ora", kIndirectY},
    {0x15, "ora", kZeroPageX},
    {0x19, "ora", kAbsoluteY},
    {0x1D, "ora", kAbsoluteX},
    {0x21, "and", kIndirectX},
    {0x25, "and", kZeroPage},
    {0x29, "and", kImmediate},
    {0x2D, "and", kAbsolute},
    {0x31, "and", kIndirectY},
    {0x35, "and", kZeroPageX},
    {0x39, "and", kAbsoluteY},
    {0x3D, "and", kAbsoluteX},
    {0x41, "eor", kIndirectX},
    {0x45, "eor", kZeroPage},
    {0x49, "eor", kImmediate},
    {0x4D, "eor", kAbsolute},
    {0x51, "eor", kIndirectY},
    {0x55, "eor", kZeroPageX},
    {0x59, "eor", kAbsoluteY},
    {0x5D, "eor", kAbsoluteX},
    {0x61, "adc", kIndirectX},
    {0x65, "adc", kZeroPage},
    {0x69, "adc", kImmediate},
    {0x6D, "adc", kAbsolute},
    {0x71, "adc", kIndirectY},
    {0x75, "adc", kZeroPageX},
    {0x79, "adc", kAbsoluteY},
    {0x7D, "adc", kAbsoluteX},
    {0x81, "sta", kIndirectX},
    {0x85, "sta", kZeroPage},
    {0x8D, "sta", kAbsolute},
    {0x91, "sta", kIndirectY},
    {0x95, "sta", kZeroPageX},
    {0x99, "sta", kAbsoluteY},
    {0x9D, "sta", kAbsoluteX},
    {0xA1, "lda", kIndirectX},
    {0xA5, "lda", kZeroPage},
    {0xA9, "lda", kImmediate},
    {0xAD, "lda", kAbsolute},
    {0xB1, "lda", kIndirectY},
    {0xB5, "lda", kZeroPageX},
    {0xB9, "lda", kAbsoluteY},
    {0xBD, "lda", kAbsoluteX},
    {0xC1, "cmp", kIndirectX},
    {0xC5, "cmp", kZeroPage},
    {0xC9, "cmp", kImmediate},
    {0xCD, "cmp", kAbsolute},
    {0xD1, "cmp", kIndirectY},
    {0xD5, "cmp", kZeroPageX},
    {0xD9, "cmp", kAbsoluteY},
    {0xDD, "cmp", kAbsoluteX},
    {0xE1, "sbc", kIndirectX},
    {0xE5, "sbc", kZeroPage},
    {0xE9, "sbc", kImmediate},
    {0xED, "sbc", kAbsolute},
    {0xF1, "sbc", kIndirectY},
    {0xF5, "sbc", kZeroPageX},
    {0xF9, "sbc", kAbsoluteY},
    {0xFD, "sbc", kAbsoluteX},
    // Shifts and rotations, increments and decrements of memory.
    {0x06, "asl", kZeroPage},
    {0x0A, "asl", kAccumulator},
    {0x0E, "asl", kAbsolute},
    {0x16, "asl", kZeroPageX},
    {0x1E, "asl", kAbsoluteX},
    {0x26, "rol", kZeroPage},
    {0x2A, "rol", kAccumulator},
    {0x2E, "rol", kAbsolute},
    {0x36, "rol", kZeroPageX},
    {0x3E, "rol", kAbsoluteX},
    {0x46, "lsr", kZeroPage},
    {0x4A, "lsr", kAccumulator},
    {0x4E, "lsr", kAbsolute},
    {0x56, "lsr", kZeroPageX},
    {0x5E, "lsr", kAbsoluteX},
    {0x66, "ror", kZeroPage},
    {0x6A, "ror", kAccumulator},
    {0x6E, "ror", kAbsolute},
    {0x76, "ror", kZeroPageX},
    {0x7E, "ror", kAbsoluteX},
    {0xC6, "dec", kZeroPage},
    {0xCE, "dec", kAbsolute},
    {0xD6, "dec", kZeroPageX},
    {0xDE, "dec", kAbsoluteX},
    {0xE6, "inc", kZeroPage},
    {0xEE, "inc", kAbsolute},
    {0xF6, "inc", kZeroPageX},
    {0xFE, "inc", kAbsoluteX},
    // The index registers.
    {0x86, "stx", kZeroPage},
    {0x8E, "stx", kAbsolute},
    {0x96, "stx", kZeroPageY},
    {0x84, "sty", kZeroPage},
    {0x8C, "sty", kAbsolute},
    {0x94, "sty", kZeroPageX},
    {0xA2, "ldx", kImmediate},
    {0xA6, "ldx", kZeroPage},
    {0xAE, "ldx", kAbsolute},
    {0xB6, "ldx", kZeroPageY},
    {0xBE, "ldx", kAbsoluteY},
    {0xA0, "ldy", kImmediate},
    {0xA4, "ldy", kZeroPage},
    {0xAC, "ldy", kAbsolute},
    {0xB4, "ldy", kZeroPageX},
    {0xBC, "ldy", kAbsoluteX},
    {0xE0, "cpx", kImmediate},
    {0xE4, "cpx", kZeroPage},
    {0xEC, "cpx", kAbsolute},
    {0xC0, "cpy", kImmediate},
    {0xC4, "cpy", kZeroPage},
    {0xCC, "cpy", kAbsolute},
    {0x24, "bit", kZeroPage},
    {0x2C, "bit", kAbsolute},
    // Branches, jumps, calls and returns.
    {0x10, "bpl", kRelative},
    {0x30, "bmi", kRelative},
    {0x50, "bvc", kRelative},
    {0x70, "bvs", kRelative},
    {0x90, "bcc", kRelative},
    {0xB0, "bcs", kRelative},
    {0xD0, "bne", kRelative},
    {0xF0, "beq", kRelative},
    {0x4C, "jmp", kAbsolute},
    {0x6C, "jmp", kIndirect},
    {0x20, "jsr", kAbsolute},
    {0x60, "rts", kImplied},
    {0x40, "rti", kImplied},
    {0x00, "brk", kImplied},
    // Implied operations.
    {0x08, "php", kImplied},
    {0x28, "plp", kImplied},
    {0x48, "pha", kImplied},
    {0x68, "pla", kImplied},
    {0x18, "clc", kImplied},
    {0x38, "sec", kImplied},
    {0x58, "cli", kImplied},
    {0x78, "sei", kImplied},
    {0xB8, "clv", kImplied},
    {0xD8, "cld", kImplied},
    {0xF8, "sed", kImplied},
    {0x88, "dey", kImplied},
    {0xC8, "iny", kImplied},
    {0xCA, "dex", kImplied},
    {0xE8, "inx", kImplied},
    {0xAA, "tax", kImplied},
    {0x8A, "txa", kImplied},
    {0xA8, "tay", kImplied},
    {0x98, "tya", kImplied},
    {0xBA, "tsx", kImplied},
    {0x9A, "txs", kImplied},
    {0xEA, "nop", kImplied},
};

} // namespace

// The table is built once, on the first call, and lives until the program ends, so callers may
// keep its address. Return it by reference: a copy would have another address, and the listing
// writer tells tables apart by address.
const InstructionTable& Instructions6502() {
    // Every other opcode is ??? without an operand.
    static const InstructionTable kTable = [] {
        // The braces matter, because the loop writes only the opcodes that have a row and the
        // others keep the value given here.
        InstructionTable table{};
        for (const Opcode6502& row : kOpcodes) {
            // The mnemonic's number is narrowed to a byte to fit the entry, so the numbers of the
            // mnemonics used here must stay below 256.
            table[row.opcode] = {std::uint8_t(FindMnemonic(row.mnemonic)), row.mode};
        }
        return table;
    }();
    return kTable;
}

// Returns a fresh description by value; copies of it still share the one instruction table.
CpuDescription Make6502Description() {
    CpuDescription cpu;
    cpu.name = "6502";
    cpu.instructions = &Instructions6502();
    // A, X and Y are 8 bits wide on this CPU, with no mode that widens them.
    cpu.widths = RegisterWidths(8);
    // The 6502 has 16-bit addresses and no data bank register, so the bank is zero.
    cpu.dbr = 0;
    cpu.shortAddresses = true;
    return cpu;
}

} // namespace patch
