#include "text/table_file.h"
#include "text/hex_digits.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"

#include <cstdlib>

namespace {

// Word forms of table files: a run that starts with a decimal digit and
// holds only hex digits is a number; hex digits and a final 'h' or 'H'
// are a hex number; anything else is a word.
enum WordForm { FORM_START, FORM_DIGIT_HEX, FORM_LETTER_HEX, FORM_HEX_H, FORM_WORD };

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

    int quoteOpen = b.addState();
    int quoteClosed = b.addState(TABLE_QUOTED);
    int quoteExtra = b.addState(TABLE_QUOTED);
    b.addTransition(0, quoteOpen, CharSet::Of("\""));
    b.addTransition(quoteOpen, quoteOpen, CharSet::AllBut("\""));
    b.addTransition(quoteOpen, quoteClosed, CharSet::Of("\""));
    b.addTransition(quoteClosed, quoteExtra, CharSet::Of("\""));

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

    static constexpr AutomatonBuilder::Keyword keywords[] = {
        {"base", TABLE_BASE},           {"byte", TABLE_BYTE},           {"format", TABLE_FORMAT},
        {"image", TABLE_IMAGE},         {"multiline", TABLE_MULTILINE}, {"newline", TABLE_NEWLINE},
        {"no_encode", TABLE_NO_ENCODE}, {"terminal", TABLE_TERMINAL},   {"romanji", TABLE_ROMANJI},
        {"fontrule", TABLE_FONTRULE},
    };
    CharSet wordChars = CharSet::Range('a', 'z');
    wordChars.add(CharSet::Range('A', 'Z')).add(CharSet::Range('0', '9')).add('_');
    AutomatonBuilder::WordForms forms{
        {TOKEN_NONE, TABLE_NUMBER, TABLE_WORD, TABLE_HEX_NUMBER, TABLE_WORD}, NextWordForm};
    b.addWords(wordChars, keywords, forms);
    return b.build();
}

} // namespace

const TokenAutomaton& TableFileAutomaton() {
    static const TokenAutomaton automaton = BuildTableAutomaton();
    return automaton;
}

TableLoadResult CharTable::loadTableFile(const std::string& file) {
    if (TableLoadResult full; slotsFull(file, full)) {
        return full;
    }
    if (!source_.open(file, "txt")) {
        TableLoadResult result;
        result.messages.push_back({KVERR_FILE_NOREAD, file, 0, 0, "", ""});
        return result;
    }
    return readTableFile(file);
}

TableLoadResult CharTable::loadTableText(const std::string& file, std::vector<std::uint8_t> bytes) {
    if (TableLoadResult full; slotsFull(file, full)) {
        return full;
    }
    source_.openBytes(file, std::move(bytes));
    return readTableFile(file);
}

TableLoadResult CharTable::readTableFile(const std::string& file) {
    TableLoadResult result;
    auto fail = [&](MessageId code, std::string data0 = "", std::string data1 = "") {
        result.messages.push_back({code, source_.fileName(), source_.tokenLine(),
                                   source_.tokenColumn(), std::move(data0), std::move(data1)});
        result.font = 0;
        return result;
    };

    const int f = loaded_;
    Font& font = fonts_[static_cast<std::size_t>(f)];
    Font* second = f + 1 < kSlotCount ? &fonts_[static_cast<std::size_t>(f + 1)] : nullptr;
    font.rule = RULE_NONE;
    source_.setAutomaton(&TableFileAutomaton());

    int entry = 0;
    bool pendingTwoByte = false;
    bool braced = false;

    // A terminal or newline entry without a text in this font gets the
    // empty text, here and (where it has none) in the slot after it.
    auto giveEmptyText = [&](int e) {
        if (font.entryTexts[static_cast<std::size_t>(e)] != Font::kNoText) {
            return;
        }
        setText(f, e, "");
        if (second && second->entryTexts[static_cast<std::size_t>(e)] == Font::kNoText) {
            setText(f + 1, e, "");
        }
    };
    // fontrule = n, romanji|multiline. A token out of place is reported;
    // the rest of the line is skipped.
    auto readFontRule = [&]() {
        auto expected = [&](const char* what) {
            result.messages.push_back({KVERR_EXPECTED, source_.fileName(), source_.tokenLine(),
                                       source_.tokenColumn(), what, source_.tokenText()});
            source_.skipLine();
        };
        if (source_.nextToken() != TABLE_EQUALS) {
            return expected("=");
        }
        if (source_.nextToken() != TABLE_NUMBER) {
            return expected("number");
        }
        int n = std::atoi(source_.tokenText().c_str());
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
        const int target = f + n - 1;
        if (target < kSlotCount) {
            fonts_[static_cast<std::size_t>(target)].rule = rule;
        }
        if (rule == RULE_NONE) {
            return expected("romanji/multiline");
        }
    };

    for (;;) {
        std::int32_t token = source_.nextToken();
        if (token == TOKEN_END) {
            break;
        }
        switch (token) {
        case TABLE_CODE: {
            std::string digits = Substring(source_.tokenText(), 1, -1);
            if (digits.size() <= 2) {
                entry = HexToInt(digits);
                break;
            }
            if (digits.size() > 4) {
                return fail(KVERR_UNKNOWN, source_.tokenText());
            }
            if (pendingTwoByte) {
                // The previous two-byte code got no text: withdraw it and
                // reuse its number. Its lead byte keeps its mark.
                font.twoByteCount = static_cast<std::uint16_t>(font.twoByteCount - 1);
                const std::size_t k = font.twoByteCount;
                font.twoByteIndex[font.twoByteCodes[k]] = 0;
                font.entryFlags[256 + k] = 0;
            }
            entry = addTwoByteCode(font, static_cast<std::uint16_t>(HexToInt(digits)));
            if (entry == 0) {
                return fail(KVERR_UNSUPPORTED, "more than 767 two-byte codes");
            }
            pendingTwoByte = true;
            break;
        }
        case TABLE_QUOTED: {
            std::string text = Substring(source_.tokenText(), 1, -1);
            setText(f, entry, text);
            if (text.find('@') != std::string::npos) {
                font.entryFlags[static_cast<std::size_t>(entry)] |= ENTRY_PARAM;
            }
            pendingTwoByte = false;
            break;
        }
        case TABLE_BRACED:
            if (!second) {
                return fail(KVERR_FILE_TOOMANY, "fonts");
            }
            setText(f + 1, entry, Substring(source_.tokenText(), 1, -1));
            braced = true;
            pendingTwoByte = false;
            break;
        case TABLE_TERMINAL:
            font.entryFlags[static_cast<std::size_t>(entry)] |= ENTRY_TERMINAL;
            giveEmptyText(entry);
            pendingTwoByte = false;
            break;
        case TABLE_NEWLINE:
            font.entryFlags[static_cast<std::size_t>(entry)] |= ENTRY_NEWLINE;
            giveEmptyText(entry);
            pendingTwoByte = false;
            break;
        case TABLE_BYTE: {
            std::uint8_t& flags = font.entryFlags[static_cast<std::size_t>(entry)];
            flags |= (flags & ENTRY_PARAM) ? ENTRY_PARAM2 : ENTRY_PARAM;
            break;
        }
        case TABLE_NO_ENCODE:
            font.entryFlags[static_cast<std::size_t>(entry)] |= ENTRY_NO_ENCODE;
            break;
        case TABLE_COMMENT:
            source_.skipLine();
            break;
        case TABLE_FONTRULE:
            readFontRule();
            break;
        case TABLE_BASE:
        case TABLE_FORMAT:
        case TABLE_IMAGE:
            result.messages.push_back({KVWRN_OBSOLETE, source_.fileName(), source_.tokenLine(),
                                       source_.tokenColumn(), source_.tokenText(), ""});
            source_.skipLine();
            break;
        default:
            return fail(KVERR_UNKNOWN, source_.tokenText());
        }
    }

    if (!font.hasTerminal()) {
        result.messages.push_back({KVERR_NO_TERMINALS, file, 0, 0, "", ""});
        result.font = 0;
        return result;
    }
    if (!braced) {
        loaded_ = static_cast<std::uint8_t>(f + 1);
        result.font = f + 1;
        return result;
    }
    // The second font shares the codes of the first; its texts are the
    // braced ones.
    second->twoByteCount = font.twoByteCount;
    second->entryFlags = font.entryFlags;
    second->twoByteCodes = font.twoByteCodes;
    second->twoByteIndex = font.twoByteIndex;
    loaded_ = static_cast<std::uint8_t>(f + 2);
    result.font = f + 1;
    return result;
}

std::optional<std::string> FormatTableFile(const CharTable& table, int font) {
    if (font < 1 || font > table.loaded()) {
        return std::nullopt;
    }
    const int slotIndex = font - 1;
    const Font& f = table.slot(slotIndex);
    std::string out = "; Kelvarin table\r\n\r\n";
    auto line = [&](int entry, const std::string& code) {
        std::optional<std::string_view> text = table.text(slotIndex, entry);
        if (!text) {
            return;
        }
        const std::uint8_t flags = f.entryFlags[static_cast<std::size_t>(entry)];
        out += code;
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
        if ((flags & ENTRY_PARAM) && text->find('@') == std::string_view::npos) {
            out += " byte";
        }
        if (flags & ENTRY_PARAM2) {
            out += " byte";
        }
        out += "\r\n";
    };
    for (int code = 0; code < 256; ++code) {
        line(code, FormatText("[%02X]  ", code));
    }
    out += "\r\n";
    for (int k = 1; k < f.twoByteCount && k <= Font::kMaxTwoByteCodes; ++k) {
        line(256 + k, FormatText("[%04X]", f.twoByteCodes[static_cast<std::size_t>(k)]));
    }
    return out;
}

int Kelvarin_SaveFont(int font, const char* file) {
    LogEntry("Kelvarin_SaveFont", {file});
    std::optional<std::string> text = FormatTableFile(TheCharTable(), font);
    if (!text) {
        return Kelvarin_SetLastError(KVERR_ID_BAD, file, 0, 0, "font", FormatText("%d", font));
    }
    if (!file || !platform::WriteFileAtomically(
                     file, reinterpret_cast<const std::uint8_t*>(text->data()), text->size())) {
        return Kelvarin_SetLastError(KVERR_FILE_NOCREATE, file);
    }
    return 1;
}
