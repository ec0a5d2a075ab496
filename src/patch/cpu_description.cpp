#include "patch/cpu_description.h"

#include "common/ascii.h"
#include "text/hex_digits.h"

#include <algorithm>
#include <cstring>

namespace patch {

namespace {

// Numbered from 1 in byte order, so that FindMnemonic can search them.
constexpr std::array<const char*, kMnemonicCount + 1> kMnemonics = {
    "???", "adc", "and", "asl", "bcc", "bcs", "beq", "bge", "bit", "blt", "bmi", "bne", "bpl",
    "bra", "brk", "brl", "bvc", "bvs", "clc", "cld", "cli", "clp", "clr", "clv", "cmp", "cop",
    "cpa", "cpx", "cpy", "csp", "dea", "dec", "dex", "dey", "eor", "hlt", "ina", "inc", "inx",
    "iny", "jml", "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn", "mvp", "nop", "ora",
    "pea", "pei", "per", "pha", "phb", "phd", "phk", "php", "phx", "phy", "pla", "plb", "pld",
    "plp", "plx", "ply", "psh", "pul", "rep", "ret", "rol", "ror", "rsl", "rti", "rtl", "rts",
    "sbc", "sec", "sed", "sei", "sep", "shl", "shr", "sta", "stp", "stx", "sty", "stz", "swa",
    "tad", "tas", "tax", "tay", "tcb", "tcd", "tcs", "tda", "tdc", "trb", "tsa", "tsb", "tsc",
    "tsx", "txa", "txs", "txy", "tya", "tyx", "wai", "wdm", "xba", "xce"};

constexpr AddressingMode kModes[] = {
    {0x00, 0, 0, 0, ""},       {0x03, 1, -1, -1, "#$X"},  {0x17, 1, 1, 2, "#$X"},
    {0x18, 1, 2, 4, "#$X"},    {0x01, 1, 2, 4, "$X"},     {0x04, 1, 3, 6, "$X"},
    {0x05, 1, 1, 2, "$X"},     {0x19, 0, 0, 0, "a"},      {0x06, 1, 1, 2, "($X),y"},
    {0x07, 1, 1, 2, "[$X],y"}, {0x08, 1, 1, 2, "($X,x)"}, {0x09, 1, 1, 2, "$X,x"},
    {0x0A, 1, 1, 2, "$X,y"},   {0x0B, 1, 2, 4, "($X,x)"}, {0x0C, 1, 2, 4, "($X,y)"},
    {0x14, 1, 3, 6, "($X,x)"}, {0x10, 2, 1, 4, "$X"},     {0x11, 2, 2, 4, "$X"},
    {0x12, 1, 1, 2, "($X)"},   {0x0F, 1, 2, 4, "($X)"},   {0x0D, 1, 1, 2, "[$X]"},
    {0x15, 1, 2, 4, "[$X,x]"}, {0x16, 1, 1, 2, "($X,s)"}, {0x13, 1, 1, 2, "($X,s),y"},
    {0x0E, 1, 2, 2, "$X,$X"},
};

// rep and sep set the register width; pea followed by two plb sets DBR.
constexpr TrackingRule kRules65816[] = {
    {0xC2, "XX", "MODE (X&$30)?16:8"},
    {0xE2, "XX", "MODE (X&$30)?8:16"},
    {0xF4, "XXYYABAB", "DBR Y"},
};

// Reads one expression of a rule action from `pos`; `pos` ends after the
// character that ended the expression.
std::uint32_t EvaluateAt(std::string_view text, std::size_t& pos, std::uint32_t x,
                         std::uint32_t y) {
    auto skipSpaces = [&] {
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
    };
    skipSpaces();
    std::uint32_t primary = 0;
    if (pos < text.size()) {
        char c = text[pos];
        if (c == '$') {
            ++pos;
            while (pos < text.size() && HexDigitValue(static_cast<unsigned char>(text[pos])) >= 0) {
                primary = primary * 16 +
                          std::uint32_t(HexDigitValue(static_cast<unsigned char>(text[pos])));
                ++pos;
            }
        } else if (c >= '0' && c <= '9') {
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                primary = primary * 10 + std::uint32_t(text[pos] - '0');
                ++pos;
            }
        } else if (c == 'X') {
            primary = x;
            ++pos;
        } else if (c == 'Y') {
            primary = y;
            ++pos;
        } else if (c == '(') {
            ++pos;
            primary = EvaluateAt(text, pos, x, y);
        }
    }
    skipSpaces();
    char op = pos < text.size() ? text[pos] : '\0';
    if (pos < text.size()) {
        ++pos;
    }
    if (op == '&') {
        return primary & EvaluateAt(text, pos, x, y);
    }
    if (op == '?') {
        if (primary != 0) {
            std::uint32_t value = EvaluateAt(text, pos, x, y);
            pos = text.size();
            return value;
        }
        std::size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos) {
            pos = text.size();
            return 0;
        }
        pos = colon + 1;
        return EvaluateAt(text, pos, x, y);
    }
    return primary;
}

} // namespace

CpuDescription Make65816Description() {
    CpuDescription cpu;
    cpu.name = "65816";
    cpu.instructions = &Instructions65816();
    cpu.rules = kRules65816;
    cpu.mode = 16;
    cpu.dbr = 0;
    return cpu;
}

CpuDescription MakeNoneDescription() {
    CpuDescription cpu;
    cpu.name = "none";
    cpu.mode = 8;
    cpu.dbr = 0;
    return cpu;
}

CpuDescription& The65816Description() {
    static CpuDescription cpu = Make65816Description();
    return cpu;
}

CpuDescription& TheNoneDescription() {
    static CpuDescription cpu = MakeNoneDescription();
    return cpu;
}

int FindMnemonic(std::string_view name) {
    int low = 1;
    int high = kMnemonicCount;
    while (low <= high) {
        int middle = (low + high) / 2;
        std::string_view candidate = kMnemonics[std::size_t(middle)];
        // Byte order: compare as unsigned characters.
        int order = 0;
        std::size_t common = std::min(candidate.size(), name.size());
        for (std::size_t i = 0; i < common && order == 0; ++i) {
            order = int(static_cast<unsigned char>(candidate[i])) -
                    int(static_cast<unsigned char>(name[i]));
        }
        if (order == 0) {
            order = candidate.size() < name.size() ? -1 : (candidate.size() > name.size() ? 1 : 0);
        }
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return 0;
}

const char* MnemonicName(int number) {
    if (number < 1 || number > kMnemonicCount) {
        return kMnemonics[0];
    }
    return kMnemonics[std::size_t(number)];
}

std::span<const AddressingMode> ModeTable() {
    return kModes;
}

const AddressingMode* FindMode(int mode) {
    for (const auto& row : kModes) {
        if (row.mode == mode) {
            return &row;
        }
    }
    return nullptr;
}

int OperandSize(int mode, int cpuMode) {
    const AddressingMode* row = FindMode(mode);
    if (!row) {
        return 0;
    }
    return row->size == -1 ? cpuMode / 8 : row->size;
}

int ModeKind(int mode) {
    const AddressingMode* row = FindMode(mode);
    return row ? row->kind : 0;
}

bool IsBranchMnemonic(int mnemonic) {
    static const int branches[] = {FindMnemonic("bcc"), FindMnemonic("bcs"), FindMnemonic("beq"),
                                   FindMnemonic("bmi"), FindMnemonic("bne"), FindMnemonic("bpl"),
                                   FindMnemonic("bra"), FindMnemonic("brl")};
    return std::find(std::begin(branches), std::end(branches), mnemonic) != std::end(branches);
}

void ApplyTrackingRules(CpuDescription& cpu, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < bytes.size() ? bytes[i] : 0; };
    for (const auto& rule : cpu.rules) {
        if (rule.opcode != bytes[0]) {
            continue;
        }
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        int xShift = 0;
        int yShift = 0;
        bool applies = true;
        std::string_view pattern = rule.pattern;
        for (std::size_t pair = 0; pair * 2 < pattern.size(); ++pair) {
            std::uint8_t value = byteAt(pair + 1);
            char first = pattern[pair * 2];
            if (first == 'X') {
                if (xShift < 32) {
                    x |= std::uint32_t(value) << xShift;
                }
                xShift += 8;
            } else if (first == 'Y') {
                if (yShift < 32) {
                    y |= std::uint32_t(value) << yShift;
                }
                yShift += 8;
            } else {
                static const char digits[] = "0123456789ABCDEF";
                char second = pair * 2 + 1 < pattern.size() ? pattern[pair * 2 + 1] : '\0';
                if (first != digits[value >> 4] || second != digits[value & 15]) {
                    applies = false;
                    break;
                }
            }
        }
        if (!applies) {
            continue;
        }
        std::string_view action = rule.action;
        if (StartsWithIgnoringCase(action, "MODE")) {
            cpu.mode = std::uint8_t(EvaluateRule(action.size() > 5 ? action.substr(5) : "", x, y));
        } else if (StartsWithIgnoringCase(action, "DBR")) {
            cpu.dbr = std::uint8_t(EvaluateRule(action.size() > 4 ? action.substr(4) : "", x, y));
        }
    }
}

std::uint32_t EvaluateRule(std::string_view text, std::uint32_t x, std::uint32_t y) {
    std::size_t pos = 0;
    return EvaluateAt(text, pos, x, y);
}

} // namespace patch
