/*
 * Turns 65816 machine code into text, one instruction at a time or as a listing of what a walk
 * through an image has reached. The walk copies the image into memory, goes along the paths of the
 * code with a register state for each, and records the widths and data bank under which it first
 * decoded an instruction. Loads it met then mark the bytes they read as data. The listing must
 * come after the walk, because it decodes again under those records. The free functions at the end
 * share one decoder for the current session, whose registers follow the order of the calls.
 */
#include "patch/decompiler.h"
#include "common/hex_digits.h"

#include "patch/operands.h"
#include "patch/patch_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace patch {

namespace {

// Table numbers of the mnemonics that the walk and the decoder treat specially, so that they
// compare integers instead of looking up names for each instruction.
struct Mnemonics {
    int jsr = FindMnemonic("jsr");
    int jsl = FindMnemonic("jsl");
    int bra = FindMnemonic("bra");
    int jmp = FindMnemonic("jmp"); // the 6502's jumps
    int brl = FindMnemonic("brl");
    int rts = FindMnemonic("rts");
    int rtl = FindMnemonic("rtl");
    int rti = FindMnemonic("rti");
    int bvc = FindMnemonic("bvc");
    int bvs = FindMnemonic("bvs");
    int lda = FindMnemonic("lda");
    int ldx = FindMnemonic("ldx");
    int ldy = FindMnemonic("ldy");
};

// Built at the first call and kept for the life of the program, so the lookups run once.
const Mnemonics& Names() {
    static const Mnemonics names;
    return names;
}

// Branches whose target the walk follows: the branch mnemonics of the
// assembler, and bvc and bvs, which are conditional branches all the same.
bool IsFollowedBranch(int mnemonic) {
    return IsBranchMnemonic(mnemonic) || mnemonic == Names().bvc || mnemonic == Names().bvs ||
           mnemonic == Names().jmp;
}

// Indirect forms count as calls here too. targetAt decides later whether the target can be known,
// and gives nothing for them.
bool IsCall(int mnemonic) {
    return mnemonic == Names().jsr || mnemonic == Names().jsl;
}

// Whether a tracking rule of `cpu` starts with `opcode`.
bool HasRule(const CpuDescription& cpu, std::uint8_t opcode) {
    // stateAfter asks this first, so that it copies the rules only for an opcode that one of them
    // may apply to.
    return std::any_of(cpu.rules.begin(), cpu.rules.end(),
                       [opcode](const TrackingRule& rule) { return rule.opcode == opcode; });
}

// After these the code does not go on at the next byte.
bool EndsRun(int mnemonic) {
    // Calls are absent, because the walk takes them to return behind their operand and any
    // parameter bytes.
    const Mnemonics& n = Names();
    return mnemonic == n.bra || mnemonic == n.brl || mnemonic == n.rtl || mnemonic == n.rts ||
           mnemonic == n.rti || mnemonic == n.jmp;
}

// A jsr or a jump to an absolute address stays in the bank of the
// instruction; all other 16-bit addresses are in the data bank.
bool UsesProgramBank(const Instruction& entry) {
    return (entry.mnemonic == Names().jsr || entry.mnemonic == Names().bra ||
            entry.mnemonic == Names().jmp) &&
           entry.mode == modes::Absolute;
}

// The widths packed into one byte of the per-offset record.
std::uint8_t PackWidths(RegisterWidths widths) {
    // A width of 8 is stored as 1 and 16 as 2, the accumulator in bits 0-1 and the index registers
    // in bits 2-3. A 16-bit accumulator with 8-bit index registers gives 2 | (1 << 2) = 6.
    return std::uint8_t((widths.accumulator / 8) | ((widths.index / 8) << 2));
}
RegisterWidths UnpackWidths(std::uint8_t packed) {
    // Reverses PackWidths: 6 & 3 = 2 gives a 16-bit accumulator, and 6 >> 2 = 1 gives 8-bit index
    // registers.
    return RegisterWidths((packed & 3) * 8, ((packed >> 2) & 3) * 8);
}

// "%02X" of the byte, without a formatted print: the listing formats every
// byte it shows this way.
std::string HexByte(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

} // namespace

std::string FormatInstructionBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += HexByte(byte);
    }
    // Sixteen characters hold eight bytes. Longer text, as for a call with many parameter bytes,
    // is left whole, so the result can exceed the column.
    if (text.size() < 16) {
        text.append(16 - text.size(), ' ');
    }
    return text;
}

// ---------------------------------------------------------------------------
// Decoder

void ReadCode(rom::ImageView& image, std::int32_t address, std::span<std::uint8_t> out) {
    // Cleared first, so that an address that maps to no offset yields zeros without a read.
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    const std::optional<std::int64_t> offset = image.cpuToOffset(address);
    if (offset && !image.read(*offset, out)) {
        // Clears once more, in case the failed read had already written part of the span.
        std::fill(out.begin(), out.end(), std::uint8_t(0));
    }
}

std::int32_t CodeAddress(rom::ImageView& image, std::int32_t offset) {
    return image.offsetToCpu(offset).value_or(offset);
}

void Decoder::preset(std::int32_t address, std::span<const std::uint8_t> bytes) {
    // A cached decode of this address was made from other bytes, so it must go. Presetting the
    // same address twice keeps the cache; a caller that changes the bytes or the registers has to
    // call forget as well, as list does.
    if (address != presetAddress_ && address == cache_.address) {
        forget();
    }
    presetAddress_ = address;
    preset_.assign(bytes.begin(), bytes.end());
}

void Decoder::read(std::int32_t address, std::span<std::uint8_t> out) {
    // The preset serves its exact start address and nothing else. An address in the middle of the
    // preset bytes is read from the image.
    if (address != presetAddress_) {
        ReadCode(image_, address, out);
        return;
    }
    const std::size_t count = std::min(out.size(), preset_.size());
    std::copy(preset_.begin(), preset_.begin() + std::ptrdiff_t(count), out.begin());
    std::fill(out.begin() + std::ptrdiff_t(count), out.end(), std::uint8_t(0));
}

Instruction Decoder::entry(std::int32_t address) {
    if (!session_.cpu.hasInstructions()) {
        return {};
    }
    std::array<std::uint8_t, 1> opcode{};
    read(address, opcode);
    return (*session_.cpu.instructions)[opcode[0]];
}

std::optional<std::int32_t> Decoder::callTarget(std::int32_t address,
                                                std::span<const std::uint8_t> bytes) const {
    if (!session_.cpu.hasInstructions() || bytes.empty()) {
        return std::nullopt;
    }
    // Bytes beyond the span count as 00, so a short span still gives a target.
    auto byteAt = [&](std::size_t i) -> std::int32_t { return i < bytes.size() ? bytes[i] : 0; };
    const Instruction entry = (*session_.cpu.instructions)[bytes[0]];
    if (entry.mnemonic == Names().jsr && entry.mode == modes::Absolute) {
        // The bank comes from the instruction: 20 34 92 at 0x018000 calls 0x019234.
        return (address & 0xFF0000) | byteAt(1) | (byteAt(2) << 8);
    }
    if (entry.mnemonic == Names().jsl && entry.mode == modes::Long) {
        return byteAt(1) | (byteAt(2) << 8) | (byteAt(3) << 16);
    }
    return std::nullopt;
}

void Decoder::decode(std::int32_t address) {
    std::array<std::uint8_t, kDecodeBytes> bytes{};
    read(address, bytes);
    cache_.address = address;
    CpuDescription& cpu = session_.cpu;
    if (!cpu.hasInstructions()) {
        cache_.mnemonic = MnemonicName(0);
        cache_.operand.clear();
        cache_.length = 0;
        return;
    }
    const Instruction entry = (*cpu.instructions)[bytes[0]];
    cache_.mnemonic = MnemonicName(entry.mnemonic);
    // Length and operand text are worked out before the tracking rules run, because an instruction
    // is decoded under the widths in force when it is met. A rep changes the size of immediate
    // operands after it, not its own.
    std::int32_t length = OperandSize(entry.mode, cpu.widths);
    cache_.operand = FormatOperand(entry.mode, address, bytes, cpu.widths);
    // The top byte of a variable's value is a count and the low 24 bits are the address. With a
    // routine stored as 0x02009234, a jsr to 0x009234 has 2 operand bytes, 2 parameter bytes and
    // the opcode, so its length is 5.
    if (const auto target = callTarget(address, bytes)) {
        if (const NameNode* routine = session_.variables.findByValue(*target)) {
            // The count of parameter bytes that follow a call of it.
            length += std::int32_t(std::uint32_t(routine->value) >> 24);
        }
    }
    // This writes the new widths and DBR into the session, so decoding an address twice applies
    // its rules twice. The cache keeps repeated questions about one instruction from doing that.
    ApplyTrackingRules(cpu, bytes);
    cache_.length = length + 1;
}

bool Decoder::mnemonic(std::int32_t address, std::string& text) {
    ensureDecoded(address);
    text = cache_.mnemonic;
    return cache_.length != 0;
}

bool Decoder::operand(std::int32_t address, std::string& text) {
    ensureDecoded(address);
    text = cache_.operand;
    return cache_.length != 0;
}

int Decoder::length(std::int32_t address) {
    ensureDecoded(address);
    return cache_.length;
}

std::vector<std::uint8_t> Decoder::bytes(std::int32_t address) {
    ensureDecoded(address);
    std::vector<std::uint8_t> bytes(std::size_t(std::max(cache_.length, 0)));
    // The cache keeps no raw bytes, so they are fetched again, from the preset or the image.
    read(address, bytes);
    return bytes;
}

bool Decoder::namedOperand(std::int32_t address, std::string& text) {
    // Fetches the table entry without touching the cache or the registers, so it may come before
    // the decode.
    const Instruction instruction = entry(address);
    ensureDecoded(address);
    const std::string source = cache_.operand;
    const std::int32_t length = cache_.length;
    // Branch targets and signature bytes are never named.
    if (ModeKind(instruction.mode) == 2 || instruction.mode == modes::Signature) {
        text = source;
        return length != 0;
    }
    const std::vector<std::uint8_t> all = bytes(address);
    const std::optional<std::int32_t> target = callTarget(address, all);
    // Taken after the decode, so it is the data bank as the tracking rules have left it.
    const std::uint8_t dbr = session_.cpu.dbr;

    std::string out;
    std::size_t i = 0;
    // Copies the formatted operand character by character and replaces each address that has a
    // variable. Punctuation and index suffixes pass through unchanged.
    while (i < source.size()) {
        const char c = source[i];
        // A $ after # starts an immediate value, which is not an address. Its digits then pass
        // through here one at a time, as they have no $ directly before them.
        if (c != '$' || (i > 0 && source[i - 1] == '#')) {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::uint32_t value = 0;
        while (end < source.size() && HexDigitValue(static_cast<unsigned char>(source[end])) >= 0) {
            value =
                value * 16 + std::uint32_t(HexDigitValue(static_cast<unsigned char>(source[end])));
            ++end;
        }
        const std::size_t digits = end - i - 1;
        // A $ without digits, or a number too long for a 24-bit address, is copied as it stands.
        if (digits == 0 || digits > 6) {
            out.append(source, i, end - i);
            i = end;
            continue;
        }
        // A six-digit address is complete; shorter ones lie in the bank of
        // the instruction (calls and jumps) or in the data bank.
        std::int32_t lookup = std::int32_t(value);
        if (digits <= 4) {
            if (UsesProgramBank(instruction)) {
                lookup |= address & 0xFF0000;
            } else if (dbr != 0) {
                lookup |= std::int32_t(dbr) << 16;
            }
        }
        const NameNode* variable = session_.variables.findByValue(lookup);
        if (!variable) {
            out.append(source, i, end - i);
            i = end;
            continue;
        }
        out += variable->name;
        // Parameters are shown for the call's own target and for no other name. A jsr with two
        // parameter bytes 12 and 34 reads as the name followed by " $12,$34".
        if (target && *target == lookup) {
            // The inline parameters are the last bytes of the instruction.
            const std::size_t count = std::uint32_t(variable->value) >> 24;
            // Counts the bytes behind opcode and operand. The inner min keeps the unsigned
            // subtraction from wrapping when the instruction has fewer bytes than that.
            const std::size_t available =
                all.size() -
                std::min(all.size(),
                         std::size_t(1 + OperandSize(instruction.mode, session_.cpu.widths)));
            const std::size_t shown = std::min(count, available);
            for (std::size_t k = 0; k < shown; ++k) {
                out += k == 0 ? " $" : ",$";
                out += HexByte(all[all.size() - shown + k]);
            }
        }
        i = end;
    }
    text = out;
    return length != 0;
}

// ---------------------------------------------------------------------------
// Decompiler

Decompiler::Decompiler(PatchSession& session, rom::ImageView& image)
    : session_(session), image_(image), decoder_(session, image) {}

std::uint8_t Decompiler::mapAt(std::int64_t offset) const {
    if (offset < 0 || std::uint64_t(offset) >= map_.size()) {
        return kUnreached;
    }
    return map_[std::size_t(offset)];
}

// Bounded by the map and not by bytes_, which has extra room behind the image. Until a walk has
// sized the map, no address counts as inside.
std::optional<std::int32_t> Decompiler::offsetInImage(std::int32_t address) {
    const std::optional<std::int64_t> offset = image_.cpuToOffset(address);
    if (!offset || *offset < 0 || *offset >= std::int64_t(map_.size())) {
        return std::nullopt;
    }
    return std::int32_t(*offset);
}

// The range must lie within bytes_. For an offset inside the image, a count of up to
// kLongestInstruction does, thanks to the room that walk adds.
std::span<const std::uint8_t> Decompiler::bytesAt(std::int32_t offset, std::size_t count) {
    return std::span<const std::uint8_t>(bytes_).subspan(std::size_t(offset), count);
}

Instruction Decompiler::entryAt(std::int32_t offset) const {
    if (!session_.cpu.hasInstructions()) {
        return {};
    }
    return (*session_.cpu.instructions)[bytes_[std::size_t(offset)]];
}

// Remembers misses as null pointers too, so that a call target without a name is searched for once
// per walk. The pointers lead into the session's variables, which must therefore stay unchanged
// while a walk uses them.
const NameNode* Decompiler::variableAt(std::int32_t value) {
    if (session_.variables.empty()) {
        return nullptr;
    }
    const auto known = byValue_.find(value);
    if (known != byValue_.end()) {
        return known->second;
    }
    const NameNode* node = session_.variables.findByValue(value);
    byValue_.emplace(value, node);
    return node;
}

std::optional<std::int32_t> Decompiler::targetAt(std::int32_t offset, std::int32_t address,
                                                 const Instruction& entry,
                                                 RegisterWidths widths) const {
    // Reads up to three bytes past the opcode without a bounds check. The padding behind the image
    // makes this valid even for its last byte.
    const std::uint8_t* b = bytes_.data() + offset;
    const std::int32_t word = b[1] | (b[2] << 8);
    if (entry.mode == modes::Absolute) {
        return (address & 0xFF0000) | word;
    }
    if (entry.mode == modes::Long) {
        return word | (b[3] << 16);
    }
    if (ModeKind(entry.mode) == 2) {
        // The target as the listing shows it: in the bank of the branch.
        const int size = OperandSize(entry.mode, widths);
        const std::int32_t displacement =
            size == 1 ? std::int32_t(std::int8_t(b[1])) : std::int32_t(std::int16_t(word));
        // The sum counts from the next instruction and wraps inside the bank. At 0x01FFF0 a
        // one-byte displacement of 0x20 gives 0x020012, of which 0x0012 is kept, so the target is
        // 0x010012.
        return (address & 0xFF0000) | ((address + size + 1 + displacement) & 0xFFFF);
    }
    // Indirect operands are read at run time.
    return std::nullopt;
}

std::int32_t Decompiler::lengthAt(std::int32_t offset, std::int32_t address,
                                  RegisterWidths widths) {
    if (!session_.cpu.hasInstructions()) {
        return 0;
    }
    const Instruction entry = entryAt(offset);
    std::int32_t length = OperandSize(entry.mode, widths);
    const bool call = (entry.mnemonic == Names().jsr && entry.mode == modes::Absolute) ||
                      (entry.mnemonic == Names().jsl && entry.mode == modes::Long);
    // Must accept the same calls and add the same count as Decoder::decode. If the two differed,
    // the listing would step to other offsets than those the walk marked.
    if (call) {
        // targetAt has a result for both modes accepted above, so it is dereferenced without a
        // test.
        if (const NameNode* routine = variableAt(*targetAt(offset, address, entry, widths))) {
            // The count of parameter bytes that follow a call of it.
            length += std::int32_t(std::uint32_t(routine->value) >> 24);
        }
    }
    return length + 1;
}

FlowState Decompiler::startState(std::int32_t offset) {
    FlowState state;
    state.widths = session_.cpu.widths;
    state.dbr = session_.cpu.dbr;
    if (session_.widthsAssumed) {
        return state;
    }
    if (const std::optional<std::int32_t> reset = image_.resetAddress()) {
        // This goes through offsetInImage and so can match only after walk has sized the map.
        if (offsetInImage(*reset) == offset) {
            // The processor starts in emulation mode, with 8-bit
            // registers, until clc and xce.
            state.emulation = true;
            state.widths = RegisterWidths(8);
        }
    }
    return state;
}

void Decompiler::walk(std::int32_t start, bool followCalls) {
    const std::int32_t starts[] = {start};
    walk(starts, followCalls);
}

void Decompiler::walk(std::span<const std::int32_t> starts, bool followCalls) {
    const std::int32_t size = std::int32_t(std::max<std::int64_t>(image_.size(), 0));
    // Drops all results of an earlier walk. The map must have its size before the starts are
    // handled, since the bounds checks below depend on it.
    map_.assign(std::size_t(size), kUnreached);
    widthsAt_.assign(std::size_t(size));
    dbrAt_.assign(std::size_t(size));
    covered_.assign(std::size_t(size), false);
    conflicts_.clear();
    routines_.clear();
    byValue_.clear();
    // The whole image, by image offset, read once.
    bytes_.assign(std::size_t(size), 0);
    if (!image_.read(0, bytes_)) {
        std::fill(bytes_.begin(), bytes_.end(), std::uint8_t(0));
    }
    size_ = size;
    // Room for the longest instruction after the end: its missing bytes
    // read as 00, as reads outside the image do.
    bytes_.resize(bytes_.size() + kLongestInstruction, 0);
    // The starts are given as the user wrote them: under the address rule.
    // Each starts with the widths the walk starts with.
    for (const std::int32_t start : starts) {
        const std::optional<std::int64_t> first = image_.argumentToOffset(start);
        if (first && *first >= 0 && *first < size) {
            const std::int32_t offset = std::int32_t(*first);
            // Marks are shared by all starts. A start that an earlier one has already reached ends
            // at once, leaving at most a note of differing widths.
            walkFrom(offset, startState(offset), followCalls, 0);
        }
    }
    // Comes after the last start, when covered_ is complete. Earlier, a byte could be marked as
    // data that a later path reaches as code.
    markData();
}

std::optional<Decompiler::Exit> Decompiler::walkFrom(std::int32_t offset, const FlowState& state,
                                                     bool followCalls, int depth) {
    // The queue belongs to this call, so the branches inside a routine are finished before its
    // caller goes on. All the returns they reach are gathered in one exit.
    Pending pending;
    pending.emplace_back(offset, state);
    Exit exit;
    while (!pending.empty()) {
        const auto [next, arrived] = pending.front();
        pending.pop_front();
        run(next, arrived, followCalls, depth, pending, exit);
    }
    // No return reached, or returns with different states, means that the caller cannot rely on
    // any widths and keeps its own.
    if (!exit.seen || !exit.agree) {
        return std::nullopt;
    }
    return exit;
}

void Decompiler::arrive(std::int32_t offset, const FlowState& state) {
    // The first decode stands and is not redone. emplace keeps the first differing widths and
    // ignores later ones; a different DBR is not noted.
    if (PackWidths(state.widths) != widthsAt_[std::size_t(offset)]) {
        conflicts_.emplace(offset, state.widths);
    }
}

FlowState Decompiler::stateAfter(std::int32_t offset, const FlowState& state) {
    // The tracking rules (rep, sep, sec and xce, pea and plb), as the
    // decoder applies them, on a copy of the registers.
    FlowState next = state;
    // The rules run on a temporary description, so the session's own registers stay as they were
    // while the walk switches between paths.
    if (HasRule(session_.cpu, bytes_[std::size_t(offset)])) {
        CpuDescription registers;
        registers.rules = session_.cpu.rules;
        registers.widths = state.widths;
        registers.dbr = state.dbr;
        ApplyTrackingRules(registers, bytesAt(offset, Decoder::kDecodeBytes));
        next.widths = registers.widths;
        next.dbr = registers.dbr;
    }
    const std::span<const std::uint8_t> bytes = bytesAt(offset, 2);
    // Other instructions may change the carry, so it is unknown unless a case below sets it. After
    // clc, nop, xce it is -1 at the xce, and the emulation flag stays as it was.
    next.carry = -1;
    switch (bytes[0]) {
    case 0x18: // clc
        next.carry = 0;
        break;
    case 0x38: // sec
        next.carry = 1;
        break;
    case 0xC2: // rep
    case 0xE2: // sep
        // Bit 0 of the operand is the carry flag: sep sets it and rep clears it. Without that bit
        // the carry known from before is still good.
        if (bytes[1] & 0x01) {
            next.carry = bytes[0] == 0xE2 ? 1 : 0;
        } else {
            next.carry = state.carry;
        }
        break;
    case 0xFB: // xce: the carry and the emulation flag change places
        // With a carry of 0 in emulation mode, as after clc, the processor turns native and the
        // carry becomes 1. The old values are read from state, because next has already been
        // changed.
        if (state.carry >= 0) {
            next.emulation = state.carry == 1;
            next.carry = state.emulation ? 1 : 0;
            if (!next.emulation && state.emulation) {
                // Native mode starts with the 8-bit registers of
                // emulation mode.
                next.widths = RegisterWidths(8);
            }
        }
        break;
    case 0x08: // php
        // A full stack gives up its oldest entry, so the innermost saves, which plp needs first,
        // are kept.
        if (next.saved == FlowState::kSaved) {
            std::copy(next.stack.begin() + 1, next.stack.end(), next.stack.begin());
            --next.saved;
        }
        next.stack[next.saved++] = PackWidths(state.widths);
        break;
    case 0x28: // plp
        // A plp without a known php keeps the current widths, as the saved ones cannot be told.
        if (next.saved > 0) {
            next.widths = UnpackWidths(next.stack[--next.saved]);
        }
        break;
    default:
        break;
    }
    // Comes last, to override both the tracking rules and plp: in emulation mode a rep #$30 cannot
    // widen the registers.
    if (next.emulation) {
        next.widths = RegisterWidths(8);
    }
    return next;
}

// Follows one straight path until it returns, jumps away, meets reached code or leaves the image.
// Branch targets go into pending with the state of this path, and returns are recorded in exit.
void Decompiler::run(std::int32_t offset, FlowState state, bool followCalls, int depth,
                     Pending& pending, Exit& exit) {
    const Mnemonics& n = Names();
    for (;;) {
        if (map_[std::size_t(offset)] == kInstructionStart) {
            arrive(offset, state);
            return;
        }
        const std::int32_t address = CodeAddress(image_, offset);
        if (address < 0) {
            // Bytes the processor does not see (a NES image's CHR ROM):
            // no code.
            return;
        }
        // Marked before any target is followed, so that loops and routines that call themselves
        // come to an end.
        map_[std::size_t(offset)] = kInstructionStart;
        widthsAt_.set(std::size_t(offset), PackWidths(state.widths));
        dbrAt_.set(std::size_t(offset), state.dbr);
        // Each reached instruction is measured under the widths and DBR
        // that its path has arrived with; its text is made once, by the
        // listing.
        const std::int64_t length = std::max(lengthAt(offset, address, state.widths), 1);
        // The last instruction may reach past the image, but covered_ has no room there.
        const std::int64_t end = std::min(offset + length, std::int64_t(map_.size()));
        for (std::int64_t o = offset; o < end; ++o) {
            covered_[std::size_t(o)] = true;
        }
        // The state after the instruction is what its target, the called routine and the next
        // instruction all start from.
        FlowState next = stateAfter(offset, state);

        const Instruction entry = entryAt(offset);
        const bool call = IsCall(entry.mnemonic);
        if (IsFollowedBranch(entry.mnemonic) || (followCalls && call)) {
            const std::optional<std::int32_t> target =
                targetAt(offset, address, entry, state.widths);
            // A target that is unknown or lies outside the image is skipped, and the run goes on
            // behind the instruction.
            const std::optional<std::int32_t> targetOffset =
                target ? offsetInImage(*target) : std::nullopt;
            if (targetOffset && call && depth < kMaxCallDepth) {
                // The routine is walked first, so that the code after the
                // call goes on with the widths it returns with.
                std::optional<Exit> returned;
                // An exit still empty here can mean that the routine is being walked further up,
                // as in a recursive call. The caller then keeps its own widths.
                if (const auto known = routines_.find(*targetOffset); known != routines_.end()) {
                    returned = known->second.exit;
                    const FlowState& first = known->second.entry;
                    if (returned && returned->widths == first.widths &&
                        returned->emulation == first.emulation) {
                        // A routine that returned with the widths it was
                        // entered with keeps the caller's.
                        returned.reset();
                    }
                    if (map_[std::size_t(*targetOffset)] == kInstructionStart) {
                        arrive(*targetOffset, next);
                    }
                } else if (map_[std::size_t(*targetOffset)] == kInstructionStart) {
                    arrive(*targetOffset, next);
                } else {
                    // Entered before the descent, so that a call back to this routine finds it
                    // instead of starting it again.
                    routines_[*targetOffset] = Routine{std::nullopt, next}; // being walked
                    returned = walkFrom(*targetOffset, next, followCalls, depth + 1);
                    routines_[*targetOffset].exit = returned;
                }
                // For example, a routine entered with a 16-bit accumulator that does sep #$20 and
                // rts makes the code behind the call decode with 8 bits. DBR and the widths saved
                // by php stay the caller's.
                if (returned) {
                    next.widths = returned->widths;
                    next.emulation = returned->emulation;
                }
            } else if (targetOffset) {
                pending.emplace_back(*targetOffset, next);
            }
        }
        // The returns of one routine must agree in both widths and emulation flag. An rti is not
        // counted as a return to a caller.
        if (entry.mnemonic == n.rts || entry.mnemonic == n.rtl) {
            if (!exit.seen) {
                exit.seen = true;
                exit.widths = state.widths;
                exit.emulation = state.emulation;
            } else if (exit.widths != state.widths || exit.emulation != state.emulation) {
                exit.agree = false;
            }
        }
        if (EndsRun(entry.mnemonic)) {
            return;
        }
        // Computed in 64 bits and compared before the cast, so that the sum cannot overflow near
        // the end of a large image.
        const std::int64_t following = std::int64_t(offset) + length;
        // The run ends at the end of the image, and where it falls into
        // code already reached: what follows there has been walked.
        if (following >= std::int64_t(map_.size())) {
            return;
        }
        offset = std::int32_t(following);
        state = next;
    }
}

void Decompiler::markData() {
    const Mnemonics& n = Names();
    for (std::size_t offset = 0; offset < map_.size(); ++offset) {
        if (map_[offset] != kInstructionStart) {
            continue;
        }
        const Instruction entry = entryAt(std::int32_t(offset));
        // Only these loads mark data; stores and other instructions that read memory do not.
        if (entry.mnemonic != n.lda && entry.mnemonic != n.ldx && entry.mnemonic != n.ldy) {
            continue;
        }
        const std::span<const std::uint8_t> bytes = bytesAt(std::int32_t(offset), 4);
        const std::int32_t word = bytes[1] | (bytes[2] << 8);
        std::int32_t source = 0;
        // A full 24-bit operand needs no bank from elsewhere.
        if (entry.mode == modes::Long || entry.mode == 0x14) {
            source = word | (bytes[3] << 16);
        } else if ((entry.mode == modes::Absolute || entry.mode == 0x0B || entry.mode == 0x0C) &&
                   session_.cpu.shortAddresses) {
            // A 16-bit address is the whole address.
            source = word;
        } else if ((entry.mode == modes::Absolute || entry.mode == 0x0B || entry.mode == 0x0C) &&
                   dbrAt_[offset] != 0) {
            source = word | (std::int32_t(dbrAt_[offset]) << 16);
        } else {
            continue;
        }
        // The load reads one byte, or two when its register is 16 bits wide.
        const RegisterWidths widths = UnpackWidths(widthsAt_[offset]);
        const int width = entry.mnemonic == n.lda ? widths.accumulator : widths.index;
        const int count = width == 16 ? 2 : 1;
        for (int k = 0; k < count; ++k) {
            const std::int32_t byteAddress = source + k;
            // The load's address is a CPU address of the layout (its own
            // or a mirror), never an image offset.
            const std::optional<std::int32_t> o = offsetInImage(byteAddress);
            // Instruction bytes, including operands and parameters, keep their marks. As an
            // instruction start is covered too, it is never overwritten, and the order of this
            // loop does not matter.
            if (!o || covered_[std::size_t(*o)]) {
                continue;
            }
            map_[std::size_t(*o)] = kDataByte;
        }
    }
}

// Moves by whole lines, so an instruction start that lies inside the bytes of the line before it
// gets no line of its own.
void Decompiler::list(const std::function<void(const ListingLine&)>& emit) {
    const std::int64_t size = std::int64_t(map_.size());
    std::int64_t offset = 0;
    while (offset < size) {
        const std::uint8_t mark = map_[std::size_t(offset)];
        if (mark == kUnreached) {
            ++offset;
            continue;
        }
        ListingLine line;
        line.address = CodeAddress(image_, std::int32_t(offset));
        line.offset = std::int32_t(offset);
        if (mark == kInstructionStart) {
            if (const auto other = conflicts_.find(std::int32_t(offset));
                other != conflicts_.end()) {
                line.alsoReachedWith = other->second;
            }
            line.widths = UnpackWidths(widthsAt_[std::size_t(offset)]);
            // This way leaves the session's registers and the decoder alone. With no variables a
            // call has no parameter bytes either, so lengthAt gives the plain length.
            if (session_.variables.empty() && session_.cpu.hasInstructions()) {
                // Nothing to name: the line is made from the bytes
                // directly, as the decoder would make it.
                const Instruction entry = entryAt(std::int32_t(offset));
                line.mnemonic = MnemonicName(entry.mnemonic);
                line.operand = FormatOperand(entry.mode, line.address,
                                             bytesAt(std::int32_t(offset), Decoder::kDecodeBytes),
                                             line.widths);
                line.length = lengthAt(std::int32_t(offset), line.address, line.widths);
                line.bytes =
                    FormatInstructionBytes(bytesAt(std::int32_t(offset), std::size_t(line.length)));
                offset += line.length;
                line.blankAfter = offset >= size || map_[std::size_t(offset)] == kUnreached;
                emit(line);
                continue;
            }
            // Restores the state of the walk for this instruction. It overwrites the session's
            // registers, which are not put back when the listing ends.
            session_.cpu.widths = line.widths;
            session_.cpu.dbr = dbrAt_[std::size_t(offset)];
            // The cache might hold this address decoded under other widths, and the address alone
            // would not reveal that.
            decoder_.forget();
            decoder_.preset(line.address, bytesAt(std::int32_t(offset), kLongestInstruction));
            // This question decodes and applies the tracking rules; namedOperand and bytes then
            // answer from the cache.
            decoder_.mnemonic(line.address, line.mnemonic);
            decoder_.namedOperand(line.address, line.operand);
            const std::vector<std::uint8_t> bytes = decoder_.bytes(line.address);
            line.bytes = FormatInstructionBytes(bytes);
            // Without an instruction table there are no bytes, and a length of 0 would keep the
            // loop at this offset forever.
            line.length = std::int32_t(std::max<std::size_t>(bytes.size(), 1));
            offset += line.length;
        } else {
            const std::span<const std::uint8_t> bytes =
                bytesAt(std::int32_t(offset), kBytesPerDataLine);
            line.mnemonic = ".BYTE";
            int count = 0;
            // Gathers neighbouring data bytes up to the line limit, an unreached byte or an
            // instruction. The first byte is known to be data, so count ends at 1 or more and the
            // loop advances. The bytes column stays empty on these lines.
            while (count < kBytesPerDataLine && offset + count < size) {
                const std::uint8_t next = map_[std::size_t(offset + count)];
                if (next == kUnreached || next == kInstructionStart) {
                    break;
                }
                line.operand += count == 0 ? "$" : ",$";
                line.operand += HexByte(bytes[std::size_t(count)]);
                ++count;
            }
            line.data = true;
            line.length = count;
            offset += count;
        }
        // offset already points behind the line here, so this looks at the byte that follows it.
        line.blankAfter = offset >= size || map_[std::size_t(offset)] == kUnreached;
        emit(line);
    }
    // Otherwise the last line's bytes would go on answering for its address in place of the image.
    decoder_.unset();
}

std::vector<ListingLine> Decompiler::listing() {
    std::vector<ListingLine> lines;
    list([&](const ListingLine& line) { lines.push_back(line); });
    return lines;
}

// ---------------------------------------------------------------------------
// The loaded image

rom::ImageView& TheRomCodeImage() {
    static rom::LoadedImageView image;
    return image;
}

} // namespace patch

namespace {

// The decoder behind the library-level functions: one for the current
// session, made afresh when the session is another one. Its decode cache
// belongs to the process state and is dropped by ForgetSessionDecoder.
struct SessionDecoderSlot {
    std::unique_ptr<patch::Decoder> decoder;
    std::uint64_t session = 0;
};

SessionDecoderSlot& TheSessionDecoderSlot() {
    static SessionDecoderSlot slot;
    return slot;
}

patch::Decoder& SessionDecoder() {
    CreatePatchSession();
    SessionDecoderSlot& slot = TheSessionDecoderSlot();
    patch::PatchSession& session = *CurrentPatchSession();
    // The decoder holds a reference to its session and must not outlive a change to another one.
    // The new decoder also starts with an empty cache.
    if (!slot.decoder || slot.session != session.serial()) {
        slot.decoder = std::make_unique<patch::Decoder>(session, patch::TheRomCodeImage());
        slot.session = session.serial();
    }
    return *slot.decoder;
}

} // namespace

void ForgetSessionDecoder() {
    // Destroys the decoder, so the next question builds one and decodes afresh. References
    // obtained from SessionDecoder before this are no longer valid.
    TheSessionDecoderSlot() = SessionDecoderSlot{};
}

namespace {

// These functions take addresses under the address rule; the decoder
// works with the CPU address of the same byte.
std::int32_t CpuAddress(std::int32_t address) {
    rom::ImageView& image = patch::TheRomCodeImage();
    const std::optional<std::int64_t> offset = image.argumentToOffset(address);
    // An address that the rule cannot map is passed on unchanged, and the decoder then reads zeros
    // if it has no place in the image either.
    return offset ? patch::CodeAddress(image, std::int32_t(*offset)) : address;
}

} // namespace

void DecodeInstruction(std::int32_t address) {
    // Decodes even when the address is cached, so each call applies the tracking rules again. The
    // getters below decode only an address that is not cached.
    SessionDecoder().decode(CpuAddress(address));
}

bool GetInstructionMnemonic(std::int32_t address, std::string& text) {
    return SessionDecoder().mnemonic(CpuAddress(address), text);
}

bool GetInstructionOperand(std::int32_t address, std::string& text) {
    return SessionDecoder().operand(CpuAddress(address), text);
}

bool GetNamedOperand(std::int32_t address, std::string& text) {
    return SessionDecoder().namedOperand(CpuAddress(address), text);
}

int GetInstructionLength(std::int32_t address) {
    // Asking for lengths in program order carries the widths along: after a rep #$20, the next
    // address is measured with a 16-bit accumulator.
    return SessionDecoder().length(CpuAddress(address));
}
