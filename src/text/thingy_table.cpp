// Thingy tables: one code per line, hex digits, '=' and the text; a '/'
// prefix marks an end-of-string code, '*' a line break, '$' a control
// code with one or two parameter bytes.
#include "common/hex_digits.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"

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
          font_(table.fonts_[static_cast<std::size_t>(slot_)]) {}

    TableLoadResult read() {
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
            if (!entry()) {
                return result_;
            }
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
        if (prefix == '/' || prefix == '*' || prefix == '$') {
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
            entry = CharTable::addTwoByteCode(font_, static_cast<std::uint16_t>(code));
        }
        if (prefix == '$') {
            return controlCode(entry, code);
        }
        std::uint8_t& flags = font_.entryFlags[static_cast<std::size_t>(entry)];
        if (prefix == '*') {
            flags |= ENTRY_NEWLINE;
        } else if (prefix == '/') {
            flags |= ENTRY_TERMINAL;
        }
        // An end or line-break code keeps the text written after its '='
        // (/FF=<END>), as any other code does.
        table_.setText(slot_, entry, hasText ? restOfLine() : "");
        if (!hasText) {
            in_.advance();
        }
        return true;
    }

    // $XX=1 or $XX=2: a control code with one or two parameter bytes.
    bool controlCode(int entry, std::int32_t code) {
        table_.setText(slot_, entry,
                       entry < 256 ? FormatText("<%02X @>", code) : FormatText("<%04X @>", code));
        std::uint8_t& flags = font_.entryFlags[static_cast<std::size_t>(entry)];
        flags |= ENTRY_PARAM;
        const unsigned char count = in_.peek();
        if (count != '1' && count != '2') {
            return fail(KVERR_TEXT_PARAMCOUNT, in_.line(), in_.column(), "");
        }
        if (count == '2') {
            flags |= ENTRY_PARAM2;
        }
        if (entry < 256) {
            font_.paramBytes[static_cast<std::size_t>(entry)] = count == '2' ? 2 : 1;
        }
        in_.toLineEnd();
        return true;
    }

    CharTable& table_;
    const std::string& file_;
    ThingyCursor in_;
    const int slot_;
    Font& font_;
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
