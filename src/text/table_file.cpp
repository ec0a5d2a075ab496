/*
 * Loads a table file into the next free slot of a CharTable and writes a loaded slot back as text.
 * A load checks for a free slot and for NUL bytes, then takes the tokens one by one; words after a
 * code act on that current entry in the current table. Names that switches refer to are looked up
 * after the last token, and the slot counts as loaded once that and the check for a terminal code
 * have passed. The writer goes through the same tables and entries and prints the keywords that
 * the reader knows.
 */
#include "text/table_file.h"
#include "common/decimal.h"
#include "common/hex_digits.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Word forms of table files: a run that starts with a decimal digit and
// holds only hex digits is a number; hex digits and a final 'h' or 'H'
// are a hex number; anything else is a word.
enum WordForm { FORM_START, FORM_DIGIT_HEX, FORM_LETTER_HEX, FORM_HEX_H, FORM_WORD };

// The state reached at the end of a word gives its kind. "12h" goes from the digit form to the hex
// form, "12hh" falls to a word, and so does "h" alone, since 'h' is no hex digit. FORM_WORD is
// never left again.
int NextWordForm(int state, unsigned char c) {
    switch (state) {
    case FORM_START:
        if (c >= '0' && c <= '9') {
            return FORM_DIGIT_HEX;
        }
        return IsHexDigit(c) ? FORM_LETTER_HEX : FORM_WORD;
    case FORM_DIGIT_HEX:
    case FORM_LETTER_HEX:
        if (IsHexDigit(c)) {
            return state;
        }
        return (c == 'h' || c == 'H') ? FORM_HEX_H : FORM_WORD;
    default:
        return FORM_WORD;
    }
}

TokenAutomaton BuildTableAutomaton() {
    AutomatonBuilder b;
    const CharSet hex = CharSet::Of("0123456789ABCDEFabcdef");

    b.addTransition(0, b.addState(TABLE_COMMENT), CharSet::Of(";"));
    b.addTransition(0, b.addState(TABLE_EQUALS), CharSet::Of("="));
    b.addTransition(0, b.addState(TABLE_COMMA), CharSet::Of(","));

    // A closing quote takes one more quote directly behind it, so a text can end in a quote: "a""
    // is one token of four characters, and cutting off the first and last leaves a". Nothing leads
    // on from quoteExtra.
    int quoteOpen = b.addState();
    int quoteClosed = b.addState(TABLE_QUOTED);
    int quoteExtra = b.addState(TABLE_QUOTED);
    b.addTransition(0, quoteOpen, CharSet::Of("\""));
    b.addTransition(quoteOpen, quoteOpen, CharSet::AllBut("\""));
    b.addTransition(quoteOpen, quoteClosed, CharSet::Of("\""));
    b.addTransition(quoteClosed, quoteExtra, CharSet::Of("\""));

    // At least one digit is needed, so [] is no code. The number of digits has no limit here;
    // code() refuses more than four.
    int codeOpen = b.addState();
    int codeDigits = b.addState();
    int codeClosed = b.addState(TABLE_CODE);
    b.addTransition(0, codeOpen, CharSet::Of("["));
    b.addTransition(codeOpen, codeDigits, hex);
    b.addTransition(codeDigits, codeDigits, hex);
    b.addTransition(codeDigits, codeClosed, CharSet::Of("]"));

    int braceOpen = b.addState();
    int braceClosed = b.addState(TABLE_BRACED);
    b.addTransition(0, braceOpen, CharSet::Of("{"));
    b.addTransition(braceOpen, braceOpen, CharSet::AllBut("}"));
    b.addTransition(braceOpen, braceClosed, CharSet::Of("}"));

    // These words don't scan as TABLE_WORD, so a table with such a name has to be quoted.
    static constexpr AutomatonBuilder::Keyword keywords[] = {
        {"base", TABLE_BASE},           {"byte", TABLE_BYTE},           {"format", TABLE_FORMAT},
        {"image", TABLE_IMAGE},         {"multiline", TABLE_MULTILINE}, {"newline", TABLE_NEWLINE},
        {"no_encode", TABLE_NO_ENCODE}, {"terminal", TABLE_TERMINAL},   {"romanji", TABLE_ROMANJI},
        {"fontrule", TABLE_FONTRULE},   {"no_param", TABLE_NO_PARAM},   {"decimal", TABLE_DECIMAL},
        {"binary", TABLE_BINARY},       {"table", TABLE_TABLE},         {"switch", TABLE_SWITCH},
        {"width", TABLE_WIDTH},         {"page", TABLE_PAGE},
    };
    CharSet wordChars = CharSet::Range('a', 'z');
    wordChars.add(CharSet::Range('A', 'Z')).add(CharSet::Range('0', '9')).add('_');
    // One token code for each WordForm, in the order of the enum; the two have to change together.
    AutomatonBuilder::WordForms forms{
        {TOKEN_NONE, TABLE_NUMBER, TABLE_WORD, TABLE_HEX_NUMBER, TABLE_WORD}, NextWordForm};
    b.addWords(wordChars, keywords, forms);
    return b.build();
}

} // namespace

// Built on the first call and kept until the program ends, so a TextSource may keep its address
// after a load.
const TokenAutomaton& TableFileAutomaton() {
    static const TokenAutomaton automaton = BuildTableAutomaton();
    return automaton;
}

// Reads one table file from a TextSource into the next free slot.
class TableFileReader {
  public:
    // The slot at index loaded_ has to exist, so callers check for a free one first. Members are
    // initialized in the order of their declaration, which is why f_ stands before font_ and
    // second_, which use it.
    TableFileReader(CharTable& table, TextSource& source)
        : table_(table), source_(source), f_(table.loaded_),
          font_(table.fonts_[static_cast<std::size_t>(f_)]), cur_(&font_),
          second_(f_ + 1 < CharTable::kSlotCount ? &table.fonts_[static_cast<std::size_t>(f_ + 1)]
                                                 : nullptr) {}

    // Empties the slot, then feeds tokens to take() until the text ends. When take() stops the
    // load, the result has font 0 and the messages so far; loaded_ is unchanged, so the slot stays
    // free for the next load.
    TableLoadResult read(const std::string& file) {
        font_.rule = RULE_NONE;
        font_.clearTables();
        source_.setAutomaton(&TableFileAutomaton());
        for (std::int32_t token = source_.nextToken(); token != TOKEN_END;
             token = source_.nextToken()) {
            if (!take(token)) {
                result_.font = 0;
                return result_;
            }
        }
        return finish(file);
    }

  private:
    void message(MessageId code, std::string data0 = "", std::string data1 = "") {
        result_.messages.push_back({code, source_.fileName(), source_.tokenLine(),
                                    source_.tokenColumn(), std::move(data0), std::move(data1)});
    }
    std::uint8_t& flags() { return cur_->entryFlags[static_cast<std::size_t>(entry_)]; }

    // Acts on one token; false when loading stops.
    bool take(std::int32_t token) {
        switch (token) {
        case TABLE_CODE:
            return code();
        case TABLE_QUOTED:
            quoted();
            return true;
        case TABLE_BRACED:
            // A braced text belongs to the second font, so it needs a slot after this one. It is
            // refused in further tables, because f_ + 1 names a slot and not one of those.
            if (!second_ || cur_ != &font_) {
                message(KVERR_FILE_TOOMANY, "fonts");
                return false;
            }
            table_.setText(f_ + 1, entry_, Substring(source_.tokenText(), 1, -1));
            // Makes finish() copy the codes to the second slot and count two slots as loaded.
            braced_ = true;
            pendingTwoByte_ = false;
            return true;
        case TABLE_TERMINAL:
            mark(ENTRY_TERMINAL);
            return true;
        case TABLE_NEWLINE:
            mark(ENTRY_NEWLINE);
            return true;
        case TABLE_BYTE:
            return parameter();
        case TABLE_DECIMAL:
            return parameterFormat(PARAM_DECIMAL);
        case TABLE_BINARY:
            return parameterFormat(PARAM_BINARY);
        case TABLE_NO_ENCODE:
            flags() |= ENTRY_NO_ENCODE;
            return true;
        case TABLE_NO_PARAM:
            noParameter();
            return true;
        case TABLE_COMMENT:
            source_.skipLine();
            return true;
        case TABLE_TABLE:
            return tableName();
        case TABLE_WIDTH:
            return width();
        case TABLE_PAGE:
            flags() |= ENTRY_PAGE;
            return true;
        case TABLE_SWITCH:
            return tableSwitch();
        case TABLE_FONTRULE:
            fontRule();
            return true;
        case TABLE_BASE:
        case TABLE_FORMAT:
        case TABLE_IMAGE:
            message(KVWRN_OBSOLETE, source_.tokenText());
            source_.skipLine();
            return true;
        // Also reached by punctuation, numbers and plain words outside the constructs that read
        // them, and by characters that begin no token.
        default:
            message(KVERR_UNKNOWN, source_.tokenText());
            return false;
        }
    }

    // [XX] makes a single-byte code current, [XXXX] registers a two-byte
    // code. A two-byte code left without text, terminal or newline is
    // withdrawn when the next one follows, and its number reused; its lead
    // byte keeps its mark.
    bool code() {
        anyCode_ = true;
        std::string digits = Substring(source_.tokenText(), 1, -1);
        // One or two digits give an entry from 0 to 255; [A] is the same as [0A].
        if (digits.size() <= 2) {
            entry_ = HexToInt(digits);
            return true;
        }
        if (digits.size() > 4) {
            message(KVERR_UNKNOWN, source_.tokenText());
            return false;
        }
        // The pending code is the last one, at index count - 1: a count of 6 drops to 5, and code
        // 5, entry 261, loses its index and flags. Index 0 means no code; real ones begin at 1.
        if (pendingTwoByte_) {
            cur_->twoByteCount -= 1;
            const auto k = static_cast<std::size_t>(cur_->twoByteCount);
            cur_->twoByteIndex[cur_->twoByteCodes[k]] = 0;
            cur_->entryFlags[256 + k] = 0;
        }
        // Three digits make a two-byte code too: [123] is 0123. With at most four digits the value
        // fits 16 bits.
        entry_ = CharTable::addTwoByteCode(*cur_, static_cast<std::uint16_t>(HexToInt(digits)));
        pendingTwoByte_ = true;
        return true;
    }

    // An '@' declares a parameter. A single-byte code gets one parameter byte for it unless it has
    // some already, so "byte" before the text isn't counted twice, while "byte" after it adds
    // another.
    void quoted() {
        std::string text = Substring(source_.tokenText(), 1, -1);
        setOwnText(text);
        if (text.find('@') != std::string::npos) {
            flags() |= ENTRY_PARAM;
            if (entry_ < 256 && cur_->paramBytes[static_cast<std::size_t>(entry_)] == 0) {
                cur_->paramBytes[static_cast<std::size_t>(entry_)] = 1;
            }
        }
        pendingTwoByte_ = false;
    }

    // terminal, newline: the mark, and the empty text where the entry has
    // none, in this font and (where it has none) in the slot after it.
    void mark(std::uint8_t flag) {
        flags() |= flag;
        // An empty text is not the same as kNoText: it makes a code with just a mark a defined
        // one. A text given before the mark is kept, and one given after it replaces the empty
        // text.
        if (cur_->entryTexts[static_cast<std::size_t>(entry_)] == Font::kNoText) {
            setOwnText("");
            // The second font's texts may cover fewer entries than this one's, so the size is
            // tested before the index. A braced text set before the mark stays.
            if (second_ && cur_ == &font_ &&
                (static_cast<std::size_t>(entry_) >= second_->entryTexts.size() ||
                 second_->entryTexts[static_cast<std::size_t>(entry_)] == Font::kNoText)) {
                table_.setText(f_ + 1, entry_, "");
            }
        }
        pendingTwoByte_ = false;
    }

    // byte: one more parameter byte, up to the most a code takes.
    bool parameter() {
        if (!cur_->addParameter(entry_)) {
            message(KVERR_TEXT_PARAMCOUNT, source_.tokenText());
            return false;
        }
        return true;
    }

    // decimal, binary: the entry's last parameter byte is written in that
    // form; an entry without parameter bytes gets one.
    bool parameterFormat(ParamFormat format) {
        if (entry_ >= 256) {
            message(KVERR_UNKNOWN, source_.tokenText());
            return false;
        }
        const auto code = static_cast<std::uint8_t>(entry_);
        // "byte byte decimal" sets the form of the second byte, index 1. "decimal" alone first
        // adds a byte, so that count - 1 is 0 and not negative.
        if (cur_->parameterCount(code) == 0 && !parameter()) {
            return false;
        }
        cur_->setParameterFormat(code, cur_->parameterCount(code) - 1, format);
        return true;
    }

    // no_param: the entry takes no parameter bytes; an '@' in its text is
    // a plain character. A lead byte keeps its mark.
    void noParameter() {
        // The word has to follow the text, because quoted() sets ENTRY_PARAM again for an '@'.
        if (entry_ < 256) {
            cur_->paramBytes[static_cast<std::size_t>(entry_)] = 0;
            cur_->paramFormats[static_cast<std::size_t>(entry_)] = 0;
            if (!cur_->leadBytes[static_cast<std::size_t>(entry_)]) {
                flags() &= static_cast<std::uint8_t>(~ENTRY_PARAM);
            }
        } else {
            flags() &= static_cast<std::uint8_t>(~ENTRY_PARAM);
        }
        flags() &= static_cast<std::uint8_t>(~ENTRY_PARAM2);
    }

    // fontrule = n, romanji|multiline. A token out of place is reported;
    // the rest of the line is skipped.
    void fontRule() {
        // Reports the token just read. The load goes on afterwards, as take() returns true
        // whatever happens here.
        auto expected = [&](const char* what) {
            message(KVERR_EXPECTED, what, source_.tokenText());
            source_.skipLine();
        };
        if (source_.nextToken() != TABLE_EQUALS) {
            return expected("=");
        }
        if (source_.nextToken() != TABLE_NUMBER) {
            return expected("number");
        }
        const std::int32_t n = ReadSaturatingDecimal(source_.tokenText().c_str());
        if (n < 1 || n > 2) {
            return expected("1 or 2");
        }
        if (source_.nextToken() != TABLE_COMMA) {
            return expected("comma");
        }
        std::int32_t word = source_.nextToken();
        FontRule rule = word == TABLE_ROMANJI     ? RULE_ROMANJI
                        : word == TABLE_MULTILINE ? RULE_MULTILINE
                                                  : RULE_NONE;
        // n counts from the slot being filled: with f_ at 2, 1 is slot 2 and 2 is slot 3. A slot
        // past the last is passed over without a message. The rule is stored before the word is
        // checked, so a wrong word leaves RULE_NONE.
        const int target = f_ + n - 1;
        if (target < CharTable::kSlotCount) {
            table_.fonts_[static_cast<std::size_t>(target)].rule = rule;
        }
        if (rule == RULE_NONE) {
            return expected("romanji/multiline");
        }
    }

    // Sets the current entry's text in the table being read.
    void setOwnText(std::string_view text) {
        // Goes through cur_, since a further table has no slot number to give to setText(). The
        // entry is reserved before it is indexed.
        cur_->reserveEntry(entry_);
        cur_->entryTexts[static_cast<std::size_t>(entry_)] = table_.intern(text);
        ++table_.version_;
    }

    // A table's name: a word or a quoted text.
    std::optional<std::string> name() {
        // A name such as 12 or 1Fh scans as a number, so these tokens are taken as they are
        // spelled.
        const std::int32_t token = source_.nextToken();
        if (token == TABLE_QUOTED) {
            return Substring(source_.tokenText(), 1, -1);
        }
        if (token == TABLE_WORD || token == TABLE_NUMBER || token == TABLE_HEX_NUMBER) {
            return source_.tokenText();
        }
        message(KVERR_EXPECTED, "name", source_.tokenText());
        return std::nullopt;
    }

    // table name: before any code, the name of the file's first table;
    // after codes, the beginning of another table of that name.
    bool tableName() {
        const std::optional<std::string> id = name();
        if (!id) {
            return false;
        }
        if (TableNumber(font_, *id) >= 0) {
            message(KVERR_TABLE_TWICE, *id);
            return false;
        }
        if (!anyCode_ && cur_->id.empty()) {
            cur_->id = *id;
            return true;
        }
        // Further tables are numbered from 1, and switchTo holds a table's number plus one, with 0
        // for no switch. The 254th table gives 255, the largest value of a byte.
        if (font_.tables.size() >= 254) {
            message(KVERR_FILE_TOOMANY, "tables");
            return false;
        }
        // Each table is a heap object of its own, so cur_ and the table pointers in switches_ stay
        // valid when the vector grows.
        font_.tables.push_back(std::make_shared<Font>());
        cur_ = font_.tables.back().get();
        cur_->id = *id;
        // Words before the new table's first code act on its entry 0. The pending mark is cleared
        // because the next two-byte code would otherwise lower the new table's count for a code of
        // the table before.
        entry_ = 0;
        anyCode_ = false;
        pendingTwoByte_ = false;
        return true;
    }

    // switch name n: the current single-byte code switches to the table of
    // that name for n codes (0: while that table holds the codes).
    bool tableSwitch() {
        // The place of the word itself, taken before the next tokens replace it; an unknown name
        // is reported there.
        const int line = source_.tokenLine();
        const int column = source_.tokenColumn();
        if (entry_ >= 256) {
            message(KVERR_UNKNOWN, source_.tokenText());
            return false;
        }
        const std::optional<std::string> id = name();
        if (!id) {
            return false;
        }
        if (source_.nextToken() != TABLE_NUMBER) {
            message(KVERR_EXPECTED, "number", source_.tokenText());
            return false;
        }
        const std::int32_t count = ReadSaturatingDecimal(source_.tokenText().c_str());
        if (count < 0 || count > 65535) {
            message(KVERR_EXPECTED, "number", source_.tokenText());
            return false;
        }
        // Table and entry are stored with the name, as cur_ and entry_ will have moved on when it
        // is looked up.
        switches_.push_back({cur_, static_cast<std::uint8_t>(entry_), *id,
                             static_cast<std::uint16_t>(count), line, column});
        pendingTwoByte_ = false;
        return true;
    }

    // width n: the pixels the current code takes in the game's font.
    bool width() {
        if (source_.nextToken() != TABLE_NUMBER) {
            message(KVERR_EXPECTED, "number", source_.tokenText());
            return false;
        }
        const std::int32_t n = ReadSaturatingDecimal(source_.tokenText().c_str());
        // Both ends are allowed, so 0 is accepted as a width.
        if (n < 0 || n > 65535) {
            message(KVERR_EXPECTED, "number", source_.tokenText());
            return false;
        }
        cur_->setWidth(entry_, n);
        return true;
    }

    // Switches name tables that may follow them in the file.
    bool resolveSwitches() {
        // The record is built by hand because message() would give the place of the last token, at
        // the end of the file.
        if (const PendingSwitch* unknown = ResolveSwitches(font_, switches_)) {
            result_.messages.push_back({KVERR_TABLE_UNKNOWN, source_.fileName(), unknown->line,
                                        unknown->column, unknown->name, ""});
            return false;
        }
        return true;
    }

    // The check for a terminal code, and the second font of braced texts,
    // which shares the codes of the first.
    TableLoadResult finish(const std::string& file) {
        // The early returns leave loaded_ alone, so a file that fails here takes no slot.
        if (!resolveSwitches()) {
            result_.font = 0;
            return result_;
        }
        if (!font_.hasTerminal()) {
            result_.messages.push_back({KVERR_NO_TERMINALS, file, 0, 0, "", ""});
            result_.font = 0;
            return result_;
        }
        // second_ can't be null here, since take() tests it before it sets braced_. The texts
        // aren't copied: the second font keeps its own.
        if (braced_) {
            second_->twoByteCount = font_.twoByteCount;
            second_->entryFlags = font_.entryFlags;
            second_->twoByteCodes = font_.twoByteCodes;
            second_->twoByteIndex = font_.twoByteIndex;
            second_->leadBytes = font_.leadBytes;
            second_->paramBytes = font_.paramBytes;
            second_->paramFormats = font_.paramFormats;
            second_->entryWidths = font_.entryWidths;
            second_->reserveEntry(static_cast<int>(font_.entryFlags.size()) - 1);
        }
        // Font numbers count from 1: slot 0 becomes font 1, and its braced texts font 2.
        table_.loaded_ = static_cast<std::uint8_t>(f_ + (braced_ ? 2 : 1));
        result_.font = f_ + 1;
        return result_;
    }

    CharTable& table_;
    TextSource& source_;
    const int f_;
    Font& font_;
    Font* cur_; // the table whose entries are being read
    // The slot after font_, for braced texts; null when font_ is the last slot.
    Font* second_;
    std::vector<PendingSwitch> switches_;
    bool anyCode_ = false; // a code was named in the current table
    TableLoadResult result_;
    // 0 to 255 for a single-byte code, 256 + k for the two-byte code at index k.
    int entry_ = 0;
    // The last two-byte code has no text or mark so far and may be withdrawn.
    bool pendingTwoByte_ = false;
    bool braced_ = false;
};

// The scanner takes a NUL for the end of the text, so one in the middle would silently cut off
// what follows. True means refused, with the place in the result.
bool CharTable::refuseNulByte(const std::string& file, TableLoadResult& result) const {
    const std::optional<NulPosition> nul = source_.nulByte();
    if (nul) {
        result.messages.push_back({KVERR_NUL_BYTE, file, nul->line, nul->column, "", ""});
    }
    return nul.has_value();
}

// The check for a free slot comes first, as TableFileReader indexes fonts_ with loaded_. version_
// goes up before and after the read, even one that fails, so a version noted before or during the
// load no longer matches.
TableLoadResult CharTable::loadTableFile(const std::string& file) {
    if (TableLoadResult full; slotsFull(file, full)) {
        return full;
    }
    if (!source_.open(file, "txt")) {
        TableLoadResult result;
        result.messages.push_back({KVERR_FILE_NOREAD, file, 0, 0, "", ""});
        return result;
    }
    if (TableLoadResult refused; refuseNulByte(source_.fileName(), refused)) {
        return refused;
    }
    ++version_;
    TableLoadResult result = TableFileReader(*this, source_).read(file);
    ++version_;
    return result;
}

// Works as loadTableFile() does, on bytes already in memory: the file name just labels messages,
// and no read can fail.
TableLoadResult CharTable::loadTableText(const std::string& file, std::vector<std::uint8_t> bytes) {
    if (TableLoadResult full; slotsFull(file, full)) {
        return full;
    }
    source_.openBytes(file, std::move(bytes));
    if (TableLoadResult refused; refuseNulByte(source_.fileName(), refused)) {
        return refused;
    }
    ++version_;
    TableLoadResult result = TableFileReader(*this, source_).read(file);
    ++version_;
    return result;
}

std::optional<std::string> FormatTableFile(const CharTable& table, int font) {
    if (font < 1 || font > table.loaded()) {
        return std::nullopt;
    }
    const Font& first = table.slot(font - 1);
    std::string out = "; Kelvarin table\r\n\r\n";
    // line() captures this pointer by reference, so the loop below moves it on from table to
    // table.
    const Font* current = &first;
    auto line = [&](int entry, const std::string& code) {
        const Font& f = *current;
        std::optional<std::string_view> text = table.textOf(f, entry);
        const bool switches = entry < 256 && f.switchTo[static_cast<std::size_t>(entry)] != 0;
        // A code is written if it has a text, even an empty one, or a switch.
        if (!text && !switches) {
            return;
        }
        if (!text) {
            text = std::string_view(); // a switch code without a text
        }
        out += code;
        const std::uint8_t flags = f.entryFlags[static_cast<std::size_t>(entry)];
        if (!text->empty()) {
            out += " \"";
            out += *text;
            out += "\"";
        }
        if (flags & ENTRY_TERMINAL) {
            out += " terminal";
        }
        if (flags & ENTRY_NEWLINE) {
            out += " newline";
        }
        const bool at = text->find('@') != std::string_view::npos;
        if (entry < 256) {
            // The parameter bytes the code declares: an '@' in the text
            // stands for the first; an '@' without one is a plain character.
            const auto byte = static_cast<std::uint8_t>(entry);
            const int params = f.parameterCount(byte);
            // For "x@" with two bytes, the second decimal, this adds " byte decimal", as the '@'
            // declares the first. If just the first is decimal, " decimal byte" follows the text,
            // and the reader applies the form to the byte of the '@'.
            for (int i = 0; i < params; ++i) {
                if (i > 0 || !at) {
                    out += " byte";
                }
                const ParamFormat format = f.parameterFormat(byte, i);
                out += format == PARAM_DECIMAL  ? " decimal"
                       : format == PARAM_BINARY ? " binary"
                                                : "";
            }
            // Without this word the reader would give the '@' a parameter byte.
            if (at && params == 0) {
                out += " no_param";
            }
        } else {
            // For two-byte codes two flags take the place of a byte count.
            if ((flags & ENTRY_PARAM) && !at) {
                out += " byte";
            }
            if (flags & ENTRY_PARAM2) {
                out += " byte";
            }
        }
        if (flags & ENTRY_PAGE) {
            out += " page";
        }
        if (f.width(entry) != Font::kNoWidth) {
            out += FormatText(" width %d", f.width(entry));
        }
        if (switches) {
            const Font* to = first.table(f.switchTo[static_cast<std::size_t>(entry)] - 1);
            out += FormatText(" switch \"%s\" %d", to ? to->id.c_str() : "",
                              f.switchCount[static_cast<std::size_t>(entry)]);
        }
        out += "\r\n";
    };
    // The font's first table, then each further table after its name.
    for (int number = 0; number <= static_cast<int>(first.tables.size()); ++number) {
        current = first.table(number);
        const Font& f = *current;
        if (number > 0) {
            out += "\r\n";
        }
        if (!f.id.empty()) {
            out += "table \"" + f.id + "\"\r\n";
        }
        for (int code = 0; code < 256; ++code) {
            // The two spaces make up for the missing digits, so texts line up with those of
            // four-digit codes.
            line(code, FormatText("[%02X]  ", code));
        }
        out += "\r\n";
        for (int k = 1; k < f.twoByteCount; ++k) {
            line(256 + k, FormatText("[%04X]", f.twoByteCodes[static_cast<std::size_t>(k)]));
        }
    }
    return out;
}

namespace text {

Status SaveFont(int font, const char* file) {
    LogEntry("Kelvarin_SaveFont", {file});
    const auto named = file ? std::optional<std::string>(file) : std::nullopt;
    // The text is complete before the file is touched. The font is checked before the name, so a
    // bad font with a null file gives KVERR_ID_BAD.
    std::optional<std::string> text = FormatTableFile(TheCharTable(), font);
    if (!text) {
        return Diagnostic::of(KVERR_ID_BAD, named, {"font", FormatText("%d", font)});
    }
    if (!file || !platform::WriteFileAtomically(
                     file, reinterpret_cast<const std::uint8_t*>(text->data()), text->size())) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, named);
    }
    return {};
}

} // namespace text

int Kelvarin_SaveFont(int font, const char* file) {
    const Status saved = text::SaveFont(font, file);
    return saved ? 1 : Report(saved.diagnostic());
}
