/*
 * Prints catalogue messages, keeps the current image's handle and reads numbers and addresses from
 * text. Messages are expanded either from the shared error record or, for notices, from a record
 * of their own. The handle is 0 when no image is loaded. Address reading tries the bank-apart form
 * first and falls back to plain numbers.
 */
#include "console/console.h"

#include "common/decimal.h"
#include "common/hex_digits.h"
#include "messages/message_catalogue.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <cstdio>
#include <optional>
#include <string_view>

void PrintLastError() {
    char buffer[512];
    Kelvarin_GetLastError(buffer, sizeof buffer);
    std::printf("%s\n", buffer);
}

void PrintMessage(MessageId id) {
    std::printf("%s\n", ExpandMessage(id, 512).c_str());
}

void PrintMessageInline(MessageId id) {
    std::printf("%s", ExpandMessage(id, 512).c_str());
}

// The values go into the shared record before the message is expanded, since the expansion reads
// them from there.
void PrintMessage(MessageId id, std::initializer_list<TextArg> data) {
    int index = 0;
    for (const TextArg& value : data) {
        Kelvarin_SetErrorData(index++, value);
    }
    PrintMessage(id);
}

void PrintNotice(const Diagnostic& notice) {
    std::printf("%s\n", ExpandMessage(notice.id, RecordOf(notice)).c_str());
}

// The returned diagnostic is marked as printed, so FinishCommand skips reporting and printing but
// still releases the image and returns -1.
Diagnostic PrintedFailure(const Diagnostic& message) {
    PrintNotice(message);
    return Diagnostic::alreadyPrinted(message.id);
}

void ReleaseCurrentImage() {
    if (CurrentRomHandle() != 0) {
        Kelvarin_ReleaseROM(CurrentRomHandle());
        // Clearing the handle makes a second call do nothing.
        CurrentRomHandle() = 0;
    }
}

Status LoadCurrentImage(const char* path) {
    const Result<int> handle = rom::LoadImage(path);
    // A failed load leaves the current handle as it was.
    if (!handle) {
        return handle.diagnostic();
    }
    CurrentRomHandle() = handle.value();
    return {};
}

std::int32_t ParseHex(const char* text) {
    std::uint32_t value = 0;
    for (const char* p = text; p && *p; ++p) {
        char c = *p;
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value += std::uint32_t(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value += std::uint32_t(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            value += std::uint32_t(c - 'a' + 10);
        } else if (c == 'h' || c == 'H') {
            // Each character shifts the value first, so a closing h has to take that shift back:
            // "1Fh" reaches 1F0h here and returns to 1Fh.
            value = std::uint32_t(std::int32_t(value) / 16);
        }
    }
    return std::int32_t(value);
}

std::int32_t ParseNumber(const char* text) {
    if (!text || !*text) {
        return 0;
    }
    // The prefixes are tested before the trailing h, and decimal is what remains: "$10", "0x10"
    // and "10h" all give 16, "10" gives 10.
    if (text[0] == '$') {
        return ParseHex(text + 1);
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseHex(text + 2);
    }
    char last = text[std::char_traits<char>::length(text) - 1];
    if (last == 'h' || last == 'H') {
        return ParseHex(text);
    }
    return ReadSaturatingDecimal(text);
}

namespace {

// The value of hexadecimal digits, or nullopt when there are none or
// others among them.
std::optional<std::uint32_t> HexDigits(std::string_view text) {
    // Eight digits fill 32 bits exactly, so the sum below can't overflow.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + std::uint32_t(digit);
    }
    return value;
}

} // namespace

std::optional<BankedAddress> ReadBankApart(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view bank = text.substr(0, colon);
    std::string_view within = text.substr(colon + 1);
    if (!bank.empty() && bank[0] == '$') {
        bank.remove_prefix(1);
    }
    if (!within.empty() && (within.back() == 'h' || within.back() == 'H')) {
        within.remove_suffix(1);
    }
    // At most two digits for the bank and four for the address keep them within FFh and FFFFh.
    // "$05:8800h" gives bank 5 and address 8800h.
    const std::optional<std::uint32_t> b = bank.size() <= 2 ? HexDigits(bank) : std::nullopt;
    const std::optional<std::uint32_t> w = within.size() <= 4 ? HexDigits(within) : std::nullopt;
    if (!b || !w) {
        return std::nullopt;
    }
    return BankedAddress{*b, *w};
}

bool IsBankApartAddress(const char* text) {
    return text && ReadBankApart(text).has_value();
}

Result<std::int32_t> ReadAddress(const char* text) {
    const std::optional<BankedAddress> banked = text ? ReadBankApart(text) : std::nullopt;
    if (!banked) {
        return ParseNumber(text);
    }
    const Result<std::int64_t> offset = rom::BankedOffset(*banked);
    if (!offset) {
        return offset.diagnostic();
    }
    // The range is checked on the 64-bit offset, before it is narrowed to 32 bits.
    if (offset.value() < 0 || offset.value() >= Kelvarin_GetROMSize()) {
        return Diagnostic::of(KVERR_ADDRESS_NOT_IN_IMAGE, "unknown", {text});
    }
    return std::int32_t(offset.value());
}

int FontNumber(char c) {
    if (c >= '2' && c <= '9') {
        return c - '0';
    }
    // J in either case is another way to ask for table 2; a missing digit, '1' or any other
    // character gives table 1.
    if (c == 'J' || c == 'j') {
        return 2;
    }
    return 1;
}
