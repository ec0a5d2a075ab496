// Encoding and decoding through a font of the character table.
#include "text/string_codec.h"
#include "common/ascii.h"
#include "common/hex_digits.h"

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

// The choice of one encoding step.
struct Choice {
    int entry = -1;       // entry emitted, or -1 for a raw byte
    std::uint8_t raw = 0; // the raw byte
    int taken = 0;        // characters of the input taken
    int counted = 0;      // characters counted toward the column
    int paramCount = 0;   // parameter bytes read from the input
    std::array<std::uint8_t, Font::kMaxParams> params{};
};

// Reads one parameter byte written in `format` at input[q...]; advances q.
// Hexadecimal is always two characters (one that is not a digit counts as
// 0); decimal takes up to three digits of a value up to 255, binary up to
// eight digits; each at least one.
bool ReadParameter(std::string_view input, std::size_t& q, ParamFormat format, std::uint8_t& out) {
    if (format == PARAM_HEX) {
        if (q + 2 > input.size()) {
            return false;
        }
        out =
            HexPair(static_cast<unsigned char>(input[q]), static_cast<unsigned char>(input[q + 1]));
        q += 2;
        return true;
    }
    const unsigned base = format == PARAM_DECIMAL ? 10 : 2;
    const std::size_t most = format == PARAM_DECIMAL ? 3 : 8;
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < most && q + digits < input.size()) {
        const auto c = static_cast<unsigned char>(input[q + digits]);
        if (c < '0' || c >= '0' + base || value * base + (c - '0') > 255) {
            break;
        }
        value = value * base + (c - '0');
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    out = static_cast<std::uint8_t>(value);
    q += digits;
    return true;
}

// Matches parameter entry `entryText` (with its '@') of single-byte code
// `code` at the start of `input`: the text before '@', blanks, the
// parameters in their formats with blanks between them, and the text
// after '@'. The characters taken and the parameter bytes, or false.
bool MatchParameterEntry(const Font& font, std::uint8_t code, int count, std::string_view entryText,
                         std::string_view input, Choice& choice) {
    const std::size_t at = entryText.find('@');
    const std::string_view before = entryText.substr(0, at);
    const std::string_view after = entryText.substr(at + 1);
    if (input.substr(0, before.size()) != before) {
        return false;
    }
    std::size_t q = before.size();
    auto skipBlanks = [&] {
        while (q < input.size() && IsBlank(static_cast<unsigned char>(input[q]))) {
            ++q;
        }
    };
    skipBlanks();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (q >= input.size() || !IsBlank(static_cast<unsigned char>(input[q]))) {
                return false;
            }
            skipBlanks();
        }
        if (!ReadParameter(input, q, font.parameterFormat(code, i),
                           choice.params[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    if (input.substr(q, after.size()) != after) {
        return false;
    }
    choice.paramCount = count;
    choice.taken = static_cast<int>(q + after.size());
    choice.counted = choice.taken;
    return true;
}

// What one encoding step works with.
struct EncodeContext {
    const CharTable& table;
    int slot;
    const Font& font;
    const CharTable::EncodeIndex& index;
};

// In a multi-line font, a backslash stands for the entry named <backNN>
// after NN characters of the line.
std::optional<Choice> ChooseBackslash(const EncodeContext& ctx, int column) {
    std::string name = "<back00>";
    name[5] = static_cast<char>('0' + column / 10);
    name[6] = static_cast<char>('0' + column % 10);
    for (int entry = 0; entry < ctx.font.entryCount(); ++entry) {
        std::optional<std::string_view> t = ctx.table.text(ctx.slot, entry);
        if (t && EqualsIgnoringCase(*t, name)) {
            return Choice{entry, 0, 1, 1, 0, {}};
        }
    }
    return std::nullopt;
}

// The entry whose text the input begins with: the first parameter entry
// that matches, else the longest plain text (the lowest entry among equal
// lengths). A line-break code chosen by its text takes the line break
// written after it as well, as decoding writes one there.
// Choices are handed back through `out`: returning them inside an
// optional made each step copy the Choice through memory it had just
// written, which cost more than the comparisons.
bool ChooseByText(const EncodeContext& ctx, std::string_view input, Choice& out) {
    int bestEntry = -1;
    int bestTaken = 0;
    bool parameter = false;
    for (const CharTable::EncodeCandidate& candidate :
         ctx.index.byFirst[static_cast<unsigned char>(input[0])]) {
        const int entry = candidate.entry;
        const std::string_view t = candidate.text;
        if (candidate.params > 0) {
            if (MatchParameterEntry(ctx.font, static_cast<std::uint8_t>(entry), candidate.params, t,
                                    input, out)) {
                out.entry = entry;
                out.raw = 0;
                parameter = true;
                break;
            }
            continue;
        }
        if (static_cast<int>(t.size()) > bestTaken && input.substr(0, t.size()) == t) {
            bestEntry = entry;
            bestTaken = static_cast<int>(t.size());
        }
    }
    if (parameter) {
    } else if (bestEntry >= 0) {
        out.entry = bestEntry;
        out.raw = 0;
        out.taken = bestTaken;
        out.counted = bestTaken;
        out.paramCount = 0;
    } else {
        return false;
    }
    if ((ctx.font.entryFlags[static_cast<std::size_t>(out.entry)] & ENTRY_NEWLINE) &&
        static_cast<std::size_t>(out.taken) < input.size() &&
        input[std::size_t(out.taken)] == '\n') {
        ++out.taken;
        ++out.counted;
    }
    return true;
}

// One encoding step at the start of `input` (not empty), into `out`.
bool ChooseCode(const EncodeContext& ctx, std::string_view input, int column, Choice& out) {
    const auto c = static_cast<unsigned char>(input[0]);
    const bool rawByte = c == '[' && input.size() > 3 && input[3] == ']';
    if (c == '\\' && ctx.font.rule == RULE_MULTILINE) {
        if (std::optional<Choice> choice = ChooseBackslash(ctx, column)) {
            out = *choice;
            return true;
        }
    } else if (!rawByte && ChooseByText(ctx, input, out)) {
        return true;
    }
    if (c == '\n') {
        if (ctx.index.newline < 0) {
            return false;
        }
        out = Choice{ctx.index.newline, 0, 1, 1, 0, {}};
        return true;
    }
    if (rawByte) {
        out = Choice{
            -1, HexPair(static_cast<unsigned char>(input[1]), static_cast<unsigned char>(input[2])),
            4,  1,
            0,  {}};
        return true;
    }
    return false;
}

void EmitEntry(const Font& font, int entry, std::vector<std::uint8_t>& out) {
    if (entry < 256) {
        out.push_back(static_cast<std::uint8_t>(entry));
    } else {
        const std::uint16_t code = font.twoByteCodes[static_cast<std::size_t>(entry - 256)];
        out.push_back(static_cast<std::uint8_t>(code >> 8));
        out.push_back(static_cast<std::uint8_t>(code & 0xFF));
    }
}

// Emits a choice; returns the entry whose flags count as the last code.
int Emit(const Font& font, const Choice& choice, std::vector<std::uint8_t>& out) {
    if (choice.entry < 0) {
        out.push_back(choice.raw);
        return choice.raw;
    }
    EmitEntry(font, choice.entry, out);
    for (int i = 0; i < choice.paramCount; ++i) {
        out.push_back(choice.params[static_cast<std::size_t>(i)]);
    }
    return choice.entry;
}

// The length of the terminal code (parameter bytes included) that ends
// `bytes` exactly at their last byte when they are read code by code as
// decoding reads them (going on past terminal codes before it), or 0 when
// they do not end so.
std::size_t TerminalAtEnd(const Font& font, std::span<const std::uint8_t> bytes);

} // namespace

const CharTable::EncodeIndex& CharTable::encodeIndex(int slotIndex, int number) {
    const Font& font = fonts_.at(static_cast<std::size_t>(slotIndex));
    if (number > 0 && font.table(number)) {
        std::vector<EncodeIndex>& indexes = tableIndexes_[static_cast<std::size_t>(slotIndex)];
        if (indexes.size() < font.tables.size()) {
            indexes.resize(font.tables.size());
        }
        EncodeIndex& index = indexes[static_cast<std::size_t>(number) - 1];
        if (index.version != version_) {
            buildEncodeIndex(*font.table(number), index);
        }
        return index;
    }
    EncodeIndex& index = encodeIndexes_.at(static_cast<std::size_t>(slotIndex));
    if (index.version != version_) {
        buildEncodeIndex(font, index);
    }
    return index;
}

void CharTable::buildEncodeIndex(const Font& font, EncodeIndex& index) const {
    for (auto& bucket : index.byFirst) {
        bucket.clear();
    }
    index.newline = -1;
    index.longest = 0;
    int emptyTerminal = -1;
    int anyTerminal = -1;
    const int entries = std::min<int>(font.entryCount(), int(font.entryFlags.size()));
    for (int entry = 0; entry < entries; ++entry) {
        const std::uint8_t flags = font.entryFlags[static_cast<std::size_t>(entry)];
        const std::int32_t position = static_cast<std::size_t>(entry) < font.entryTexts.size()
                                          ? font.entryTexts[static_cast<std::size_t>(entry)]
                                          : Font::kNoText;
        if ((flags & ENTRY_NEWLINE) && index.newline < 0) {
            index.newline = entry;
        }
        if (flags & ENTRY_TERMINAL) {
            if (anyTerminal < 0) {
                anyTerminal = entry;
            }
            if (emptyTerminal < 0 && position != Font::kNoText && poolText(position).empty()) {
                emptyTerminal = entry;
            }
        }
        if (position == Font::kNoText || (flags & ENTRY_NO_ENCODE)) {
            continue;
        }
        const std::string_view t = poolText(position);
        if (!t.empty()) {
            // A two-byte entry's '@' is plain text.
            const int params = entry < 256 && t.find('@') != std::string_view::npos
                                   ? font.parameterCount(static_cast<std::uint8_t>(entry))
                                   : 0;
            index.byFirst[static_cast<unsigned char>(t[0])].push_back({entry, t, params});
            index.longest = std::max(index.longest, t.size());
        }
    }
    for (std::size_t c = 0; c < 256; ++c) {
        const auto& bucket = index.byFirst[c];
        index.sole[c] = bucket.size() == 1 && bucket[0].text.size() == 1 && bucket[0].params == 0
                            ? bucket[0].entry
                            : -1;
    }
    // Encoding ends a text with the terminal code of the empty text; a
    // table whose end codes all have texts (<END>, say) gets its first.
    index.terminal = emptyTerminal >= 0 ? emptyTerminal : anyTerminal;
    index.version = version_;
}

std::optional<std::vector<std::uint8_t>> CharTable::encode(int fontNumber, std::string_view text) {
    lastLength_ = 0;
    terminalLength_ = 0;
    failurePosition_ = 0;
    if (fontNumber < 1 || fontNumber > kSlotCount) {
        return std::nullopt;
    }
    const int slotIndex = fontNumber - 1;
    if (fonts_[static_cast<std::size_t>(slotIndex)].switches) {
        return encodeSwitching(slotIndex, text);
    }
    const EncodeIndex& index = encodeIndex(slotIndex);
    const Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    const EncodeContext ctx{*this, slotIndex, font, index};

    std::vector<std::uint8_t> out;
    int column = 0;
    bool endedByEntry = false; // the last step took a terminal code by its text
    std::size_t lastStart = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        Choice choice;
        if (!ChooseCode(ctx, text.substr(p), column, choice)) {
            failurePosition_ = p;
            return std::nullopt;
        }
        lastStart = out.size();
        const int last = Emit(font, choice, out);
        endedByEntry =
            choice.entry >= 0 && (font.entryFlags[static_cast<std::size_t>(last)] & ENTRY_TERMINAL);
        column += choice.counted;
        p += static_cast<std::size_t>(choice.taken);
    }

    if (endedByEntry) {
        terminalLength_ = static_cast<int>(out.size() - lastStart);
    } else if (const std::size_t ending = TerminalAtEnd(font, out); ending > 0) {
        // The text ends with a terminal code given by its bytes ([FF], a
        // two-byte code as [81][41], or with its parameter bytes after
        // it): the string is already ended, as reading its bytes back
        // finds, and nothing is appended.
        terminalLength_ = static_cast<int>(ending);
    } else {
        if (index.terminal < 0) {
            failurePosition_ = text.size();
            return std::nullopt;
        }
        const std::size_t before = out.size();
        EmitEntry(font, index.terminal, out);
        terminalLength_ = static_cast<int>(out.size() - before);
    }
    lastLength_ = static_cast<int>(out.size());
    return out;
}

namespace {

// Reads bytes of a string; bytes past the end read as 00.
struct ByteReader {
    std::span<const std::uint8_t> bytes;
    [[nodiscard]] std::uint8_t at(std::size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
};

// The two-byte entry of the pair at `p`, or 0 when the font defines none.
int TwoByteEntryAt(const Font& font, const ByteReader& in, std::size_t p) {
    const int k = font.twoByteIndex[static_cast<std::size_t>(in.at(p) * 256 + in.at(p + 1))];
    return k != 0 ? 256 + k : 0;
}

// The code that starts at `p`: a two-byte code when its lead byte and the
// byte after it form one; otherwise a single-byte code with the parameter
// bytes its entry declares. A lead byte that forms no pair is a code of
// its own: the byte after it starts the next code.
CharTable::CodeRead ReadCode(const Font& font, const ByteReader& in, std::size_t p) {
    const std::uint8_t b = in.at(p);
    if (font.entryFlags[b] & ENTRY_PARAM) {
        if (const int pair = TwoByteEntryAt(font, in, p); pair != 0) {
            return {p, 2, pair, 0};
        }
    }
    const int params = font.parameterCount(b);
    return {p, 1 + static_cast<std::size_t>(params), b, params};
}

// True when table `font` holds the code at `p`: it has a text or marks
// for it, or the code switches tables.
bool Holds(const Font& font, const ByteReader& in, std::size_t p) {
    const CharTable::CodeRead code = ReadCode(font, in, p);
    const auto entry = static_cast<std::size_t>(code.entry);
    return (entry < font.entryTexts.size() && font.entryTexts[entry] != Font::kNoText) ||
           (font.entryFlags[entry] & (ENTRY_TERMINAL | ENTRY_NEWLINE)) != 0 ||
           (entry < 256 && font.switchTo[entry] != 0);
}

// Which table of a font the codes of a string are read in, code after
// code: a switch code sends the codes after it to its table, for its count
// of codes or, with count 0, for as long as that table holds the code
// that follows; then the table that switched reads on. Encoding and
// decoding walk the same way.
class TableWalk {
  public:
    explicit TableWalk(const Font& font) : font_(font) {}

    [[nodiscard]] int number() const { return frames_.empty() ? 0 : frames_.back().number; }
    [[nodiscard]] const Font& current() const {
        const Font* table = font_.table(number());
        return table ? *table : font_;
    }
    // True when the current table reads only as long as it holds codes.
    [[nodiscard]] bool whileHeld() const {
        return !frames_.empty() && frames_.back().remaining < 0;
    }
    void leave() {
        if (!frames_.empty()) {
            frames_.pop_back();
        }
    }
    // The table that reads the code at `p`.
    const Font& at(const ByteReader& in, std::size_t p) {
        while (whileHeld() && !Holds(current(), in, p)) {
            leave();
        }
        return current();
    }
    // After a code of the current table was read as `entry`.
    void read(int entry) {
        const Font& table = current();
        if (!frames_.empty() && frames_.back().remaining > 0 && --frames_.back().remaining == 0) {
            leave();
        }
        if (entry >= 0 && entry < 256 && table.switchTo[static_cast<std::size_t>(entry)] != 0 &&
            frames_.size() < kDepth) {
            const auto count = table.switchCount[static_cast<std::size_t>(entry)];
            frames_.push_back(
                {table.switchTo[static_cast<std::size_t>(entry)] - 1, count == 0 ? -1 : count});
        }
    }

  private:
    // Switches held at once; one past this is not followed.
    static constexpr std::size_t kDepth = 64;
    struct Frame {
        int number;
        int remaining; // codes left, or -1: while the table holds them
    };
    const Font& font_;
    std::vector<Frame> frames_;
};

std::size_t TerminalAtEnd(const Font& font, std::span<const std::uint8_t> bytes) {
    const ByteReader in{bytes};
    TableWalk walk(font);
    std::size_t p = 0;
    while (p < bytes.size()) {
        const Font& table = font.switches ? walk.at(in, p) : font;
        const CharTable::CodeRead code = ReadCode(table, in, p);
        p += code.length;
        if (p == bytes.size() &&
            (table.entryFlags[static_cast<std::size_t>(code.entry)] & ENTRY_TERMINAL)) {
            return code.length;
        }
        if (font.switches) {
            walk.read(code.entry);
        }
    }
    return 0;
}

// Two upper-case hex digits of `b`.
void AppendHex(std::string& out, std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
}

// A parameter byte in its format.
void AppendParameter(std::string& out, std::uint8_t b, ParamFormat format) {
    if (format == PARAM_DECIMAL) {
        out += std::to_string(b);
    } else if (format == PARAM_BINARY) {
        for (int bit = 7; bit >= 0; --bit) {
            out.push_back(((b >> bit) & 1) ? '1' : '0');
        }
    } else {
        AppendHex(out, b);
    }
}

// Bytes in [XX] form.
void AppendRawBytes(std::string& out, const ByteReader& in, std::size_t from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back('[');
        AppendHex(out, in.at(from + i));
        out.push_back(']');
    }
}

std::string RawBytes(const ByteReader& in, std::size_t from, std::size_t count) {
    std::string out;
    AppendRawBytes(out, in, from, count);
    return out;
}

// Writes romanisation mark `mark` by its rule, given the text of the code
// after it; false when the mark does not apply.
bool ApplyMark(std::string& out, std::string_view mark, std::string_view next) {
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
}

// Writes the texts of codes, one after another, into `out`.
class CodeWriter {
  public:
    CodeWriter(const CharTable& table, const Font& font, const ByteReader& in, bool romanised)
        : table_(table), font_(font), in_(in), romanised_(romanised) {}

    // The text of `code` without the line break of a line-break code.
    void write(const CharTable::CodeRead& code, std::string& out) const {
        const std::optional<std::string_view> t = table_.textOf(font_, code.entry);
        if (code.entry >= 256) {
            if (t) {
                writeText(*t, code.start + 2, out);
            } else {
                AppendRawBytes(out, in_, code.start, 2);
            }
            return;
        }
        if (code.params > 0 && t && t->find('@') != std::string_view::npos) {
            const std::size_t mark = t->find('@');
            out += t->substr(0, mark);
            for (int i = 1; i <= code.params; ++i) {
                const std::uint8_t param = in_.at(code.start + static_cast<std::size_t>(i));
                if (romanised_) {
                    out.push_back(' ');
                }
                AppendParameter(
                    out, param,
                    font_.parameterFormat(static_cast<std::uint8_t>(code.entry), i - 1));
                if (!romanised_ && i < code.params) {
                    out.push_back(' ');
                }
            }
            out += t->substr(mark + 1);
            return;
        }
        if (t) {
            writeText(*t, code.start + code.length, out);
        } else {
            AppendRawBytes(out, in_, code.start, 1);
        }
        // Parameter bytes that the text has no place for follow as codes.
        AppendRawBytes(out, in_, code.start + 1, static_cast<std::size_t>(code.params));
    }

  private:
    // An entry's text; in romanised fonts a romanisation mark applies to
    // the text of the code that starts at `next`.
    void writeText(std::string_view t, std::size_t next, std::string& out) const {
        if (romanised_ && !t.empty() && t[0] == '-' && next < in_.bytes.size()) {
            const std::uint8_t nb = in_.at(next);
            int nextEntry = nb;
            if (font_.entryFlags[nb] & ENTRY_PARAM) {
                nextEntry = TwoByteEntryAt(font_, in_, next);
            }
            std::optional<std::string_view> u;
            if (nextEntry != 0 || !(font_.entryFlags[nb] & ENTRY_PARAM)) {
                u = table_.textOf(font_, nextEntry);
            }
            if (u && ApplyMark(out, t, *u)) {
                return;
            }
        }
        out += t;
    }

    const CharTable& table_;
    const Font& font_;
    const ByteReader& in_;
    bool romanised_;
};

// One code of a string with the text decoding writes for it.
struct Piece {
    CharTable::CodeRead code;
    std::string text; // the line break of a line-break code not included
    // Characters at the end of the text that show parameter bytes in [XX]
    // form (a code declared with byte has no '@' to show them in).
    std::size_t rawParams = 0;
    bool hasText = false; // the entry has a text (else the text is its bytes)
    bool newline = false;
    bool terminal = false;
};

// The characters that a text line of a script does not carry back as they
// stand: the comment mark, the space mark, white space that the script
// reader trims or skips, line breaks inside a text.
bool CarriedByScript(std::string_view text) {
    return text.find_first_of(std::string_view(";_\t\n\r\v\f\0", 9)) == std::string_view::npos;
}

} // namespace

std::optional<std::string> CharTable::decode(int fontNumber, std::span<const std::uint8_t> bytes) {
    return decodeCodes(fontNumber, bytes, nullptr);
}

std::optional<std::string> CharTable::decodeCodes(int fontNumber,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::vector<CodeRead>* codes) {
    lastLength_ = 0;
    limitReached_ = false;
    terminalTextLength_ = 0;
    endedAtTerminal_ = false;
    if (fontNumber < 1 || fontNumber > kSlotCount) {
        return std::nullopt;
    }
    const int slotIndex = fontNumber - 1;
    const Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    const bool romanised = font.rule == RULE_ROMANJI;
    const ByteReader in{bytes};
    TableWalk walk(font);

    std::string out;
    std::size_t p = 0;
    while (p < bytes.size()) {
        const Font& table = font.switches ? walk.at(in, p) : font;
        CodeRead code = ReadCode(table, in, p);
        code.table = walk.number();
        const std::size_t before = out.size();
        CodeWriter(*this, table, in, romanised).write(code, out);
        if (codes) {
            code.textBegin = before;
            code.textEnd = out.size();
            codes->push_back(code);
        }
        p += code.length;
        const std::uint8_t flags = table.entryFlags[static_cast<std::size_t>(code.entry)];
        if (font.switches) {
            walk.read(code.entry);
        }
        if (romanised && out.size() >= static_cast<std::size_t>(kDecodeLimit)) {
            limitReached_ = true;
            break;
        }
        if (flags & ENTRY_NEWLINE) {
            out.push_back('\n');
        }
        if (out.size() > static_cast<std::size_t>(kDecodeLimit)) {
            limitReached_ = true;
            break;
        }
        if (flags & ENTRY_TERMINAL) {
            terminalTextLength_ = static_cast<int>(out.size() - before);
            // A terminal code whose bytes run past the end was not read whole.
            endedAtTerminal_ = p <= bytes.size();
            break;
        }
    }
    lastLength_ = static_cast<int>(std::min(p, bytes.size()));
    return out;
}

// Each code is chosen in the table the walk is in; a table that reads
// only while it holds codes is left when it has no code for the text (or
// for a raw byte) that follows. The text ends with a terminal when
// decoding its bytes would stop at one at their end; otherwise the
// terminal code of the table the walk ended in (or of the font) is added.
std::optional<std::vector<std::uint8_t>> CharTable::encodeSwitching(int slotIndex,
                                                                    std::string_view text) {
    const Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    TableWalk walk(font);
    std::vector<std::uint8_t> out;
    int column = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        Choice choice;
        while (true) {
            const Font& table = walk.current();
            const EncodeContext ctx{*this, slotIndex, table, encodeIndex(slotIndex, walk.number())};
            const bool chosen = ChooseCode(ctx, text.substr(p), column, choice);
            if (walk.whileHeld()) {
                const std::array<std::uint8_t, 2> raw{choice.raw, 0};
                if (!chosen || (choice.entry < 0 && !Holds(table, ByteReader{raw}, 0) &&
                                !(table.entryFlags[choice.raw] & ENTRY_PARAM))) {
                    walk.leave();
                    continue;
                }
            }
            if (!chosen) {
                failurePosition_ = p;
                return std::nullopt;
            }
            Emit(table, choice, out);
            break;
        }
        walk.read(choice.entry >= 0 ? choice.entry : choice.raw);
        column += choice.counted;
        p += static_cast<std::size_t>(choice.taken);
    }
    if (const std::size_t ending = TerminalAtEnd(font, out); ending > 0) {
        terminalLength_ = static_cast<int>(ending);
    } else {
        bool ended = false;
        for (int number : {walk.number(), 0}) {
            const int terminal = encodeIndex(slotIndex, number).terminal;
            if (terminal < 0) {
                continue;
            }
            std::vector<std::uint8_t> withEnd = out;
            EmitEntry(*font.table(number), terminal, withEnd);
            if (TerminalAtEnd(font, withEnd) > 0 || number == 0) {
                terminalLength_ = static_cast<int>(withEnd.size() - out.size());
                out = std::move(withEnd);
                ended = true;
                break;
            }
        }
        if (!ended) {
            failurePosition_ = text.size();
            return std::nullopt;
        }
    }
    lastLength_ = static_cast<int>(out.size());
    return out;
}

namespace {

// The bytes a choice emits.
int ChoiceBytes(const Choice& choice) {
    if (choice.entry < 0) {
        return 1;
    }
    return choice.entry >= 256 ? 2 : 1 + choice.paramCount;
}

// Every code that may stand at the start of `input` (not empty), as the
// longest-match rule would see them: a raw byte alone where the input
// holds one in [XX] form; else every entry whose text (or parameter form)
// the input begins with, a line-break code by its text taking the line
// break after it; else, at a line break, the first line-break code.
template <typename Take>
void EachChoice(const EncodeContext& ctx, std::string_view input, Take take) {
    const auto c = static_cast<unsigned char>(input[0]);
    if (c == '[' && input.size() > 3 && input[3] == ']') {
        Choice raw;
        raw.raw =
            HexPair(static_cast<unsigned char>(input[1]), static_cast<unsigned char>(input[2]));
        raw.taken = 4;
        raw.counted = 1;
        take(raw);
        return;
    }
    bool any = false;
    for (const CharTable::EncodeCandidate& candidate : ctx.index.byFirst[c]) {
        Choice choice;
        if (candidate.params > 0) {
            if (!MatchParameterEntry(ctx.font, static_cast<std::uint8_t>(candidate.entry),
                                     candidate.params, candidate.text, input, choice)) {
                continue;
            }
        } else if (input.substr(0, candidate.text.size()) == candidate.text) {
            choice.taken = static_cast<int>(candidate.text.size());
            choice.counted = choice.taken;
        } else {
            continue;
        }
        choice.entry = candidate.entry;
        if ((ctx.font.entryFlags[static_cast<std::size_t>(choice.entry)] & ENTRY_NEWLINE) &&
            static_cast<std::size_t>(choice.taken) < input.size() &&
            input[static_cast<std::size_t>(choice.taken)] == '\n') {
            ++choice.taken;
            ++choice.counted;
        }
        any = true;
        take(choice);
    }
    if (!any && c == '\n' && ctx.index.newline >= 0) {
        take(Choice{ctx.index.newline, 0, 1, 1, 0, {}});
    }
}

} // namespace

// Dynamic programming from the end of the text: fewest[p] is the fewest
// bytes that write the text from p on, its terminal code included. The
// choice of the longest-match rule is tried first at every position, so
// that it stays wherever nothing is shorter.
std::optional<std::vector<std::uint8_t>> CharTable::encodeShortest(int fontNumber,
                                                                   std::string_view text) {
    std::optional<std::vector<std::uint8_t>> longest = encode(fontNumber, text);
    if (!longest) {
        return longest;
    }
    const int slotIndex = fontNumber - 1;
    const Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    if (font.switches || font.rule == RULE_MULTILINE) {
        return longest;
    }
    const int longestTerminal = terminalLength_;
    const EncodeIndex& index = encodeIndex(slotIndex);
    const EncodeContext ctx{*this, slotIndex, font, index};
    constexpr int kNone = INT32_MAX / 2;
    int terminalBytes = kNone;
    if (index.terminal >= 0) {
        terminalBytes = index.terminal >= 256 ? 2 : 1;
    }
    const std::size_t n = text.size();
    std::vector<int> fewest(n + 1, kNone);
    std::vector<Choice> picked(n + 1);
    fewest[n] = terminalBytes;
    for (std::size_t p = n; p-- > 0;) {
        const std::string_view input = text.substr(p);
        auto consider = [&](const Choice& choice) {
            const std::size_t next = p + static_cast<std::size_t>(choice.taken);
            if (choice.taken <= 0 || next > n) {
                return;
            }
            // A terminal code taken by its text at the end ends the string.
            const bool ends =
                next == n && choice.entry >= 0 &&
                (font.entryFlags[static_cast<std::size_t>(choice.entry)] & ENTRY_TERMINAL);
            const int rest = ends ? 0 : fewest[next];
            if (rest >= kNone) {
                return;
            }
            const int total = ChoiceBytes(choice) + rest;
            if (total < fewest[p]) {
                fewest[p] = total;
                picked[p] = choice;
            }
        };
        Choice first;
        if (ChooseCode(ctx, input, 0, first)) {
            consider(first);
        }
        EachChoice(ctx, input, consider);
    }
    if (fewest[0] >= kNone) {
        return longest;
    }
    std::vector<std::uint8_t> out;
    bool endedByEntry = false;
    std::size_t lastStart = 0;
    for (std::size_t p = 0; p < n; p += static_cast<std::size_t>(picked[p].taken)) {
        lastStart = out.size();
        const int last = Emit(font, picked[p], out);
        endedByEntry = picked[p].entry >= 0 &&
                       (font.entryFlags[static_cast<std::size_t>(last)] & ENTRY_TERMINAL);
    }
    int terminal = 0;
    if (endedByEntry) {
        terminal = static_cast<int>(out.size() - lastStart);
    } else if (const std::size_t ending = TerminalAtEnd(font, out); ending > 0) {
        terminal = static_cast<int>(ending);
    } else if (index.terminal >= 0) {
        const std::size_t before = out.size();
        EmitEntry(font, index.terminal, out);
        terminal = static_cast<int>(out.size() - before);
    }
    if (out.size() >= longest->size() || (!endedByEntry && terminal == 0)) {
        terminalLength_ = longestTerminal;
        lastLength_ = static_cast<int>(longest->size());
        return longest;
    }
    terminalLength_ = terminal;
    lastLength_ = static_cast<int>(out.size());
    return out;
}

namespace {

// A text as a script brings it back: empty lines vanish.
std::string AsScriptLines(std::string_view text) {
    std::string out;
    std::size_t p = 0;
    while (p <= text.size()) {
        std::size_t end = text.find('\n', p);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > p) {
            if (!out.empty()) {
                out.push_back('\n');
            }
            out += text.substr(p, end - p);
        }
        p = end + 1;
    }
    return out;
}

// Chooses for each code of a string the form a dump shows: its text where
// the script reader and the encoder bring that text back to the same
// code, its bytes in [XX] form where they would not. Codes are chosen
// from the last to the first, so that the text after a code, which
// decides how the encoder reads it, is known when the code is chosen; the
// forms are written right to left into one buffer, so that the text after
// a code is always at hand whole.
class LosslessForms {
  public:
    // `tables`: the context of each table of the font, by number.
    LosslessForms(const CharTable& table, int slot, std::vector<EncodeContext> tables,
                  const ByteReader& in, std::vector<Piece> pieces)
        : font_(table.slot(slot)), tables_(std::move(tables)), in_(in), pieces_(std::move(pieces)) {
    }

    // The text of the string; `rawTerminal` shows its terminal code by its
    // bytes even where encoding would append it.
    std::string render(bool rawTerminal, bool allRaw = false) {
        allRaw_ = allRaw;
        std::size_t capacity = 0;
        for (const Piece& piece : pieces_) {
            capacity += std::max(piece.text.size() + 1, 4 * piece.code.length);
        }
        buffer_.assign(capacity, '\0');
        start_ = capacity;
        rawEnd_ = false;
        for (std::size_t i = pieces_.size(); i-- > 0;) {
            place(i, rawTerminal);
        }
        return buffer_.substr(start_);
    }

    // True when the terminal code's empty text would not bring it back:
    // the code before it ends in a raw byte that is itself a terminal, so
    // encoding appends none.
    [[nodiscard]] bool terminalLost() const {
        if (pieces_.size() < 2 || !pieces_.back().terminal || !rawEnd_) {
            return false;
        }
        const CharTable::CodeRead& before = pieces_[pieces_.size() - 2].code;
        const std::uint8_t last = in_.at(before.start + before.length - 1);
        return (font_.entryFlags[last] & ENTRY_TERMINAL) != 0;
    }

  private:
    // Writes the form of piece i in front of the forms after it: its text
    // where that holds, else its bytes. The buffer has room in front for
    // either.
    void place(std::size_t i, bool rawTerminal) {
        const Piece& piece = pieces_[i];
        bool raw = true;
        if (!allRaw_ && (piece.hasText || piece.newline)) {
            std::size_t at = start_ - piece.text.size() - (piece.newline ? 1 : 0);
            std::copy(piece.text.begin(), piece.text.end(), buffer_.begin() + std::ptrdiff_t(at));
            if (piece.newline) {
                buffer_[start_ - 1] = '\n';
            }
            raw = !naturalHolds(i, std::string_view(buffer_).substr(at), start_ - at, rawTerminal);
            if (!raw) {
                start_ = at;
            }
        }
        if (raw) {
            const std::string form = RawBytes(in_, piece.code.start, piece.code.length);
            start_ -= form.size();
            std::copy(form.begin(), form.end(), buffer_.begin() + std::ptrdiff_t(start_));
        }
        if (i + 2 == pieces_.size()) {
            rawEnd_ = raw || piece.rawParams > 0;
        }
    }

    [[nodiscard]] bool lineStart(std::size_t i) const { return i == 0 || pieces_[i - 1].newline; }

    // Whether the natural form of piece i, the first `size` characters of
    // `window` (the rest being the forms after it), comes back as the code.
    bool naturalHolds(std::size_t i, std::string_view window, std::size_t size,
                      bool rawTerminal) const {
        const Piece& piece = pieces_[i];
        const EncodeContext& ctx = tables_[static_cast<std::size_t>(piece.code.table)];
        if (!CarriedByScript(piece.text)) {
            return false;
        }
        if (piece.terminal && size == 0) {
            // Encoding appends this terminal code by itself.
            return !rawTerminal && piece.code.table == 0 &&
                   piece.code.entry == tables_[0].index.terminal;
        }
        if (size == 0 || (font_.rule == RULE_MULTILINE && window[0] == '\\')) {
            return false;
        }
        // An empty line vanishes from a script, and so does a line break
        // that ends the text.
        const bool nothingAfter = window.size() == size;
        if (piece.newline && piece.text.empty() && (lineStart(i) || nothingAfter)) {
            return false;
        }
        // A line that begins with '[' and has no ']' as its fourth
        // character marks the end of a string.
        if (lineStart(i) && window[0] == '[') {
            const std::string_view line = window.substr(0, window.find('\n'));
            if (line.size() < 4 || line[3] != ']') {
                return false;
            }
        }
        // The encoder must take the code's own text, and exactly it; the
        // parameter bytes in [XX] form after it come back as they are.
        if (piece.rawParams > 0 && piece.newline) {
            return false;
        }
        const std::size_t taken = size - piece.rawParams;
        const int params = piece.rawParams > 0 ? 0 : piece.code.params;
        // The common case, a character that only one code has: the encoder
        // takes that code, whatever follows.
        const auto first = static_cast<unsigned char>(window[0]);
        if (taken == 1 && params == 0 && !piece.newline && first != '[' && first != '\\' &&
            ctx.index.sole[first] == piece.code.entry) {
            return true;
        }
        Choice choice;
        if (!ChooseCode(ctx, window, 0, choice) || choice.entry != piece.code.entry ||
            static_cast<std::size_t>(choice.taken) != taken || choice.paramCount != params) {
            return false;
        }
        for (int k = 0; k < choice.paramCount; ++k) {
            if (choice.params[std::size_t(k)] !=
                in_.at(piece.code.start + 1 + static_cast<std::size_t>(k))) {
                return false;
            }
        }
        return true;
    }

    const Font& font_;
    std::vector<EncodeContext> tables_;
    const ByteReader& in_;
    std::vector<Piece> pieces_;
    std::string buffer_;
    std::size_t start_ = 0; // where the forms placed so far begin
    bool rawEnd_ = false;   // the code before the last ends in a raw byte
    bool allRaw_ = false;   // every code in [XX] form
};

} // namespace

std::optional<std::string> CharTable::decodeLossless(int fontNumber,
                                                     std::span<const std::uint8_t> bytes) {
    if (fontNumber < 1 || fontNumber > kSlotCount ||
        fonts_[static_cast<std::size_t>(fontNumber - 1)].rule == RULE_ROMANJI) {
        return decode(fontNumber, bytes);
    }
    const int slotIndex = fontNumber - 1;
    const Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    const ByteReader in{bytes};
    std::vector<CodeRead> codes;
    const std::string natural = decodeCodes(fontNumber, bytes, &codes).value_or("");
    std::vector<Piece> pieces;
    pieces.reserve(codes.size());
    for (const CodeRead& code : codes) {
        Piece piece;
        piece.code = code;
        piece.text = natural.substr(code.textBegin, code.textEnd - code.textBegin);
        const Font& table = *font.table(code.table);
        const std::optional<std::string_view> t = textOf(table, code.entry);
        piece.hasText = t.has_value();
        if (code.entry < 256 && code.params > 0 && !(t && t->find('@') != std::string_view::npos)) {
            piece.rawParams = 4 * static_cast<std::size_t>(code.params);
        }
        const std::uint8_t flags = table.entryFlags[static_cast<std::size_t>(code.entry)];
        piece.newline = (flags & ENTRY_NEWLINE) != 0;
        piece.terminal = (flags & ENTRY_TERMINAL) != 0;
        pieces.push_back(std::move(piece));
    }
    const int tableCount = 1 + static_cast<int>(font.tables.size());
    for (int number = 0; number < tableCount; ++number) {
        (void)encodeIndex(slotIndex, number); // built before any is held
    }
    std::vector<EncodeContext> tables;
    for (int number = 0; number < tableCount; ++number) {
        tables.push_back({*this, slotIndex, *font.table(number), encodeIndex(slotIndex, number)});
    }
    LosslessForms forms(*this, slotIndex, std::move(tables), in, std::move(pieces));
    std::string text = forms.render(false);
    if (forms.terminalLost()) {
        text = forms.render(true);
    }
    if (font.switches) {
        // Which table reads a code depends on the codes around it: the
        // text is checked whole, and where it would not come back, every
        // code is shown by its bytes.
        const int length = lastLength_;
        const bool limit = limitReached_;
        const int terminalText = terminalTextLength_;
        const bool ended = endedAtTerminal_;
        const auto string = bytes.first(static_cast<std::size_t>(length));
        std::optional<std::vector<std::uint8_t>> back = encode(fontNumber, AsScriptLines(text));
        if (ended &&
            (!back || !std::equal(back->begin(), back->end(), string.begin(), string.end()))) {
            text = forms.render(true, true);
        }
        lastLength_ = length;
        limitReached_ = limit;
        terminalTextLength_ = terminalText;
        endedAtTerminal_ = ended;
    }
    return text;
}

std::string UnencodableCharacter(std::string_view text, std::size_t position) {
    if (position >= text.size()) {
        return std::string(text);
    }
    const auto c = static_cast<unsigned char>(text[position]);
    if (c < 0x20) {
        return FormatText("[%02X]", c);
    }
    // A character of several UTF-8 bytes is named whole.
    std::size_t end = position + 1;
    if (c >= 0xC0) {
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return std::string(text.substr(position, end - position));
}

namespace text {

Status Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut) {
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
        // data0 names the character without a code; data1 holds the text.
        const std::string_view whole = text ? text : "";
        return Diagnostic::of(
            KVERR_NOENCODE, "",
            {UnencodableCharacter(whole, text ? TheCharTable().failurePosition() : 0),
             std::string(whole)});
    }
    if (lengthOut) {
        *lengthOut = static_cast<int>(bytes->size());
    }
    // Two upper-case digits and a space per byte, built without a format
    // call per byte (a long text has tens of thousands).
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(3 * bytes->size());
    for (std::uint8_t b : *bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
        hex += ' ';
    }
    LogDetail("encoded_string", hex);
    LogDetailDecimal("encoded_length", static_cast<long long>(bytes->size()));
    if (out) {
        *out = std::move(*bytes);
    }
    return {};
}

Status Decode(int font, std::int32_t address, std::string* out, int* lengthOut, DecodeForm form) {
    LogEntry("Kelvarin_Decode",
             {font, messages::LogArg::Hex(static_cast<std::uint32_t>(address)),
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(out))),
              messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(lengthOut)))});
    if (lengthOut) {
        *lengthOut = 0;
    }
    std::array<std::uint8_t, 1024> buffer{};
    if (!Kelvarin_ReadBlock(buffer.data(), address, static_cast<std::int32_t>(buffer.size()))) {
        return ReportedLastError();
    }
    CharTable& table = TheCharTable();
    std::optional<std::string> text = form == DecodeForm::Lossless
                                          ? table.decodeLossless(font, buffer)
                                          : table.decode(font, buffer);
    if (!text) {
        return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font)});
    }
    if (lengthOut) {
        *lengthOut = table.lastLength();
    }
    if (out) {
        *out = std::move(*text);
    }
    return {};
}

} // namespace text

int Kelvarin_Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut) {
    const Status encoded = text::Encode(font, text, out, lengthOut);
    return encoded ? 1 : Report(encoded.diagnostic());
}

int Kelvarin_Decode(int font, std::int32_t address, std::string* out, int* lengthOut,
                    DecodeForm form) {
    const Status decoded = text::Decode(font, address, out, lengthOut, form);
    return decoded ? 1 : Report(decoded.diagnostic());
}
