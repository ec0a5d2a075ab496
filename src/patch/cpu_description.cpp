/*
 * Supplies the 65816 mnemonic and addressing-mode tables, the lookups over them, and a small
 * interpreter that updates register widths and DBR from decoded bytes. An operand's size starts
 * from its mode row, and a negative entry there is resolved against the current widths, so the
 * result depends on the rules already applied. ApplyTrackingRules drives the interpreter:
 * MatchRule captures X and Y from the bytes, TargetOf picks the register, and EvaluateRule
 * computes the value to store. The tables are constant; the changing state lives in the caller's
 * CpuDescription, which must therefore see instructions in program order.
 */
#include "patch/cpu_description.h"

#include "common/ascii.h"
#include "common/hex_digits.h"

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

// Columns are mode number, kind, operand bytes, digits and text form. Several rows share a text
// form such as "$X", so the text alone does not identify a mode. Relative rows show more digits
// than they store (0x10 has 1 byte but 4 digits) because the listing text is the target address,
// not the displacement.
constexpr AddressingMode kModes[] = {
    {0x00, 0, 0, 0, ""},       {0x03, 1, -1, -1, "#$X"},  {0x17, 1, 1, 2, "#$X"},
    {0x18, 1, 2, 4, "#$X"},    {0x01, 1, 2, 4, "$X"},     {0x04, 1, 3, 6, "$X"},
    {0x05, 1, 1, 2, "$X"},     {0x19, 0, 0, 0, "a"},      {0x06, 1, 1, 2, "($X),y"},
    {0x07, 1, 1, 2, "[$X],y"}, {0x08, 1, 1, 2, "($X,x)"}, {0x09, 1, 1, 2, "$X,x"},
    {0x0A, 1, 1, 2, "$X,y"},   {0x0B, 1, 2, 4, "($X,x)"}, {0x0C, 1, 2, 4, "($X,y)"},
    {0x14, 1, 3, 6, "($X,x)"}, {0x10, 2, 1, 4, "$X"},     {0x11, 2, 2, 4, "$X"},
    {0x12, 1, 1, 2, "($X)"},   {0x0F, 1, 2, 4, "($X)"},   {0x0D, 1, 1, 2, "[$X]"},
    {0x15, 1, 2, 4, "[$X,x]"}, {0x16, 1, 1, 2, "($X,s)"}, {0x13, 1, 1, 2, "($X,s),y"},
    {0x0E, 1, 2, 2, "$X,$X"},  {0x1A, 1, -2, -2, "#$X"},  {0x1B, 1, 1, 2, "$X"},
};

// rep and sep change the widths whose flags they name (M, 20h, for the
// accumulator; X, 10h, for the index registers) and keep the others; sec
// followed by xce enters emulation mode, where both are 8 bits; pea
// followed by two plb sets DBR.
constexpr TrackingRule kRules65816[] = {
    {0xC2, "XX", "MWIDTH (X&$20)?16:KEEP"},
    {0xC2, "XX", "XWIDTH (X&$10)?16:KEEP"},
    {0xE2, "XX", "MWIDTH (X&$20)?8:KEEP"},
    {0xE2, "XX", "XWIDTH (X&$10)?8:KEEP"},
    {0x38, "FB", "MODE 8"},
    {0xF4, "XXYYABAB", "DBR Y"},
};

// Inputs of one rule evaluation. MatchRule fills x and y and zeroes keep, so keep has to be set
// after matching.
struct Values {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t keep;
};

// Reads one expression of a rule action from `pos`; `pos` ends after the
// character that ended the expression.
std::uint32_t EvaluateAt(std::string_view text, std::size_t& pos, const Values& values) {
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
            primary = values.x;
            ++pos;
        } else if (c == 'Y') {
            primary = values.y;
            ++pos;
        } else if (text.substr(pos, 4) == "KEEP") {
            // KEEP is matched in upper case only, as are X and Y.
            primary = values.keep;
            pos += 4;
        } else if (c == '(') {
            ++pos;
            // The nested call also consumes the closing parenthesis, so parsing resumes right
            // behind it.
            primary = EvaluateAt(text, pos, values);
        }
    }
    skipSpaces();
    char op = pos < text.size() ? text[pos] : '\0';
    // Stepping over the terminator is what lets a caller continue after ")" or ":". At the end of
    // the text op is NUL and the primary is returned as it is.
    if (pos < text.size()) {
        ++pos;
    }
    // The right side is everything that follows, including a conditional, so "&" does not bind
    // tighter than "?". Rules therefore need the parentheses in "(X&$20)?8:KEEP".
    if (op == '&') {
        return primary & EvaluateAt(text, pos, values);
    }
    // With "(X&$20)?8:KEEP" and X = $30, the parentheses give $20 and the result is 8. With X =
    // $10 they give 0, so parsing jumps past the colon and yields KEEP.
    if (op == '?') {
        if (primary != 0) {
            std::uint32_t value = EvaluateAt(text, pos, values);
            // Skips the alternative, which must not be read as further input.
            pos = text.size();
            return value;
        }
        std::size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos) {
            pos = text.size();
            return 0;
        }
        pos = colon + 1;
        return EvaluateAt(text, pos, values);
    }
    return primary;
}

} // namespace

CpuDescription Make65816Description() {
    CpuDescription cpu;
    cpu.name = "65816";
    cpu.instructions = &Instructions65816();
    cpu.rules = kRules65816;
    cpu.widths = RegisterWidths(16);
    cpu.dbr = 0;
    return cpu;
}

CpuDescription MakeNoneDescription() {
    CpuDescription cpu;
    cpu.name = "none";
    // The instruction pointer stays null and the rules stay empty, so hasInstructions() is false
    // and ApplyTrackingRules leaves the widths alone.
    cpu.widths = RegisterWidths(8);
    cpu.dbr = 0;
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
        // Equal so far means one name is a prefix of the other, and the shorter sorts first:
        // searching "br" against "bra" gives 1 and moves the search down.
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
    // Each mode's row by number, made once: every decode looks its mode up.
    static const std::array<const AddressingMode*, 256> kRows = [] {
        std::array<const AddressingMode*, 256> rows{};
        for (const auto& row : kModes) {
            // The first row wins if a mode number is repeated. Numbers without a row, such as
            // 0x02, stay null.
            if (rows[row.mode] == nullptr) {
                rows[row.mode] = &row;
            }
        }
        return rows;
    }();
    return mode >= 0 && mode < 256 ? kRows[std::size_t(mode)] : nullptr;
}

namespace {

// A size or digit count of the mode table, with the register-sized ones
// resolved: `bytes` of a register width, or twice that for digits.
int ResolveSize(int value, RegisterWidths widths, int perByte) {
    if (value == kAccumulatorSized) {
        // A 16-bit accumulator gives 2 bytes (perByte 1) or 4 digits (perByte 2); an 8-bit one
        // gives 1 and 2.
        return perByte * (widths.accumulator / 8);
    }
    if (value == kIndexSized) {
        return perByte * (widths.index / 8);
    }
    return value;
}

} // namespace

int OperandSize(int mode, RegisterWidths widths) {
    const AddressingMode* row = FindMode(mode);
    if (!row) {
        return 0;
    }
    return ResolveSize(row->size, widths, 1);
}

int OperandDigits(const AddressingMode& row, RegisterWidths widths) {
    return ResolveSize(row.digits, widths, 2);
}

int ModeKind(int mode) {
    const AddressingMode* row = FindMode(mode);
    return row ? row->kind : 0;
}

bool IsBranchMnemonic(int mnemonic) {
    // The names are resolved once, on the first call. Each is in kMnemonics, so the unknown number
    // 0 is not among them and yields false.
    static const int branches[] = {FindMnemonic("bcc"), FindMnemonic("bcs"), FindMnemonic("beq"),
                                   FindMnemonic("bmi"), FindMnemonic("bne"), FindMnemonic("bpl"),
                                   FindMnemonic("bra"), FindMnemonic("brl")};
    return std::find(std::begin(branches), std::end(branches), mnemonic) != std::end(branches);
}

namespace {

// Whether `rule` finds its pattern in the bytes after the opcode; the
// captured X and Y values when it does.
bool MatchRule(const TrackingRule& rule, std::span<const std::uint8_t> bytes, Values& values) {
    // Reading past the end as 0 means a lone rep opcode captures X = 0, and its rules then keep
    // both widths.
    auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < bytes.size() ? bytes[i] : 0; };
    values = {};
    int xShift = 0;
    int yShift = 0;
    std::string_view pattern = rule.pattern;
    for (std::size_t pair = 0; pair * 2 < pattern.size(); ++pair) {
        // Pair 0 of the pattern describes the byte after the opcode, hence the + 1.
        std::uint8_t value = byteAt(pair + 1);
        char first = pattern[pair * 2];
        if (first == 'X') {
            // Captures are little-endian, the first byte lowest. The limit avoids a shift by 32 or
            // more, which is undefined, and drops any bytes past the fourth.
            if (xShift < 32) {
                values.x |= std::uint32_t(value) << xShift;
            }
            xShift += 8;
        } else if (first == 'Y') {
            if (yShift < 32) {
                values.y |= std::uint32_t(value) << yShift;
            }
            yShift += 8;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            char second = pair * 2 + 1 < pattern.size() ? pattern[pair * 2 + 1] : '\0';
            // Literal pairs compare with upper-case digits, so a pattern must spell them in upper
            // case. A failed match may leave partial captures in `values`.
            if (first != digits[value >> 4] || second != digits[value & 15]) {
                return false;
            }
        }
    }
    return true;
}

// The register an action sets, and the length of its name with the
// blank after it.
struct ActionTarget {
    enum class Register { None, Both, Accumulator, Index, Dbr } reg = Register::None;
    std::size_t skip = 0;
};

ActionTarget TargetOf(std::string_view action) {
    using R = ActionTarget::Register;
    if (StartsWithIgnoringCase(action, "MWIDTH")) {
        // The skip counts the name plus one blank: "MWIDTH " is 7 characters.
        return {R::Accumulator, 7};
    }
    if (StartsWithIgnoringCase(action, "XWIDTH")) {
        return {R::Index, 7};
    }
    if (StartsWithIgnoringCase(action, "MODE")) {
        return {R::Both, 5};
    }
    if (StartsWithIgnoringCase(action, "DBR")) {
        return {R::Dbr, 4};
    }
    return {};
}

} // namespace

void ApplyTrackingRules(CpuDescription& cpu, std::span<const std::uint8_t> bytes,
                        TrackedRegisters which, RuleLength length) {
    // Both bytes[0] and the size() - 1 below rely on at least one byte.
    if (bytes.empty()) {
        return;
    }
    using R = ActionTarget::Register;
    // Matching does not stop at the first hit, since rep and sep each need two rules. For E2 20
    // the first sets the accumulator to 8 and the second keeps the index width.
    for (const auto& rule : cpu.rules) {
        Values values{};
        if (rule.opcode != bytes[0] || !MatchRule(rule, bytes, values)) {
            continue;
        }
        // A pattern has two characters per byte after the opcode: "XXYYABAB" needs exactly 5 bytes
        // in all. This keeps a rule from firing again when the same opcode is offered with more
        // bytes behind it.
        if (length == RuleLength::Exact &&
            std::string_view(rule.pattern).size() != 2 * (bytes.size() - 1)) {
            continue;
        }
        std::string_view action = rule.action;
        const ActionTarget target = TargetOf(action);
        if (target.reg == R::Dbr && which == TrackedRegisters::WidthsOnly) {
            continue;
        }
        // KEEP is the current value of the one register being set. MODE sets two registers, which
        // have no single old value, so it gets 0.
        values.keep = target.reg == R::Accumulator ? cpu.widths.accumulator
                      : target.reg == R::Index     ? cpu.widths.index
                      : target.reg == R::Dbr       ? cpu.dbr
                                                   : 0;
        // substr throws when the start lies past the end, so an action without an expression
        // becomes empty text, which evaluates to 0.
        const std::string_view expression =
            action.size() > target.skip ? action.substr(target.skip) : std::string_view();
        const auto value = std::uint8_t(EvaluateRule(expression, values.x, values.y, values.keep));
        switch (target.reg) {
        case R::Both:
            cpu.widths = RegisterWidths(value);
            break;
        case R::Accumulator:
            cpu.widths.accumulator = value;
            break;
        case R::Index:
            cpu.widths.index = value;
            break;
        case R::Dbr:
            // For F4 12 7E AB AB, X captures $12 and Y captures $7E, so "DBR Y" stores $7E, the
            // high byte of the pushed word.
            cpu.dbr = value;
            break;
        case R::None:
            break;
        }
    }
}

std::uint32_t EvaluateRule(std::string_view text, std::uint32_t x, std::uint32_t y,
                           std::uint32_t keep) {
    std::size_t pos = 0;
    // The final position is discarded, so text after the first complete expression is ignored.
    return EvaluateAt(text, pos, Values{x, y, keep});
}

} // namespace patch
