/*
 * Turns operand text into numbers and encodings, and bytes back into text. NormaliseOperand
 * resolves variables and number forms into one plain spelling; FindEncoding then tries that
 * spelling, through MatchOperand, against the addressing mode of each opcode of the mnemonic.
 * FormatOperand goes the other way and fills the same mode formats, in which X stands for a
 * number. Nothing is kept between calls: the state of a walk lives in an OperandNormaliser made
 * for one operand.
 */
#include "patch/operands.h"

#include "common/ascii.h"
#include "common/hex_digits.h"
#include "messages/run_log.h"

namespace patch {

namespace {

bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// No digits at all give 0, so a bare "$" reads as 0. Only the last eight digits survive: 123456789
// gives 0x23456789.
std::optional<std::uint32_t> ReadHexDigits(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | std::uint32_t(digit);
    }
    return value;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

std::optional<std::uint32_t> ReadNumber(std::string_view text) {
    if (text.empty()) {
        return 0u;
    }
    if (text.front() == '$') {
        return ReadHexDigits(text.substr(1));
    }
    // Tested before the 0x prefix, so "10h" is 16 but "0x1h" is refused, because x is no hex
    // digit. The prefix itself is accepted only with a small x.
    if (text.back() == 'h' || text.back() == 'H') {
        return ReadHexDigits(text.substr(0, text.size() - 1));
    }
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        return ReadHexDigits(text.substr(2));
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (!IsDecimal(c)) {
            return std::nullopt;
        }
        // Unsigned arithmetic: a decimal number too large for 32 bits wraps around.
        value = value * 10 + std::uint32_t(c - '0');
    }
    return value;
}

namespace {

// Walks an operand as written and builds its normalised form, one step
// per kind of character met (see NormaliseOperand).
class OperandNormaliser {
  public:
    OperandNormaliser(int mnemonic, std::string_view text, const OperandContext& context)
        : mnemonic_(mnemonic), text_(text), context_(context), branch_(IsBranchMnemonic(mnemonic)) {
    }

    // Each handler must either move pos_ forward or set done_, or the loop would not end. As an
    // example, "($12),Y" comes out as "($12),y": the brackets pass through, hexNumber copies "$12"
    // and indexRegister lowers the Y.
    NormalisedOperand run() {
        while (pos_ < text_.size() && !done_) {
            const char c = text_[pos_];
            if (c == '$') {
                hexNumber();
            } else if (IsDecimal(c)) {
                decimalNumber();
            } else if (c == ',') {
                indexRegister();
            } else if (IsLetter(c)) {
                name();
            } else {
                // "#", "(", ")", "[", "]" and blanks elsewhere pass through.
                result_.text += c;
                ++pos_;
            }
        }
        return result_;
    }

  private:
    // "$" and hexadecimal digits: a branch target, or a number copied as
    // written that must end the operand or come before "," ")" "]".
    void hexNumber() {
        const std::size_t start = ++pos_;
        while (pos_ < text_.size() && HexDigitValue(static_cast<unsigned char>(text_[pos_])) >= 0) {
            ++pos_;
        }
        const std::string_view digits = text_.substr(start, pos_ - start);
        if (branch_) {
            if (pos_ != text_.size()) {
                return invalid();
            }
            // Digits beyond 32 bits shift out, as in ReadNumber.
            finish(NormalisedOperand::Kind::BranchAddress);
            // The digits were checked one by one above, so the fallback is not reached; a "$"
            // without digits gives target 0.
            result_.target = ReadHexDigits(digits).value_or(0);
            return;
        }
        result_.text += '$';
        result_.text.append(digits);
        // Blanks after the number are dropped, so "$12 ,x" becomes "$12,x", while "$12 34" is
        // refused.
        skipBlanks();
        if (pos_ < text_.size() && !IsOneOf(text_[pos_], ",)]")) {
            invalid();
        }
    }

    // A decimal number: always an immediate, and the end of the operand.
    // After jsl it also sets the image's mapping base.
    void decimalNumber() {
        std::uint32_t value = 0;
        while (pos_ < text_.size() && IsDecimal(text_[pos_])) {
            value = value * 10 + std::uint32_t(text_[pos_] - '0');
            ++pos_;
        }
        // Done before the check for trailing text, so the base is set even when the operand is
        // then refused. Bits 22 and 23 are kept: 12615680 is 0xC08000 and gives 0xC00000.
        if (mnemonic_ == FindMnemonic("jsl")) {
            result_.mappingBase = std::int32_t(value & 0xC00000);
        }
        if (pos_ != text_.size()) {
            return invalid();
        }
        // Six digits are written whatever the size, so 10 becomes "#$00000A". MatchOperand judges
        // the value and not the digit count, so the zeros do not force a wider operand.
        result_.text += FormatText("#$%06X", value);
    }

    // "," and the register x, y or s, which must end the operand or come
    // before ")" or "]".
    void indexRegister() {
        result_.text += ',';
        ++pos_;
        skipBlanks();
        // At the end of the text reg is '\0', which IsOneOf rejects, so a trailing comma is an
        // error.
        const char reg = pos_ < text_.size() ? Lower(text_[pos_]) : '\0';
        if (!IsOneOf(reg, "xys")) {
            return invalid();
        }
        result_.text += reg;
        ++pos_;
        skipBlanks();
        if (pos_ < text_.size() && !IsOneOf(text_[pos_], ")]")) {
            invalid();
        }
    }

    // A name: a branch's target, a variable's value, or the register a, x
    // or y.
    void name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (IsLetter(text_[pos_]) || IsDecimal(text_[pos_]) || text_[pos_] == '_')) {
            ++pos_;
        }
        const std::string_view word = text_.substr(start, pos_ - start);
        // Looked up before the register test below, so a variable named x hides the register x
        // here. After a comma, indexRegister reads the letter without any lookup.
        const NameNode* variable = context_.variables.findByName(word);
        if (branch_) {
            branchToName(word, variable);
        } else if (variable) {
            result_.text += variableText(std::uint32_t(variable->value));
        } else if (word.size() == 1 && IsOneOf(Lower(word[0]), "axy")) {
            result_.text += Lower(word[0]);
        } else {
            // The error fields are filled in after finish has dropped the text built so far.
            finish(NormalisedOperand::Kind::Error);
            result_.error = KVERR_UNKNOWN_VARIABLE;
            result_.data0 = std::string(word);
            result_.data1 = "variable";
        }
    }

    // The rest of a branch's operand is not read: the name is the target,
    // a variable's address or a label.
    void branchToName(std::string_view word, const NameNode* variable) {
        if (variable) {
            finish(NormalisedOperand::Kind::BranchAddress);
            result_.target = std::uint32_t(variable->value) & 0xFFFFFF;
        } else {
            finish(NormalisedOperand::Kind::BranchLabel);
            // Must follow finish, which clears the text.
            result_.text = std::string(word);
        }
    }

    // A variable's value: four digits when a jsr calls into the open
    // block's bank or the value lies in the data bank (but not for jsl),
    // else six.
    std::string variableText(std::uint32_t value) const {
        // With data bank 0x7E, the value 0x7E1234 gives "$1234" for an ordinary instruction but
        // "$7E1234" for jsl. With the block at 0x028000, a jsr to 0x02ABCD gives "$ABCD".
        const std::uint32_t bank = (value >> 16) & 0xFF;
        const bool programBank =
            mnemonic_ == FindMnemonic("jsr") || mnemonic_ == FindMnemonic("jmp");
        // Without the test for -1, the shift would yield bank 0xFF and shorten addresses in that
        // bank although no block address is set.
        const bool sameBankCall = programBank && context_.blockAddress != -1 &&
                                  bank == ((std::uint32_t(context_.blockAddress) >> 16) & 0xFF);
        // A long call or jump takes its bank from the operand, never from
        // the data bank: its 24 bits are kept.
        const bool longCall = mnemonic_ == FindMnemonic("jsl") || mnemonic_ == FindMnemonic("jml");
        if (sameBankCall || (bank == context_.dbr && !longCall)) {
            return FormatText("$%04X", value & 0xFFFF);
        }
        return FormatText("$%06X", value & 0xFFFFFF);
    }

    // Reports the operand as written, not the part already rewritten. The walk ends only when
    // control returns to run, so callers must do nothing more afterwards.
    void invalid() {
        finish(NormalisedOperand::Kind::Error);
        result_.error = KVERR_INVALID_OPERAND;
        result_.data0 = MnemonicName(mnemonic_);
        result_.data1 = std::string(text_);
    }
    // Ends the walk with a result of `kind`; its text starts empty.
    void finish(NormalisedOperand::Kind kind) {
        result_.kind = kind;
        result_.text.clear();
        done_ = true;
    }
    void skipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) {
            ++pos_;
        }
    }
    // '\0' stands for the end of the text in indexRegister and is never a member of a set.
    static bool IsOneOf(char c, std::string_view set) {
        return c != '\0' && set.find(c) != std::string_view::npos;
    }

    const int mnemonic_;
    const std::string_view text_;
    // A reference, as text_ is a view: both must outlive the walk, which NormaliseOperand finishes
    // within one call.
    const OperandContext& context_;
    const bool branch_;
    std::size_t pos_ = 0;
    bool done_ = false;
    NormalisedOperand result_;
};

} // namespace

NormalisedOperand NormaliseOperand(int mnemonic, std::string_view text,
                                   const OperandContext& context) {
    return OperandNormaliser(mnemonic, text, context).run();
}

// Walks the mode's format and the text side by side. The value is also written when the number
// turns out too large for the mode, so it counts only if the result is true.
bool MatchOperand(std::string_view text, int mode, std::uint32_t& value, RegisterWidths widths) {
    value = 0;
    if (text.empty() && mode == modes::Implied) {
        return true;
    }
    const AddressingMode* row = FindMode(mode);
    if (!row) {
        return false;
    }
    // Wider than 32 bits never fits any mode.
    std::uint64_t number = 0;
    std::string_view format = row->format;
    std::size_t f = 0;
    std::size_t t = 0;
    while (f < format.size()) {
        // One X takes all hex digits that follow, or none. With two in a format the digits run
        // together: 12 and 34 make 0x1234.
        if (format[f] == 'X') {
            while (t < text.size() && HexDigitValue(static_cast<unsigned char>(text[t])) >= 0) {
                number = (number << 4) |
                         std::uint64_t(HexDigitValue(static_cast<unsigned char>(text[t])));
                // Holding the number just above 32 bits keeps a long run of digits from
                // overflowing 64 bits and coming back as a small value.
                if (number > 0xFFFFFFFFull) {
                    number = 0x100000000ull;
                }
                ++t;
            }
            ++f;
            continue;
        }
        if (t < text.size() && text[t] == format[f]) {
            ++t;
            // A blank in the text that the format lacks is skipped; any other difference ends the
            // match.
            ++f;
        } else if (t < text.size() && text[t] == ' ') {
            ++t;
        } else {
            return false;
        }
    }
    // Text left over after the format is used up is a mismatch, even a single trailing blank.
    if (t != text.size()) {
        return false;
    }
    value = std::uint32_t(number);
    int size = OperandSize(mode, widths);
    if (number > 0xFFFFFFFFull) {
        return false;
    }
    // Only the value decides, so "$0012" fits a one-byte operand as well as "$12" does.
    switch (size) {
    case 0:
        return number == 0;
    case 1:
        return number < 0x100;
    case 2:
        return number < 0x10000;
    case 3:
        return number < 0x1000000;
    default:
        return true;
    }
}

// Tries all 256 opcodes and keeps the best match so far.
Encoding FindEncoding(const InstructionTable& table, int mnemonic, std::string_view text,
                      RegisterWidths widths) {
    Encoding best;
    for (int opcode = 0; opcode < 256; ++opcode) {
        const Instruction& entry = table[std::size_t(opcode)];
        if (entry.mnemonic != mnemonic) {
            continue;
        }
        // Set before the operand is tried, so a caller can tell an unknown mnemonic from an
        // operand that fits none of its modes.
        best.known = true;
        std::uint32_t value = 0;
        if (!MatchOperand(text, entry.mode, value, widths)) {
            continue;
        }
        const int size = OperandSize(entry.mode, widths);
        // The strict comparison with ascending opcodes is what keeps the lower opcode on a tie.
        if (best.opcode < 0 || size < best.size) {
            best.opcode = opcode;
            best.size = size;
            best.value = value;
        }
    }
    return best;
}

std::string FormatOperand(int mode, std::int32_t address, std::span<const std::uint8_t> bytes,
                          RegisterWidths widths) {
    const AddressingMode* row = FindMode(mode);
    if (!row) {
        return {};
    }
    auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < bytes.size() ? bytes[i] : 0; };
    const int size = OperandSize(mode, widths);
    const int digits = OperandDigits(*row, widths);
    std::uint32_t operand = 0;
    // The operand is little-endian and starts after the opcode, hence the + 1: the bytes AD 34 12
    // give 0x1234.
    for (int i = size - 1; i >= 0; --i) {
        operand = (operand << 8) | byteAt(std::size_t(i) + 1);
    }
    std::uint32_t shown = operand;
    // For this kind the bytes hold a signed distance from the next instruction, and the target is
    // shown instead. At 0x8000 a one-byte operand of 0xFE is -2, so the target is 0x8000 + 2 - 2 =
    // 0x8000.
    if (row->kind == 2) {
        std::int32_t displacement =
            size == 1 ? std::int32_t(std::int8_t(operand)) : std::int32_t(std::int16_t(operand));
        shown = std::uint32_t(address + size + 1 + displacement);
    }
    // Writes exactly count digits and drops higher ones: 0x018000 in four digits is 8000.
    auto hex = [](std::uint32_t value, int count) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out(std::size_t(count), '0');
        for (int i = count - 1; i >= 0; --i) {
            out[std::size_t(i)] = kDigits[value & 15];
            value >>= 4;
        }
        return out;
    };
    std::string text;
    int numberIndex = 0;
    for (const char* f = row->format; *f; ++f) {
        if (*f != 'X') {
            text += *f;
            continue;
        }
        // A block move writes its two numbers in the reverse of their byte order: the first comes
        // from byte 2, the second from byte 1. This agrees with MatchOperand, where the first
        // number read ends up in the higher byte.
        if (row->mode == modes::BlockMove) {
            text += hex(byteAt(numberIndex == 0 ? 2 : 1), digits);
        } else {
            text += hex(shown, digits);
        }
        ++numberIndex;
    }
    return text;
}

} // namespace patch
