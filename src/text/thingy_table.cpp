// Thingy tables: one code per line, hex digits, '=' and the text; a '/'
// prefix marks an end-of-string code, '*' a line break, '$' a control
// code with one or two parameter bytes.
#include "common/hex_digits.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// Walks a Thingy file, counting lines. A CR LF pair, a lone LF and a lone
// CR each end a line.
class ThingyCursor {
  public:
    explicit ThingyCursor(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        bytes_.push_back(0);
    }
    [[nodiscard]] unsigned char peek(std::size_t ahead = 0) const {
        return p_ + ahead < bytes_.size() ? bytes_[p_ + ahead] : 0;
    }
    [[nodiscard]] bool atEnd() const { return peek() == 0; }
    void advance() {
        if (atEnd()) {
            return;
        }
        const bool lineEnd = bytes_[p_] == '\n' || (bytes_[p_] == '\r' && peek(1) != '\n');
        ++p_;
        if (lineEnd) {
            ++line_;
            lineStart_ = p_;
        }
    }
    // Moves to the next CR, LF or the end, without passing it.
    void toLineEnd() {
        while (!atEnd() && peek() != '\r' && peek() != '\n') {
            advance();
        }
    }
    [[nodiscard]] std::size_t position() const { return p_; }
    [[nodiscard]] int line() const { return line_; }
    [[nodiscard]] int column() const { return static_cast<int>(p_ - lineStart_) + 1; }
    [[nodiscard]] std::string text(std::size_t from, std::size_t to) const {
        return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(to));
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t p_ = 0;
    int line_ = 1;
    std::size_t lineStart_ = 0;
};

} // namespace

TableLoadResult CharTable::loadThingy(const std::string& file) {
    TableLoadResult result;
    if (slotsFull(file, result)) {
        return result;
    }
    std::optional<platform::Bytes> bytes = platform::ReadTextFile(file);
    if (!bytes) {
        result.messages.push_back({KVERR_FILE_NOREAD, file, 0, 0, "", ""});
        return result;
    }
    return loadThingyText(file, std::move(*bytes));
}

// Reads the entries of a Thingy table into the next free slot.
class ThingyReader {
  public:
    ThingyReader(CharTable& table, const std::string& file, std::vector<std::uint8_t> bytes)
        : table_(table), file_(file), in_(std::move(bytes)), slot_(table.loaded_),
          font_(table.fonts_[static_cast<std::size_t>(slot_)]), cur_(&font_) {}

    TableLoadResult read() {
        font_.clearTables();
        while (true) {
            // White space and blank lines before an entry mean nothing.
            while (in_.peek() == ' ' || in_.peek() == '\t' || in_.peek() == '\r' ||
                   in_.peek() == '\n') {
                in_.advance();
            }
            if (in_.atEnd()) {
                break;
            }
            const unsigned char lead = in_.peek();
            if (lead == '(' || lead == '[' || lead == '{' || lead == '#') {
                in_.toLineEnd();
                continue;
            }
            if (lead == '@' ? !tableId() : !entry()) {
                return result_;
            }
        }
        if (!resolveSwitches()) {
            return result_;
        }
        if (!font_.hasTerminal()) {
            result_.messages.push_back({KVERR_NO_TERMINALS, file_, 0, 0, "", ""});
            return result_;
        }
        table_.loaded_ = static_cast<std::uint8_t>(slot_ + 1);
        result_.font = slot_ + 1;
        return result_;
    }

  private:
    bool fail(MessageId code, int line, int column, std::string data0, std::string data1 = "") {
        result_.messages.push_back({code, file_, line, column, std::move(data0), std::move(data1)});
        return false;
    }

    // The rest of the line as an entry's text; the line end is passed.
    std::string restOfLine() {
        const std::size_t textStart = in_.position();
        in_.toLineEnd();
        std::string text = in_.text(textStart, in_.position());
        in_.advance();
        return text;
    }

    // One entry: an optional prefix, the code's hex digits, then '=' and
    // the text, or the end of the line (the empty text).
    bool entry() {
        const int codeLine = in_.line();
        const int codeColumn = in_.column();
        const std::size_t codeStart = in_.position();
        unsigned char prefix = in_.peek();
        if (prefix == '/' || prefix == '*' || prefix == '$' || prefix == '!') {
            in_.advance();
        } else {
            prefix = 0;
        }
        const std::size_t digitsStart = in_.position();
        while (IsHexDigit(in_.peek())) {
            in_.advance();
        }
        const std::string digits = in_.text(digitsStart, in_.position());
        const unsigned char after = in_.peek();
        if (after != '=' && after != '\n' && after != '\r' && after != 0) {
            return fail(KVERR_EXPECTED, in_.line(), in_.column(), "=",
                        std::string(1, static_cast<char>(after)));
        }
        const bool hasText = after == '=';
        if (hasText) {
            in_.advance();
        }
        const std::int32_t code = HexToInt(digits);
        int entry = code;
        if (digits.size() > 4) {
            return fail(KVERR_UNKNOWN, codeLine, codeColumn,
                        in_.text(codeStart, digitsStart + digits.size()));
        }
        if (digits.size() > 2) {
            entry = CharTable::addTwoByteCode(*cur_, static_cast<std::uint16_t>(code));
        }
        ++entries_;
        if (prefix == '!') {
            if (entry >= 256) {
                return fail(KVERR_UNKNOWN, codeLine, codeColumn,
                            in_.text(codeStart, digitsStart + digits.size()));
            }
            return tableSwitch(entry);
        }
        if (prefix == '$') {
            // The line break after a control code's digits is read as its
            // '=' is, so that a missing count is reported where the count
            // belonged: right after it.
            if (!hasText) {
                in_.advance();
                setText(entry,
                        entry < 256 ? FormatText("<%02X @>", code) : FormatText("<%04X @>", code));
                return fail(KVERR_TEXT_PARAMCOUNT, in_.line(), in_.column(), "");
            }
            return controlCode(entry, code);
        }
        std::uint8_t& flags = cur_->entryFlags[static_cast<std::size_t>(entry)];
        if (prefix == '*') {
            flags |= ENTRY_NEWLINE;
        } else if (prefix == '/') {
            flags |= ENTRY_TERMINAL;
        }
        // An end or line-break code keeps the text written after its '='
        // (/FF=<END>), as any other code does.
        setText(entry, hasText ? restOfLine() : "");
        if (!hasText) {
            in_.advance();
        }
        return true;
    }

    // Sets the text of `entry` in the table being read.
    void setText(int entry, std::string_view text) {
        cur_->reserveEntry(entry);
        cur_->entryTexts[static_cast<std::size_t>(entry)] = table_.intern(text);
        ++table_.version_;
    }

    // @name: the identifier of the table that follows. Before the first
    // entry it names the file's first table; later it begins another.
    bool tableId() {
        const int line = in_.line();
        const int column = in_.column();
        in_.advance();
        const std::string name(Trimmed(restOfLine()));
        if (name.empty()) {
            return fail(KVERR_EXPECTED, line, column + 1, "name", "");
        }
        if (TableNumber(font_, name) >= 0) {
            return fail(KVERR_TABLE_TWICE, line, column, name);
        }
        if (entries_ == 0 && cur_->id.empty()) {
            cur_->id = name;
            return true;
        }
        if (font_.tables.size() >= 254) {
            return fail(KVERR_FILE_TOOMANY, line, column, "tables");
        }
        font_.tables.push_back(std::make_shared<Font>());
        cur_ = font_.tables.back().get();
        cur_->id = name;
        entries_ = 0;
        return true;
    }

    // !XX=name,n: code XX switches to the table named so, for n codes, or
    // for as long as that table holds the code that follows when n is 0.
    bool tableSwitch(int entry) {
        const int line = in_.line();
        const int column = in_.column();
        const std::string rest = restOfLine();
        const std::size_t comma = rest.rfind(',');
        if (comma == std::string::npos) {
            return fail(KVERR_EXPECTED, line, column + static_cast<int>(rest.size()), "comma", "");
        }
        const std::string_view countText = Trimmed(std::string_view(rest).substr(comma + 1));
        std::optional<int> count = ReadCount(countText, true);
        if (!count || *count > 65535) {
            return fail(KVERR_EXPECTED, line, column + static_cast<int>(comma) + 1, "number",
                        std::string(countText));
        }
        switches_.push_back({cur_, static_cast<std::uint8_t>(entry),
                             std::string(Trimmed(std::string_view(rest).substr(0, comma))),
                             static_cast<std::uint16_t>(*count), line, column});
        return true;
    }

    // Switches name tables that may follow them in the file.
    bool resolveSwitches() {
        for (const Switch& s : switches_) {
            const int number = TableNumber(font_, s.name);
            if (number < 0) {
                return fail(KVERR_TABLE_UNKNOWN, s.line, s.column, s.name);
            }
            s.table->switchTo[s.code] = static_cast<std::uint8_t>(number + 1);
            s.table->switchCount[s.code] = s.count;
            font_.switches = true;
        }
        return true;
    }

    // A control code: $XX=n (n parameter bytes, shown as hex digits in
    // the text <XX @>), $XX=label,n (the label as its text, the parameter
    // bytes after it in [XX] form) or $XX=label,%X,%D,%B (one format per
    // parameter byte, shown inside the label: <Wait @>).
    bool controlCode(int entry, std::int32_t code) {
        const int countLine = in_.line();
        const int countColumn = in_.column();
        const std::size_t start = in_.position();
        in_.toLineEnd();
        const std::string rest = in_.text(start, in_.position());
        std::uint8_t& flags = cur_->entryFlags[static_cast<std::size_t>(entry)];
        flags |= ENTRY_PARAM;
        std::optional<ControlForm> form = ReadControlForm(rest);
        if (!form || (entry >= 256 && form->formats.size() > 2)) {
            setText(entry,
                    entry < 256 ? FormatText("<%02X @>", code) : FormatText("<%04X @>", code));
            return fail(KVERR_TEXT_PARAMCOUNT, countLine, countColumn, "");
        }
        const int count = static_cast<int>(form->formats.size());
        std::string text = form->label;
        if (!form->labelled) {
            text = entry < 256 ? FormatText("<%02X @>", code) : FormatText("<%04X @>", code);
        } else if (form->formatted) {
            // The parameters go inside the label, before its closing '>'.
            const bool closed = !text.empty() && text.back() == '>';
            text.insert(closed ? text.size() - 1 : text.size(), " @");
        }
        setText(entry, text);
        if (entry >= 256) {
            if (count >= 2) {
                flags |= ENTRY_PARAM2;
            }
            return true;
        }
        const auto byte = static_cast<std::uint8_t>(entry);
        cur_->setParameterCount(byte, count);
        if (count == 0 && !cur_->leadBytes[byte]) {
            flags &= static_cast<std::uint8_t>(~ENTRY_PARAM);
        }
        for (int i = 0; i < count; ++i) {
            cur_->setParameterFormat(byte, i, form->formats[static_cast<std::size_t>(i)]);
        }
        return true;
    }

    // What follows the '=' of a control code.
    struct ControlForm {
        bool labelled = false;  // a label was given
        bool formatted = false; // the parameters were given by formats
        std::string label;
        std::vector<ParamFormat> formats;
    };

    // A count: decimal digits, then anything (passed, as a comment).
    static std::optional<int> ReadCount(std::string_view s, bool whole) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
            value = std::min(1000, value * 10 + (s[digits] - '0'));
            ++digits;
        }
        if (digits == 0 || (whole && digits != s.size())) {
            return std::nullopt;
        }
        return value;
    }

    static std::string_view Trimmed(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
            s.remove_prefix(1);
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            s.remove_suffix(1);
        }
        return s;
    }

    // The parameter list after a label's comma: a count, or formats
    // separated by commas.
    static std::optional<ControlForm> ReadParameterList(std::string_view list) {
        ControlForm form;
        form.labelled = true;
        if (std::optional<int> count = ReadCount(Trimmed(list), true)) {
            if (*count > Font::kMaxParams) {
                return std::nullopt;
            }
            form.formats.assign(static_cast<std::size_t>(*count), PARAM_HEX);
            return form;
        }
        form.formatted = true;
        while (true) {
            const std::size_t comma = list.find(',');
            const std::string_view item = Trimmed(list.substr(0, comma));
            if (item.size() != 2 || item[0] != '%') {
                return std::nullopt;
            }
            const char kind = static_cast<char>(item[1] | 0x20);
            if (kind != 'x' && kind != 'd' && kind != 'b') {
                return std::nullopt;
            }
            form.formats.push_back(kind == 'x'   ? PARAM_HEX
                                   : kind == 'd' ? PARAM_DECIMAL
                                                 : PARAM_BINARY);
            if (form.formats.size() > static_cast<std::size_t>(Font::kMaxParams)) {
                return std::nullopt;
            }
            if (comma == std::string_view::npos) {
                return form;
            }
            list.remove_prefix(comma + 1);
        }
    }

    // n alone (1 to the most parameter bytes), or a label, a comma and a
    // parameter list; the label ends at the first comma whose rest is a
    // parameter list, so that a label may hold commas.
    static std::optional<ControlForm> ReadControlForm(std::string_view rest) {
        if (std::optional<int> count = ReadCount(rest, false)) {
            if (*count < 1 || *count > Font::kMaxParams) {
                return std::nullopt;
            }
            ControlForm form;
            form.formats.assign(static_cast<std::size_t>(*count), PARAM_HEX);
            return form;
        }
        for (std::size_t comma = rest.find(','); comma != std::string_view::npos;
             comma = rest.find(',', comma + 1)) {
            if (comma == 0) {
                continue;
            }
            if (std::optional<ControlForm> form = ReadParameterList(rest.substr(comma + 1))) {
                form->label = std::string(rest.substr(0, comma));
                return form;
            }
        }
        return std::nullopt;
    }

    CharTable& table_;
    const std::string& file_;
    ThingyCursor in_;
    const int slot_;
    Font& font_;
    Font* cur_;       // the table whose entries are being read
    int entries_ = 0; // entries read into it
    struct Switch {
        Font* table;
        std::uint8_t code;
        std::string name;
        std::uint16_t count;
        int line;
        int column;
    };
    std::vector<Switch> switches_;
    TableLoadResult result_;
};

TableLoadResult CharTable::loadThingyText(const std::string& file,
                                          std::vector<std::uint8_t> bytes) {
    TableLoadResult result;
    if (slotsFull(file, result)) {
        return result;
    }
    if (const std::optional<NulPosition> nul = FindNulByte(bytes)) {
        result.messages.push_back({KVERR_NUL_BYTE, file, nul->line, nul->column, "", ""});
        return result;
    }
    ++version_;
    result = ThingyReader(*this, file, std::move(bytes)).read();
    ++version_;
    return result;
}
