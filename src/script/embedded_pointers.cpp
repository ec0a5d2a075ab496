/*
 * Turns string bytes into dump text in which embedded pointers appear as references, and finds
 * such references again in script text. Decoding alternates between two steps: NextCode looks for
 * the next embedded code at a code boundary, then DecodeRun writes the stretch before it and the
 * caller's callback resolves the operand behind it. The steps share one CharTable, whose answers
 * about length and terminal code concern its latest decode, so they are read before the next
 * decode starts. FindReferences reads back the form that EmbeddedReferenceText writes, together
 * with the raw code byte in front.
 */
#include "script/embedded_pointers.h"

#include "common/hex_digits.h"
#include "messages/run_log.h"
#include "text/char_table.h"

#include <algorithm>
#include <cstdint>

namespace {

// The text of `bytes` as a dump shows it when no terminal code ends it:
// a terminal code inside is written as its bytes, so that it comes back
// as they are.
std::optional<std::string> DecodeRun(CharTable& table, int font,
                                     std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::optional<std::string> piece = table.decodeLossless(font, bytes.subspan(at));
        if (!piece) {
            return std::nullopt;
        }
        // At least one byte counts as used even when the table reports zero, so the loop must end,
        // and no more than what is left, so the next subspan stays in range.
        const std::size_t used =
            std::min(std::size_t(std::max(table.lastLength(), 1)), bytes.size() - at);
        // The piece ends with the table's own text for the terminal code. That text is cut off and
        // the code's bytes take its place: with 3 bytes used and a terminal code of 1 byte, only
        // the byte at at + 2 is written in brackets.
        if (table.endedAtTerminal()) {
            piece->resize(piece->size() -
                          std::min(piece->size(), std::size_t(table.terminalTextLength())));
            const std::size_t terminal =
                std::min(used, std::size_t(std::max(table.terminalLength(), 0)));
            for (std::size_t i = used - terminal; i < used; ++i) {
                *piece += FormatText("[%02X]", unsigned(bytes[at + i]));
            }
        }
        out += *piece;
        at += used;
    }
    return out;
}

// The offset of the first embedded code at a code boundary from `from`,
// or nullopt. With `terminated` none is looked for past the terminal
// code; else the search goes on past terminal codes inside the text.
std::optional<std::size_t> NextCode(CharTable& table, int font, std::span<const std::uint8_t> bytes,
                                    std::size_t from, bool terminated, std::uint8_t code) {
    std::vector<CharTable::CodeRead> codes;
    while (from < bytes.size()) {
        codes.clear();
        if (!table.decodeListing(font, bytes.subspan(from), codes)) {
            return std::nullopt;
        }
        // Starts in the listing count from `from`, so they are moved back to offsets in `bytes`.
        // Only bytes where a listed read starts are compared, so an equal byte within a longer
        // code is not taken for a pointer.
        for (const CharTable::CodeRead& read : codes) {
            if (read.entry < 256 && read.start < bytes.size() - from &&
                bytes[from + read.start] == code) {
                return from + read.start;
            }
        }
        // A length below one would leave `from` in place and repeat the same search forever.
        if (terminated || !table.endedAtTerminal() || table.lastLength() < 1) {
            return std::nullopt;
        }
        from += std::size_t(table.lastLength());
    }
    return std::nullopt;
}

} // namespace

std::optional<EmbeddedDecode> DecodeWithEmbedded(CharTable& table, int font,
                                                 std::span<const std::uint8_t> bytes,
                                                 bool terminated, const EmbeddedPointer& embedded,
                                                 bool bigEndian,
                                                 const EmbeddedReference& reference) {
    EmbeddedDecode out;
    // At most four bytes fit the 32-bit value built below. A size of zero or less turns the search
    // off, and the text is decoded without references.
    const std::size_t size = std::size_t(std::clamp(embedded.size, 0, 4));
    std::size_t pos = 0;
    while (true) {
        const std::optional<std::size_t> at =
            size == 0 ? std::nullopt : NextCode(table, font, bytes, pos, terminated, embedded.code);
        if (!at) {
            // The rest: up to the terminal code, or the whole text.
            if (terminated) {
                std::optional<std::string> rest = table.decodeLossless(font, bytes.subspan(pos));
                if (!rest) {
                    return std::nullopt;
                }
                out.text += *rest;
                // lastLength counts from pos, so the bytes already passed are added.
                out.length = std::int32_t(pos) + table.lastLength();
            } else {
                std::optional<std::string> rest = DecodeRun(table, font, bytes.subspan(pos));
                if (!rest) {
                    return std::nullopt;
                }
                out.text += *rest;
                out.length = std::int32_t(bytes.size());
            }
            return out;
        }
        // The text before the code holds no terminal code.
        std::optional<std::string> before = DecodeRun(table, font, bytes.subspan(pos, *at - pos));
        if (!before) {
            return std::nullopt;
        }
        out.text += *before;
        out.text += FormatText("[%02X]", unsigned(embedded.code));
        const std::size_t operand = *at + 1;
        // The code lies inside `bytes`, so operand is at most bytes.size() and the subtraction
        // cannot wrap. An operand cut short by the end of the data is not resolved; the bytes
        // present are written raw.
        const std::size_t available = std::min(size, bytes.size() - operand);
        std::optional<std::string> ref;
        if (available == size) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < size; ++i) {
                // For operand bytes 12 34, the big-endian shifts 8 and 0 give 0x1234, the
                // little-endian shifts 0 and 8 give 0x3412.
                const std::size_t shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
                value |= std::uint32_t(bytes[operand + i]) << shift;
            }
            ref = reference ? reference(operand, value) : std::nullopt;
        }
        if (ref) {
            out.text += *ref;
        } else {
            // A pointer that leads to no string of the dump keeps its bytes.
            for (std::size_t i = 0; i < available; ++i) {
                out.text += FormatText("[%02X]", unsigned(bytes[operand + i]));
            }
        }
        // Continuing behind the operand keeps its bytes from being read as text, even one equal to
        // the embedded or terminal code.
        pos = operand + available;
        if (pos >= bytes.size()) {
            out.length = std::int32_t(bytes.size());
            return out;
        }
    }
}

// Four digits are a minimum, not a limit: index 5 gives {M0005}, index 0x12345 gives {M12345}.
std::string EmbeddedReferenceText(std::int32_t index) {
    return FormatText("{M%04X}", unsigned(index));
}

std::vector<TextReference> FindReferences(std::string_view text, std::uint8_t code) {
    std::vector<TextReference> found;
    const std::string head = FormatText("[%02X]{M", unsigned(code));
    std::size_t at = 0;
    while (at + head.size() < text.size()) {
        const std::size_t start = at;
        bool same = true;
        for (std::size_t i = 0; i < head.size() && same; ++i) {
            const char a = text[start + i];
            const char b = head[i];
            // Only a to f in the text are folded, since head holds capital digits: for code F0,
            // [f0]{M5} matches but [F0]{m5} does not.
            same = a == b || (a >= 'a' && a <= 'f' && a - 'a' + 'A' == b);
        }
        if (!same) {
            ++at;
            continue;
        }
        std::size_t p = start + head.size();
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (p < text.size() && HexDigitValue((unsigned char)text[p]) >= 0) {
            // Eight digits reach at most 0xFFFFFFFF. From the ninth on, leading zeros included,
            // the value stays at INT64_MAX, so a long number cannot overflow.
            value = digits < 8 ? value * 16 + HexDigitValue((unsigned char)text[p]) : INT64_MAX;
            ++digits;
            ++p;
        }
        if (digits == 0 || p >= text.size() || text[p] != '}') {
            ++at;
            continue;
        }
        // [F0]{M0005} at the start of the text gives start 0, end 11 and target 5. The search
        // resumes at end, so references do not overlap.
        found.push_back({start, p + 1, value});
        at = p + 1;
    }
    return found;
}
