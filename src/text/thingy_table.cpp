// Thingy tables: one code per line, hex digits, '=' and the text; a '/'
// prefix marks an end-of-string code, '*' a line break, '$' a control
// code with one or two parameter bytes.
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"
#include "text/hex_digits.h"

namespace {

// Walks a Thingy file, counting lines. Every LF passed starts a new line
// (so a CR LF pair counts once), a lone CR counts none.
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
        if (bytes_[p_] == '\n') {
            ++line_;
            lineStart_ = p_ + 1;
        }
        ++p_;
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

TableLoadResult CharTable::loadThingyText(const std::string& file,
                                          std::vector<std::uint8_t> bytes) {
    TableLoadResult result;
    if (slotsFull(file, result)) {
        return result;
    }
    ThingyCursor in(std::move(bytes));
    const int slotIndex = loaded_;
    Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    auto fail = [&](MessageId code, int line, int column, std::string data0,
                    std::string data1 = "") {
        result.messages.push_back({code, file, line, column, std::move(data0), std::move(data1)});
        return result;
    };

    bool first = true;
    while (true) {
        if (!first) {
            while (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\r' ||
                   in.peek() == '\n') {
                in.advance();
            }
        }
        first = false;
        if (in.atEnd()) {
            break;
        }
        const unsigned char lead = in.peek();
        if (lead == '(' || lead == '[' || lead == '{' || lead == '#') {
            in.toLineEnd();
            continue;
        }
        const int codeLine = in.line();
        const int codeColumn = in.column();
        const std::size_t codeStart = in.position();
        unsigned char prefix = 0;
        if (lead == '/' || lead == '*' || lead == '$') {
            prefix = lead;
            in.advance();
        }
        const std::size_t digitsStart = in.position();
        while (IsHexDigit(in.peek())) {
            in.advance();
        }
        const std::string digits = in.text(digitsStart, in.position());
        const unsigned char after = in.peek();
        if (after != '=' && after != '\n' && after != '\r') {
            std::string found =
                after == 0 ? std::string() : std::string(1, static_cast<char>(after));
            return fail(KVERR_EXPECTED, in.line(), in.column(), "=", found);
        }
        in.advance();

        int entry = 0;
        const std::int32_t code = HexToInt(digits);
        if (digits.size() <= 2) {
            entry = code;
        } else if (digits.size() > 4) {
            return fail(KVERR_UNKNOWN, codeLine, codeColumn,
                        in.text(codeStart, digitsStart + digits.size()));
        } else {
            entry = addTwoByteCode(font, static_cast<std::uint16_t>(code));
            if (entry == 0) {
                return fail(KVERR_UNSUPPORTED, codeLine, codeColumn,
                            "more than 767 two-byte codes");
            }
        }
        std::uint8_t& flags = font.entryFlags[static_cast<std::size_t>(entry)];

        if (prefix == '$') {
            setText(slotIndex, entry,
                    entry < 256 ? FormatText("<%02X @>", code) : FormatText("<%04X @>", code));
            flags |= ENTRY_PARAM;
            const unsigned char count = in.peek();
            if (count != '1' && count != '2') {
                return fail(KVERR_TEXT_PARAMCOUNT, in.line(), in.column(), "");
            }
            if (count == '2') {
                flags |= ENTRY_PARAM2;
            }
            in.toLineEnd();
        } else if (prefix == '*') {
            flags |= ENTRY_NEWLINE;
            setText(slotIndex, entry, "");
        } else if (prefix == '/') {
            flags |= ENTRY_TERMINAL;
            setText(slotIndex, entry, "");
        } else {
            const std::size_t textStart = in.position();
            in.toLineEnd();
            setText(slotIndex, entry, in.text(textStart, in.position()));
            in.advance(); // the CR or LF that ends the text
        }
    }

    if (!font.hasTerminal()) {
        result.messages.push_back({KVERR_NO_TERMINALS, file, 0, 0, "", ""});
        return result;
    }
    loaded_ = static_cast<std::uint8_t>(slotIndex + 1);
    result.font = slotIndex + 1;
    return result;
}
