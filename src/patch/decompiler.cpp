#include "patch/decompiler.h"
#include "common/hex_digits.h"

#include "patch/operands.h"
#include "patch/patch_file.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace patch {

namespace {

struct Mnemonics {
    int jsr = FindMnemonic("jsr");
    int jsl = FindMnemonic("jsl");
    int bra = FindMnemonic("bra");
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

const Mnemonics& Names() {
    static const Mnemonics names;
    return names;
}

// Branches whose target the walk follows: the branch mnemonics of the
// assembler, and bvc and bvs, which are conditional branches all the same.
bool IsFollowedBranch(int mnemonic) {
    return IsBranchMnemonic(mnemonic) || mnemonic == Names().bvc || mnemonic == Names().bvs;
}

bool IsCall(int mnemonic) {
    return mnemonic == Names().jsr || mnemonic == Names().jsl;
}

// After these the code does not go on at the next byte.
bool EndsRun(int mnemonic) {
    const Mnemonics& n = Names();
    return mnemonic == n.bra || mnemonic == n.brl || mnemonic == n.rtl || mnemonic == n.rts ||
           mnemonic == n.rti;
}

// A jsr or a jump to an absolute address stays in the bank of the
// instruction; all other 16-bit addresses are in the data bank.
bool UsesProgramBank(const Instruction& entry) {
    return (entry.mnemonic == Names().jsr || entry.mnemonic == Names().bra) &&
           entry.mode == modes::Absolute;
}

// The widths packed into one byte of the per-offset record.
std::uint8_t PackWidths(RegisterWidths widths) {
    return std::uint8_t((widths.accumulator / 8) | ((widths.index / 8) << 2));
}
RegisterWidths UnpackWidths(std::uint8_t packed) {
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
    if (text.size() < 16) {
        text.append(16 - text.size(), ' ');
    }
    return text;
}

// ---------------------------------------------------------------------------
// Decoder

Instruction Decoder::entry(std::int32_t address) {
    if (!session_.cpu.hasInstructions()) {
        return {};
    }
    std::array<std::uint8_t, 1> opcode{};
    image_.read(address, opcode);
    return (*session_.cpu.instructions)[opcode[0]];
}

std::optional<std::int32_t> Decoder::callTarget(std::int32_t address,
                                                std::span<const std::uint8_t> bytes) const {
    if (!session_.cpu.hasInstructions() || bytes.empty()) {
        return std::nullopt;
    }
    auto byteAt = [&](std::size_t i) -> std::int32_t { return i < bytes.size() ? bytes[i] : 0; };
    const Instruction entry = (*session_.cpu.instructions)[bytes[0]];
    if (entry.mnemonic == Names().jsr && entry.mode == modes::Absolute) {
        return (address & 0xFF0000) | byteAt(1) | (byteAt(2) << 8);
    }
    if (entry.mnemonic == Names().jsl && entry.mode == modes::Long) {
        return byteAt(1) | (byteAt(2) << 8) | (byteAt(3) << 16);
    }
    return std::nullopt;
}

void Decoder::decode(std::int32_t address) {
    std::array<std::uint8_t, kDecodeBytes> bytes{};
    image_.read(address, bytes);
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
    std::int32_t length = OperandSize(entry.mode, cpu.widths);
    cache_.operand = FormatOperand(entry.mode, address, bytes, cpu.widths);
    if (const auto target = callTarget(address, bytes)) {
        if (const NameNode* routine = session_.variables.findByValue(*target)) {
            // The count of parameter bytes that follow a call of it.
            length += std::int32_t(std::uint32_t(routine->value) >> 24);
        }
    }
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
    image_.read(address, bytes);
    return bytes;
}

bool Decoder::namedOperand(std::int32_t address, std::string& text) {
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
    const std::uint8_t dbr = session_.cpu.dbr;

    std::string out;
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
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
        if (target && *target == lookup) {
            // The inline parameters are the last bytes of the instruction.
            const std::size_t count = std::uint32_t(variable->value) >> 24;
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

Decompiler::Decompiler(PatchSession& session, CodeImage& image)
    : session_(session), image_(image), decoder_(session, image) {}

std::uint8_t Decompiler::mapAt(std::int64_t offset) const {
    if (offset < 0 || std::uint64_t(offset) >= map_.size()) {
        return kUnreached;
    }
    return map_[std::size_t(offset)];
}

std::optional<std::int32_t> Decompiler::offsetInImage(std::int32_t address) {
    const std::optional<std::int64_t> offset = image_.offsetOfCpu(address);
    if (!offset || *offset < 0 || *offset >= std::int64_t(map_.size())) {
        return std::nullopt;
    }
    return std::int32_t(*offset);
}

std::optional<std::int32_t> Decompiler::flowTarget(std::int32_t address, const Instruction& entry,
                                                   const std::string& operandText) const {
    // "(...)" and "[...]" are indirect: the target is read at run time.
    if (operandText.empty() || operandText[0] != '$') {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> value = ReadNumber(operandText);
    if (!value) {
        return std::nullopt;
    }
    if (OperandSize(entry.mode, RegisterWidths(16)) >= 3) {
        return std::int32_t(*value & 0xFFFFFF);
    }
    return (address & 0xFF0000) | std::int32_t(*value & 0xFFFF);
}

void Decompiler::enqueue(std::int32_t target) {
    const std::optional<std::int32_t> offset = offsetInImage(target);
    if (offset && map_[std::size_t(*offset)] != kInstructionStart) {
        pending_.push_back(*offset);
    }
}

void Decompiler::walk(std::int32_t start, bool followCalls) {
    const std::int32_t starts[] = {start};
    walk(starts, followCalls);
}

void Decompiler::walk(std::span<const std::int32_t> starts, bool followCalls) {
    const std::int32_t size = std::max(image_.size(), 0);
    map_.assign(std::size_t(size), kUnreached);
    widthsAt_.assign(std::size_t(size));
    dbrAt_.assign(std::size_t(size));
    covered_.assign(std::size_t(size), false);
    pending_.clear();
    // The starts are given as the user wrote them: under the address rule.
    for (const std::int32_t start : starts) {
        const std::optional<std::int64_t> first = image_.offsetOf(start);
        if (first && *first >= 0 && *first < size) {
            pending_.push_back(std::int32_t(*first));
        }
    }
    while (!pending_.empty()) {
        const std::int32_t offset = pending_.front();
        pending_.pop_front();
        if (map_[std::size_t(offset)] == kInstructionStart) {
            continue;
        }
        run(offset, followCalls);
    }
    markData();
}

void Decompiler::run(std::int32_t offset, bool followCalls) {
    for (;;) {
        const std::int32_t address = image_.addressOf(offset);
        map_[std::size_t(offset)] = kInstructionStart;
        widthsAt_.set(std::size_t(offset), PackWidths(session_.cpu.widths));
        dbrAt_.set(std::size_t(offset), session_.cpu.dbr);
        // A newly reached instruction is always decoded afresh, under the
        // widths and DBR that the walk has arrived with.
        decoder_.forget();
        const std::int64_t length = std::max(decoder_.length(address), 1);
        const std::int64_t end = std::min(offset + length, std::int64_t(map_.size()));
        for (std::int64_t o = offset; o < end; ++o) {
            covered_[std::size_t(o)] = true;
        }

        const Instruction entry = decoder_.entry(address);
        if (IsFollowedBranch(entry.mnemonic) || (followCalls && IsCall(entry.mnemonic))) {
            std::string operand;
            decoder_.operand(address, operand);
            if (const auto target = flowTarget(address, entry, operand)) {
                enqueue(*target);
            }
        }
        if (EndsRun(entry.mnemonic)) {
            return;
        }
        const std::int64_t next = std::int64_t(offset) + length;
        // The run ends at the end of the image, and where it falls into
        // code already reached: what follows there has been walked.
        if (next >= std::int64_t(map_.size()) || map_[std::size_t(next)] == kInstructionStart) {
            return;
        }
        offset = std::int32_t(next);
    }
}

void Decompiler::markData() {
    const Mnemonics& n = Names();
    for (std::size_t offset = 0; offset < map_.size(); ++offset) {
        if (map_[offset] != kInstructionStart) {
            continue;
        }
        const std::int32_t address = image_.addressOf(std::int32_t(offset));
        const Instruction entry = decoder_.entry(address);
        if (entry.mnemonic != n.lda && entry.mnemonic != n.ldx && entry.mnemonic != n.ldy) {
            continue;
        }
        std::array<std::uint8_t, 4> bytes{};
        image_.read(address, bytes);
        const std::int32_t word = bytes[1] | (bytes[2] << 8);
        std::int32_t source = 0;
        if (entry.mode == modes::Long || entry.mode == 0x14) {
            source = word | (bytes[3] << 16);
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
            if (!o || covered_[std::size_t(*o)]) {
                continue;
            }
            map_[std::size_t(*o)] = kDataByte;
        }
    }
}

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
        line.address = image_.addressOf(std::int32_t(offset));
        if (mark == kInstructionStart) {
            session_.cpu.widths = UnpackWidths(widthsAt_[std::size_t(offset)]);
            session_.cpu.dbr = dbrAt_[std::size_t(offset)];
            decoder_.forget();
            decoder_.mnemonic(line.address, line.mnemonic);
            decoder_.namedOperand(line.address, line.operand);
            const std::vector<std::uint8_t> bytes = decoder_.bytes(line.address);
            line.bytes = FormatInstructionBytes(bytes);
            offset += std::max<std::int64_t>(std::int64_t(bytes.size()), 1);
        } else {
            std::array<std::uint8_t, kBytesPerDataLine> bytes{};
            image_.read(line.address, bytes);
            line.mnemonic = ".BYTE";
            int count = 0;
            while (count < kBytesPerDataLine && offset + count < size) {
                const std::uint8_t next = map_[std::size_t(offset + count)];
                if (next == kUnreached || next == kInstructionStart) {
                    break;
                }
                line.operand += count == 0 ? "$" : ",$";
                line.operand += HexByte(bytes[std::size_t(count)]);
                ++count;
            }
            offset += count;
        }
        line.blankAfter = offset >= size || map_[std::size_t(offset)] == kUnreached;
        emit(line);
    }
}

std::vector<ListingLine> Decompiler::listing() {
    std::vector<ListingLine> lines;
    list([&](const ListingLine& line) { lines.push_back(line); });
    return lines;
}

// ---------------------------------------------------------------------------
// The loaded image

namespace {

class RomCodeImage final : public CodeImage {
  public:
    std::int32_t size() override { return Kelvarin_GetROMSize(); }
    std::optional<std::int64_t> offsetOf(std::int32_t address) override {
        return TranslateAddress(address);
    }
    std::optional<std::int64_t> offsetOfCpu(std::int32_t address) override {
        return TranslateCpuAddress(address);
    }
    std::int32_t addressOf(std::int32_t offset) override {
        return Kelvarin_OffsetToAddress(offset);
    }
    void read(std::int32_t address, std::span<std::uint8_t> out) override {
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        const std::optional<std::int64_t> offset = offsetOfCpu(address);
        if (!offset) {
            return;
        }
        // Read by image offset: the part of the bytes inside the image.
        const std::int64_t start = std::max<std::int64_t>(*offset, 0);
        const std::int64_t end = std::min<std::int64_t>(*offset + std::int64_t(out.size()), size());
        if (start >= end) {
            return;
        }
        std::uint8_t* into = out.data() + (start - *offset);
        if (!Kelvarin_ReadBlock(into, std::int32_t(start), std::int32_t(end - start))) {
            std::fill(out.begin(), out.end(), std::uint8_t(0));
        }
    }
};

} // namespace

CodeImage& TheRomCodeImage() {
    static RomCodeImage image;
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
    if (!slot.decoder || slot.session != session.serial()) {
        slot.decoder = std::make_unique<patch::Decoder>(session, patch::TheRomCodeImage());
        slot.session = session.serial();
    }
    return *slot.decoder;
}

} // namespace

void ForgetSessionDecoder() {
    TheSessionDecoderSlot() = SessionDecoderSlot{};
}

namespace {

// These functions take addresses under the address rule; the decoder
// works with the CPU address of the same byte.
std::int32_t CpuAddress(std::int32_t address) {
    patch::CodeImage& image = patch::TheRomCodeImage();
    const std::optional<std::int64_t> offset = image.offsetOf(address);
    return offset ? image.addressOf(std::int32_t(*offset)) : address;
}

} // namespace

void DecodeInstruction(std::int32_t address) {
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
    return SessionDecoder().length(CpuAddress(address));
}
