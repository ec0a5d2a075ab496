// Encoding and decoding through a font of the character table.
#include "text/string_codec.h"
#include "text/hex_digits.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "text/char_table.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The byte of two characters read as hex digits (others count as 0).
std::uint8_t HexPair(unsigned char high, unsigned char low) {
    return static_cast<std::uint8_t>(std::max(0, HexDigitValue(high)) * 16 +
                                     std::max(0, HexDigitValue(low)));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// The choice of one encoding step.
struct Choice {
    int entry = -1;       // entry emitted, or -1 for a raw byte
    std::uint8_t raw = 0; // the raw byte
    int taken = 0;        // characters of the input taken
    int counted = 0;      // characters counted toward the column
    int paramCount = 0;   // parameter bytes read from the input
    std::array<std::uint8_t, 2> params{};
};

// Matches parameter entry `entryText` (with its '@') at the start of
// `input`: the characters taken and the parameter bytes, or nullopt.
std::optional<Choice> MatchParameterEntry(std::string_view entryText, std::string_view input,
                                          bool twoParams) {
    const std::size_t at = entryText.find('@');
    const std::string_view before = entryText.substr(0, at);
    const std::string_view after = entryText.substr(at + 1);
    if (input.substr(0, before.size()) != before) {
        return std::nullopt;
    }
    std::size_t q = before.size();
    auto skipBlanks = [&] {
        while (q < input.size() && IsBlank(static_cast<unsigned char>(input[q]))) {
            ++q;
        }
    };
    auto pair = [&](std::uint8_t& out) {
        if (q + 2 > input.size()) {
            return false;
        }
        out =
            HexPair(static_cast<unsigned char>(input[q]), static_cast<unsigned char>(input[q + 1]));
        q += 2;
        return true;
    };
    Choice choice;
    skipBlanks();
    if (twoParams) {
        if (!pair(choice.params[0]) || q >= input.size() ||
            !IsBlank(static_cast<unsigned char>(input[q]))) {
            return std::nullopt;
        }
        skipBlanks();
        if (!pair(choice.params[1])) {
            return std::nullopt;
        }
        choice.paramCount = 2;
    } else {
        if (!pair(choice.params[0])) {
            return std::nullopt;
        }
        choice.paramCount = 1;
    }
    if (input.substr(q, after.size()) != after) {
        return std::nullopt;
    }
    choice.taken = static_cast<int>(q + after.size());
    choice.counted = choice.taken;
    return choice;
}

} // namespace

std::optional<std::vector<std::uint8_t>> CharTable::encode(int fontNumber, std::string_view text) {
    lastLength_ = 0;
    if (fontNumber < 1 || fontNumber > kSlotCount) {
        return std::nullopt;
    }
    const int slotIndex = fontNumber - 1;
    const Font& font = slot(slotIndex);
    const int entries = std::min(font.entryCount(), Font::kEntryCount);
    auto flagsOf = [&](int entry) { return font.entryFlags[static_cast<std::size_t>(entry)]; };

    // The entries that encoding may choose, by the first character of
    // their text, in entry order.
    std::array<std::vector<EncodeCandidate>, 256>& byFirst = encodeIndex_;
    if (encodeIndexSlot_ != slotIndex || encodeIndexEntries_ != entries ||
        encodeIndexTexts_ != font.entryTexts || encodeIndexFlags_ != font.entryFlags) {
        for (auto& bucket : byFirst) {
            bucket.clear();
        }
        for (int entry = 0; entry < entries; ++entry) {
            std::optional<std::string_view> t = this->text(slotIndex, entry);
            if (t && !t->empty() && !(flagsOf(entry) & ENTRY_NO_ENCODE)) {
                byFirst[static_cast<unsigned char>((*t)[0])].push_back(
                    {entry, static_cast<std::int32_t>(t->data() - pool_.data()),
                     static_cast<std::uint32_t>(t->size())});
            }
        }
        encodeIndexSlot_ = slotIndex;
        encodeIndexEntries_ = entries;
        encodeIndexTexts_ = font.entryTexts;
        encodeIndexFlags_ = font.entryFlags;
    }

    std::vector<std::uint8_t> out;
    auto emitEntry = [&](int entry) {
        if (entry < 256) {
            out.push_back(static_cast<std::uint8_t>(entry));
        } else {
            const std::uint16_t code = font.twoByteCodes[static_cast<std::size_t>(entry - 256)];
            out.push_back(static_cast<std::uint8_t>(code >> 8));
            out.push_back(static_cast<std::uint8_t>(code & 0xFF));
        }
    };

    int column = 0;
    int last = 256; // no code emitted yet
    std::size_t p = 0;
    while (p < text.size()) {
        const std::string_view input = text.substr(p);
        const auto c = static_cast<unsigned char>(input[0]);
        const bool rawByte = c == '[' && input.size() > 3 && input[3] == ']';
        std::optional<Choice> choice;

        if (c == '\\' && font.rule == RULE_MULTILINE) {
            std::string name = "<back00>";
            name[5] = static_cast<char>('0' + column / 10);
            name[6] = static_cast<char>('0' + column % 10);
            for (int entry = 0; entry < entries && !choice; ++entry) {
                std::optional<std::string_view> t = this->text(slotIndex, entry);
                if (t && EqualsIgnoringCase(*t, name)) {
                    choice = Choice{entry, 0, 1, 1, 0, {}};
                }
            }
        } else if (!rawByte) {
            // The longest plain entry so far; a parameter entry that
            // matches is taken at once.
            int bestEntry = -1;
            int bestTaken = 0;
            for (const EncodeCandidate& candidate : byFirst[c]) {
                const int entry = candidate.entry;
                const std::string_view t(pool_.data() + candidate.position, candidate.length);
                const std::uint8_t flags = flagsOf(entry);
                // A two-byte entry's '@' is plain text.
                if (entry < 256 && (flags & ENTRY_PARAM) && t.find('@') != std::string_view::npos) {
                    std::optional<Choice> match =
                        MatchParameterEntry(t, input, (flags & ENTRY_PARAM2) != 0);
                    if (match) {
                        match->entry = entry;
                        choice = match;
                        break;
                    }
                    continue;
                }
                if (static_cast<int>(t.size()) > bestTaken && input.substr(0, t.size()) == t) {
                    bestEntry = entry;
                    bestTaken = static_cast<int>(t.size());
                }
            }
            if (!choice && bestEntry >= 0) {
                // The common step, emitted here without a Choice.
                emitEntry(bestEntry);
                last = bestEntry;
                column += bestTaken;
                p += static_cast<std::size_t>(bestTaken);
                continue;
            }
        }

        if (!choice) {
            if (c == '\n') {
                for (int entry = 0; entry < entries && !choice; ++entry) {
                    if (flagsOf(entry) & ENTRY_NEWLINE) {
                        choice = Choice{entry, 0, 1, 1, 0, {}};
                    }
                }
                if (!choice) {
                    return std::nullopt;
                }
            } else if (rawByte) {
                choice = Choice{
                    -1,
                    HexPair(static_cast<unsigned char>(input[1]), static_cast<unsigned char>(input[2])),
                    4,
                    1,
                    0,
                    {}};
            } else {
                return std::nullopt;
            }
        }

        if (choice->entry < 0) {
            out.push_back(choice->raw);
            last = choice->raw;
        } else {
            emitEntry(choice->entry);
            for (int i = 0; i < choice->paramCount; ++i) {
                out.push_back(choice->params[static_cast<std::size_t>(i)]);
            }
            last = choice->entry;
        }
        column += choice->counted;
        p += static_cast<std::size_t>(choice->taken);
    }

    if (!(flagsOf(last) & ENTRY_TERMINAL)) {
        int terminal = -1;
        for (int entry = 0; entry < entries && terminal < 0; ++entry) {
            std::optional<std::string_view> t = this->text(slotIndex, entry);
            if ((flagsOf(entry) & ENTRY_TERMINAL) && t && t->empty()) {
                terminal = entry;
            }
        }
        if (terminal < 0) {
            return std::nullopt;
        }
        emitEntry(terminal);
    }
    lastLength_ = static_cast<int>(out.size());
    return out;
}

std::optional<std::string> CharTable::decode(int fontNumber, std::span<const std::uint8_t> bytes) {
    lastLength_ = 0;
    limitReached_ = false;
    if (fontNumber < 1 || fontNumber > kSlotCount) {
        return std::nullopt;
    }
    const int slotIndex = fontNumber - 1;
    const Font& font = slot(slotIndex);
    const bool romanised = font.rule == RULE_ROMANJI;
    // Bytes past the end of the span read as 00.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < bytes.size() ? bytes[i] : 0; };
    auto flagsOf = [&](int entry) { return font.entryFlags[static_cast<std::size_t>(entry)]; };
    auto twoByteEntry = [&](std::size_t i) -> int {
        const int k = font.twoByteIndex[static_cast<std::size_t>(at(i) * 256 + at(i + 1))];
        return k != 0 ? 256 + k : 0;
    };

    std::string out;
    // Writes `mark` (a romanisation mark) by its rule given the text of the
    // code after it; false when the mark does not apply.
    auto applyMark = [&](std::string_view mark, std::string_view next) {
        auto lastIs = [&](std::size_t back, char c) {
            return out.size() >= back && out[out.size() - back] == c;
        };
        if (mark == "-tsu" || mark == "-TSU") {
            const char lo = mark == "-tsu" ? 'a' : 'A';
            if (!next.empty() && next[0] >= lo && next[0] <= lo + 25) {
                out.push_back(next[0]);
                return true;
            }
            return false;
        }
        if (mark == "-ya" || mark == "-yu" || mark == "-yo" || mark == "-YA" || mark == "-YU" ||
            mark == "-YO") {
            const bool lower = mark[1] == 'y';
            if (!lastIs(1, lower ? 'i' : 'I')) {
                return false;
            }
            out.pop_back();
            const bool palatal = (lastIs(2, lower ? 's' : 'S') && lastIs(1, lower ? 'h' : 'H')) ||
                                 (lower && lastIs(2, 'c') && lastIs(1, 'h')) ||
                                 lastIs(1, lower ? 'j' : 'J');
            if (!palatal) {
                out.push_back(lower ? 'y' : 'Y');
            }
            out.push_back(mark[2]);
            return true;
        }
        if (mark == "-A" || mark == "-I" || mark == "-U" || mark == "-E" || mark == "-O") {
            if (lastIs(2, 'D') && lastIs(1, 'E')) {
                out.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(mark[1])));
                return true;
            }
            return false;
        }
        return false;
    };
    // Writes the text of `entry` whose code ends before `next`, applying
    // romanisation marks in romanised fonts.
    auto writeText = [&](std::string_view t, std::size_t next) {
        if (romanised && !t.empty() && t[0] == '-' && next < bytes.size()) {
            const std::uint8_t nb = at(next);
            int nextEntry = nb;
            if (flagsOf(nb) & ENTRY_PARAM) {
                nextEntry = twoByteEntry(next);
            }
            std::optional<std::string_view> u;
            if (nextEntry != 0 || !(flagsOf(nb) & ENTRY_PARAM)) {
                u = text(slotIndex, nextEntry);
            }
            if (u && applyMark(t, *u)) {
                return;
            }
        }
        out += t;
    };

    std::size_t p = 0;
    while (p < bytes.size()) {
        const std::uint8_t b = at(p);
        int entry = b;
        std::optional<std::string_view> t = text(slotIndex, b);
        if (flagsOf(b) & ENTRY_PARAM) {
            const int pairEntry = twoByteEntry(p);
            if (pairEntry != 0) {
                entry = pairEntry;
                std::optional<std::string_view> pairText = text(slotIndex, pairEntry);
                if (pairText) {
                    writeText(*pairText, p + 2);
                } else {
                    out += FormatText("[%02X][%02X]", b, at(p + 1));
                }
                p += 2;
            } else if (t && t->find('@') != std::string_view::npos) {
                const std::size_t mark = t->find('@');
                out += t->substr(0, mark);
                const int params = (flagsOf(b) & ENTRY_PARAM2) ? 2 : 1;
                for (int i = 1; i <= params; ++i) {
                    if (romanised) {
                        out += FormatText(" %02X", at(p + static_cast<std::size_t>(i)));
                    } else {
                        out += FormatText(i < params ? "%02X " : "%02X",
                                          at(p + static_cast<std::size_t>(i)));
                    }
                }
                out += t->substr(mark + 1);
                p += 1 + static_cast<std::size_t>(params);
            } else {
                if (t) {
                    writeText(*t, p + 2);
                } else {
                    out += FormatText("[%02X]", b);
                }
                p += 2;
            }
        } else {
            if (t) {
                writeText(*t, p + 1);
            } else {
                out += FormatText("[%02X]", b);
            }
            p += 1;
        }
        if (romanised && out.size() >= static_cast<std::size_t>(kDecodeLimit)) {
            limitReached_ = true;
            break;
        }
        if (flagsOf(entry) & ENTRY_NEWLINE) {
            out.push_back('\n');
        }
        if (out.size() > static_cast<std::size_t>(kDecodeLimit)) {
            limitReached_ = true;
            break;
        }
        if (flagsOf(entry) & ENTRY_TERMINAL) {
            break;
        }
    }
    lastLength_ = static_cast<int>(std::min(p, bytes.size()));
    return out;
}

int Kelvarin_Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut) {
    LogEntry("Kelvarin_Encode",
             {font, text,
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(out))),
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(lengthOut)))});
    std::optional<std::vector<std::uint8_t>> bytes;
    if (text) {
        bytes = TheCharTable().encode(font, text);
    }
    if (!bytes) {
        if (lengthOut) {
            *lengthOut = 0;
        }
        return Kelvarin_SetLastError(KVERR_NOENCODE, "", 0, 0, text);
    }
    if (lengthOut) {
        *lengthOut = static_cast<int>(bytes->size());
    }
    std::string hex;
    for (std::uint8_t b : *bytes) {
        hex += FormatText("%02X ", b);
    }
    LogDetail("encoded_string", hex);
    LogDetailDecimal("encoded_length", static_cast<long long>(bytes->size()));
    if (out) {
        *out = std::move(*bytes);
    }
    return 1;
}

int Kelvarin_Decode(int font, std::int32_t address, std::string* out, int* lengthOut) {
    LogEntry("Kelvarin_Decode",
             {font, messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(out))),
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(lengthOut)))});
    if (lengthOut) {
        *lengthOut = 0;
    }
    std::array<std::uint8_t, 1024> buffer{};
    if (!Kelvarin_ReadBlock(buffer.data(), address, static_cast<std::int32_t>(buffer.size()))) {
        return 0;
    }
    std::optional<std::string> text = TheCharTable().decode(font, buffer);
    if (!text) {
        return Kelvarin_SetLastError(KVERR_ID_BAD, "", 0, 0, "font", FormatText("%d", font));
    }
    if (lengthOut) {
        *lengthOut = TheCharTable().lastLength();
    }
    if (out) {
        *out = std::move(*text);
    }
    return 1;
}
