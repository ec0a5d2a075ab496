#include "patch/operands.h"
#include "text/hex_digits.h"

#include "messages/run_log.h"

namespace patch {

namespace {

bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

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
        value = value * 10 + std::uint32_t(c - '0');
    }
    return value;
}

NormalisedOperand NormaliseOperand(int mnemonic, std::string_view text,
                                   const OperandContext& context) {
    NormalisedOperand result;
    const bool branch = IsBranchMnemonic(mnemonic);
    const char* mnemonicName = MnemonicName(mnemonic);
    auto invalid = [&]() -> NormalisedOperand& {
        result.kind = NormalisedOperand::Kind::Error;
        result.error = KVERR_INVALID_OPERAND;
        result.data0 = mnemonicName;
        result.data1 = std::string(text);
        result.text.clear();
        return result;
    };
    std::size_t pos = 0;
    const std::size_t end = text.size();
    while (pos < end) {
        char c = text[pos];
        if (c == '$') {
            std::size_t start = ++pos;
            while (pos < end && HexDigitValue(static_cast<unsigned char>(text[pos])) >= 0) {
                ++pos;
            }
            if (branch) {
                if (pos != end) {
                    return invalid();
                }
                // Digits beyond 32 bits shift out, as in ReadNumber.
                result.kind = NormalisedOperand::Kind::BranchAddress;
                result.target = ReadHexDigits(text.substr(start, pos - start)).value_or(0);
                result.text.clear();
                return result;
            }
            result.text += '$';
            result.text.append(text.substr(start, pos - start));
            while (pos < end && IsBlank(text[pos])) {
                ++pos;
            }
            if (pos < end && text[pos] != ',' && text[pos] != ')' && text[pos] != ']') {
                return invalid();
            }
        } else if (IsDecimal(c)) {
            std::uint32_t value = 0;
            while (pos < end && IsDecimal(text[pos])) {
                value = value * 10 + std::uint32_t(text[pos] - '0');
                ++pos;
            }
            if (mnemonic == FindMnemonic("jsl")) {
                result.mappingBase = std::int32_t(value & 0xC00000);
            }
            if (pos != end) {
                return invalid();
            }
            result.text += FormatText("#$%06X", value);
        } else if (c == ',') {
            result.text += ',';
            ++pos;
            while (pos < end && IsBlank(text[pos])) {
                ++pos;
            }
            char reg = pos < end ? Lower(text[pos]) : '\0';
            if (reg != 'x' && reg != 'y' && reg != 's') {
                return invalid();
            }
            result.text += reg;
            ++pos;
            while (pos < end && IsBlank(text[pos])) {
                ++pos;
            }
            if (pos < end && text[pos] != ')' && text[pos] != ']') {
                return invalid();
            }
        } else if (IsLetter(c)) {
            std::size_t start = pos;
            while (pos < end && (IsLetter(text[pos]) || IsDecimal(text[pos]) || text[pos] == '_')) {
                ++pos;
            }
            std::string_view name = text.substr(start, pos - start);
            const NameNode* variable = context.variables.findByName(name);
            if (branch) {
                // The rest of the operand is not read: the name is the target.
                result.text.clear();
                if (variable) {
                    result.kind = NormalisedOperand::Kind::BranchAddress;
                    result.target = std::uint32_t(variable->value) & 0xFFFFFF;
                } else {
                    result.kind = NormalisedOperand::Kind::BranchLabel;
                    result.text = std::string(name);
                }
                return result;
            }
            if (variable) {
                const auto value = std::uint32_t(variable->value);
                const std::uint32_t bank = (value >> 16) & 0xFF;
                const bool sameBankCall =
                    mnemonic == FindMnemonic("jsr") && context.blockAddress != -1 &&
                    bank == ((std::uint32_t(context.blockAddress) >> 16) & 0xFF);
                // A long call takes its bank from the operand, never from
                // the data bank: its 24 bits are kept.
                const bool longCall = mnemonic == FindMnemonic("jsl");
                if (sameBankCall || (bank == context.dbr && !longCall)) {
                    result.text += FormatText("$%04X", value & 0xFFFF);
                } else {
                    result.text += FormatText("$%06X", value & 0xFFFFFF);
                }
            } else if (name.size() == 1 &&
                       (Lower(name[0]) == 'a' || Lower(name[0]) == 'x' || Lower(name[0]) == 'y')) {
                result.text += Lower(name[0]);
            } else {
                result.kind = NormalisedOperand::Kind::Error;
                result.error = KVERR_UNKNOWN_VARIABLE;
                result.data0 = std::string(name);
                result.data1 = "variable";
                result.text.clear();
                return result;
            }
        } else {
            result.text += c;
            ++pos;
        }
    }
    return result;
}

bool MatchOperand(std::string_view text, int mode, std::uint32_t& value, int cpuMode) {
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
        if (format[f] == 'X') {
            while (t < text.size() && HexDigitValue(static_cast<unsigned char>(text[t])) >= 0) {
                number = (number << 4) |
                         std::uint64_t(HexDigitValue(static_cast<unsigned char>(text[t])));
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
            ++f;
        } else if (t < text.size() && text[t] == ' ') {
            ++t;
        } else {
            return false;
        }
    }
    if (t != text.size()) {
        return false;
    }
    value = std::uint32_t(number);
    int size = row->size == -1 ? cpuMode / 8 : row->size;
    if (number > 0xFFFFFFFFull) {
        return false;
    }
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

std::string FormatOperand(int mode, std::int32_t address, std::span<const std::uint8_t> bytes,
                          int cpuMode) {
    const AddressingMode* row = FindMode(mode);
    if (!row) {
        return {};
    }
    auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < bytes.size() ? bytes[i] : 0; };
    const int size = row->size == -1 ? cpuMode / 8 : row->size;
    const int digits = row->digits == -1 ? 2 * (cpuMode / 8) : row->digits;
    std::uint32_t operand = 0;
    for (int i = size - 1; i >= 0; --i) {
        operand = (operand << 8) | byteAt(std::size_t(i) + 1);
    }
    std::uint32_t shown = operand;
    if (row->kind == 2) {
        std::int32_t displacement =
            size == 1 ? std::int32_t(std::int8_t(operand)) : std::int32_t(std::int16_t(operand));
        shown = std::uint32_t(address + size + 1 + displacement);
    }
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
