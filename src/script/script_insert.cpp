#include "script/script_insert.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/insertion_automaton.h"
#include "script/script_lines.h"
#include "script/script_packer.h"
#include "text/char_table.h"
#include "text/string_codec.h"
#include "text/text_source.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The text never grows past this many bytes, whatever room is given.
constexpr std::int32_t kMaxBlockSize = 0xFFFFF;

// A number given in the header, with where it stood for later messages.
struct Setting {
    std::int32_t value = 0;
    std::string text;
    int line = 0;
    int column = 0;
};

// -1 in a script means the same as leaving the value out.
bool IsUnset(const std::optional<Setting>& s) {
    return !s || s->value == -1;
}

bool IsNumber(std::int32_t code) {
    return code == INSERT_HEX_NUMBER || code == INSERT_DECIMAL_NUMBER;
}

// A decimal token is read as far as its digits go, saturating at the
// limits of 32 bits.
std::int32_t DecimalValue(const std::string& text) {
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return std::int32_t(value);
}

class ScriptInserter {
  public:
    ScriptInserter(int font, const char* file) : font_(font), file_(file ? file : "") {}

    int run() {
        if (!source_.open(file_, "")) {
            return Kelvarin_SetLastError(KVERR_FILE_NOREAD, file_);
        }
        source_.setAutomaton(&InsertionAutomaton());
        std::optional<bool> header = readHeader();
        if (!header) {
            return 0;
        }
        if (!*header) {
            // No text part: nothing is queued, and the summary says so.
            Kelvarin_SetLastError(KVMSG_TEXT_INSERTED, source_.fileName(), 0, 0, "0", "0", "0%",
                                  "0");
            return 1;
        }
        return readText();
    }

  private:
    int expected(const char* what) {
        return Kelvarin_SetLastError(KVERR_EXPECTED, source_.fileName(), source_.tokenLine(),
                                     source_.tokenColumn(), what, source_.tokenText());
    }
    int expectedAt(const Setting& s, const char* what) {
        return Kelvarin_SetLastError(KVERR_EXPECTED, source_.fileName(), s.line, s.column, what,
                                     s.text);
    }

    // Takes a number token into `out`; false (with KVERR_EXPECTED naming
    // `missing`) when the next token is no number.
    bool takeNumber(Setting& out, const char* missing) {
        std::int32_t code = source_.nextToken();
        if (!IsNumber(code)) {
            expected(missing);
            return false;
        }
        out.text = source_.tokenText();
        out.line = source_.tokenLine();
        out.column = source_.tokenColumn();
        out.value = code == INSERT_HEX_NUMBER ? HexToInt(out.text) : DecimalValue(out.text);
        return true;
    }

    // A number statement: the value and its detail line.
    bool numberStatement(std::optional<Setting>& target, const char* key, const char* missing) {
        Setting s;
        if (!takeNumber(s, missing)) {
            return false;
        }
        LogDetailHex(key, std::uint32_t(s.value));
        target = s;
        return true;
    }

    // The header: true at the first "[", false at the end of the file.
    std::optional<bool> readHeader() {
        std::optional<std::int32_t> carried;
        while (true) {
            std::int32_t code = carried ? *carried : source_.nextToken();
            carried.reset();
            switch (code) {
            case INSERT_COMMENT:
                source_.skipLine();
                break;
            case INSERT_LOAD: {
                if (source_.nextToken() != INSERT_STRING) {
                    expected("filename");
                    return std::nullopt;
                }
                std::string name = Substring(source_.tokenText(), 1, -1);
                // A table that fails to load reports its own error, at
                // its own file, line and column.
                if (!Kelvarin_LoadFont(name.c_str())) {
                    return std::nullopt;
                }
                break;
            }
            case INSERT_FIRSTPOINTER: {
                int line = source_.tokenLine();
                std::int32_t next = source_.nextToken();
                if (IsNumber(next)) {
                    std::string text = source_.tokenText();
                    fp_ = next == INSERT_HEX_NUMBER ? HexToInt(text) : DecimalValue(text);
                    LogDetailHex("firstpointer", std::uint32_t(fp_));
                } else if (next == TOKEN_END || source_.tokenLine() != line) {
                    // No value on the line: the token that follows is read
                    // as the next statement.
                    carried = next;
                } else {
                    source_.skipLine();
                }
                break;
            }
            case INSERT_POINTERFREQUENCY:
                if (!numberStatement(frequency_, "pointerfrequency", "number")) {
                    return std::nullopt;
                }
                if (!IsUnset(frequency_) && frequency_->value < 1) {
                    expectedAt(*frequency_, "number above 0");
                    return std::nullopt;
                }
                break;
            case INSERT_POINTERTABLE:
            case INSERT_POINTERTABLELOW:
                if (!numberStatement(table_, "pointertable", "address")) {
                    return std::nullopt;
                }
                break;
            case INSERT_POINTERTABLEHIGH:
                if (!numberStatement(high_, "pointertablehigh", "address")) {
                    return std::nullopt;
                }
                break;
            case INSERT_POINTERTABLEBANK:
                if (!numberStatement(bank_, "pointertablebank", "address")) {
                    return std::nullopt;
                }
                break;
            case INSERT_POINTERSIZE:
                if (!numberStatement(size_, "pointersize", "number")) {
                    return std::nullopt;
                }
                if (!IsUnset(size_) && (size_->value < 1 || size_->value > 4)) {
                    expectedAt(*size_, "1, 2, 3 or 4");
                    return std::nullopt;
                }
                break;
            case INSERT_TEXTADDRESS:
                if (!numberStatement(textAddress_, "textaddress", "number")) {
                    return std::nullopt;
                }
                if (source_.peekToken() == INSERT_OPEN_PAREN) {
                    source_.nextToken();
                    Setting m;
                    if (!takeNumber(m, "number")) {
                        return std::nullopt;
                    }
                    LogDetailHex("max_blocksize", std::uint32_t(m.value));
                    blockSize_ = m;
                    if (source_.nextToken() != INSERT_CLOSE_PAREN) {
                        expected(")");
                        return std::nullopt;
                    }
                    if (!IsUnset(blockSize_) && blockSize_->value < 1) {
                        expectedAt(*blockSize_, "number above 0");
                        return std::nullopt;
                    }
                }
                break;
            case INSERT_OPEN_BRACKET:
                return true;
            case TOKEN_END:
                return false;
            default:
                Kelvarin_SetLastError(KVERR_UNKNOWN, source_.fileName(), source_.tokenLine(),
                                      source_.tokenColumn(), source_.tokenText());
                return std::nullopt;
            }
        }
    }

    // Image offset of a setting's address, checked to lie inside the image.
    std::optional<std::int64_t> offsetInside(const Setting& s, const char* what) {
        std::optional<std::int64_t> offset = TranslateAddress(s.value);
        if (!offset) {
            return std::nullopt;
        }
        if (*offset < 0 || *offset >= Kelvarin_GetROMSize()) {
            expectedAt(s, what);
            return std::nullopt;
        }
        return offset;
    }

    std::optional<PackerSettings> packerSettings() {
        if (IsUnset(textAddress_)) {
            Kelvarin_SetLastError(KVERR_UNSPECIFIED, source_.fileName(), 0, 0, "Text address");
            return std::nullopt;
        }
        std::optional<std::int64_t> textOffset =
            offsetInside(*textAddress_, "address inside the image");
        if (!textOffset) {
            return std::nullopt;
        }
        const std::int64_t room = std::int64_t(Kelvarin_GetROMSize()) - *textOffset;
        std::int64_t maxBlock = IsUnset(blockSize_) ? room : blockSize_->value;
        if (maxBlock > kMaxBlockSize) {
            maxBlock = kMaxBlockSize;
        }
        if (maxBlock > room) {
            expectedAt(*blockSize_, "size within the image");
            return std::nullopt;
        }
        PackerSettings settings;
        settings.hasTable = !IsUnset(table_);
        if (!IsUnset(size_)) {
            settings.entrySize = size_->value;
        }
        settings.hasHigh = !IsUnset(high_);
        settings.hasBank = settings.hasHigh && !IsUnset(bank_);
        settings.frequency = IsUnset(frequency_) ? 1 : frequency_->value;
        // The string at offset o of the block gets firstpointer + o: the
        // first pointer's value is that of offset 0.
        settings.base = std::uint32_t(fp_);
        settings.maxBlock = std::int32_t(maxBlock);
        return settings;
    }

    // Encodes the string's text. A character without a code is named, at
    // its own line and column when the text came from lines of the file,
    // else at `line` and `column`.
    std::optional<std::vector<std::uint8_t>> encodeString(int line, int column) {
        std::string text = text_.take();
        auto encoded = TheCharTable().encode(font_, text);
        if (!encoded) {
            const std::size_t position = TheCharTable().failurePosition();
            const auto [atLine, atColumn] = text_.where(position);
            if (atLine > 0) {
                line = atLine;
                column = atColumn;
            }
            Kelvarin_SetLastError(KVERR_TEXT_NOENCODE, source_.fileName(), line, column,
                                  UnencodableCharacter(text, position), text);
        }
        return encoded;
    }

    bool endString(ScriptPacker& packer, int line, int column) {
        auto encoded = encodeString(line, column);
        if (!encoded) {
            return false;
        }
        packer.endString(*encoded);
        return true;
    }

    int readText() {
        source_.skipLine();
        std::optional<PackerSettings> settings = packerSettings();
        if (!settings) {
            return 0;
        }
        ScriptPacker packer(*settings);
        if (source_.peekToken() != TOKEN_END) {
            while (true) {
                std::string line = source_.currentLine();
                int lineNumber = source_.tokenLine();
                source_.skipLine();
                ScriptLineKind kind = ClassifyScriptLine(line);
                if (kind == ScriptLineKind::Comment) {
                    // A NUL byte ends the text as the end of the file does;
                    // the reader does not move past it.
                    if (source_.atEnd()) {
                        break;
                    }
                    continue;
                }
                if (kind == ScriptLineKind::Marker) {
                    if (!endString(packer, lineNumber, 1)) {
                        return 0;
                    }
                    if (source_.atEnd()) {
                        break;
                    }
                    continue;
                }
                text_.addLine(CleanTextLine(line), lineNumber);
                if (source_.peekToken() == TOKEN_END) {
                    break;
                }
            }
        }
        return finish(packer);
    }

    // Queues one table after checking that it lies inside the image.
    bool queueTable(const Setting& at, const std::vector<std::uint8_t>& bytes) {
        std::optional<std::int64_t> offset = offsetInside(at, "table inside the image");
        if (!offset) {
            return false;
        }
        if (*offset + std::int64_t(bytes.size()) > Kelvarin_GetROMSize()) {
            expectedAt(at, "table inside the image");
            return false;
        }
        return Kelvarin_QueuePatch(bytes.data(), at.value, std::int32_t(bytes.size())) != 0;
    }

    int finish(ScriptPacker& packer) {
        if (!text_.empty()) {
            auto encoded = encodeString(source_.tokenLine(), source_.tokenColumn());
            if (!encoded) {
                return 0;
            }
            packer.finish(std::span<const std::uint8_t>(*encoded));
        } else {
            packer.finish(std::nullopt);
        }
        const PackerSettings& settings = packer.settings();
        if (settings.hasTable) {
            if (!queueTable(*table_, packer.lowTable())) {
                return 0;
            }
            if (!settings.entrySize && settings.hasHigh) {
                if (!queueTable(*high_, packer.highTable())) {
                    return 0;
                }
                if (settings.hasBank && !queueTable(*bank_, packer.bankTable())) {
                    return 0;
                }
            }
        }
        if (!packer.overflowed()) {
            const auto& block = packer.block();
            if (!Kelvarin_QueuePatch(block.data(), textAddress_->value,
                                     std::int32_t(block.size()))) {
                return 0;
            }
        }
        std::int64_t used = packer.used();
        std::string d0 = FormatText("%lld", static_cast<long long>(used));
        std::string d1 = FormatText("%d", settings.maxBlock);
        std::string d2 =
            FormatText("%lld%%", static_cast<long long>(used * 100 / settings.maxBlock));
        std::string d3 = FormatText("%d", packer.strings());
        if (packer.overflowed()) {
            return Kelvarin_SetLastError(KVERR_TEXT_TOOMUCH, source_.fileName(), 0, 0, d0, d1, d2,
                                         "");
        }
        Kelvarin_SetLastError(KVMSG_TEXT_INSERTED, source_.fileName(), 0, 0, d0, d1, d2, d3);
        return 1;
    }

    int font_;
    std::string file_;
    TextSource source_{TextSource::SKIP_SPACE};
    std::int32_t fp_ = 0;
    std::optional<Setting> frequency_;
    std::optional<Setting> table_;
    std::optional<Setting> high_;
    std::optional<Setting> bank_;
    std::optional<Setting> size_;
    std::optional<Setting> textAddress_;
    std::optional<Setting> blockSize_;
    ScriptString text_;
};

} // namespace

int Kelvarin_InsertFromFile(int font, const char* file) {
    LogEntry("Kelvarin_InsertFromFile", {font, file});
    ScriptInserter inserter(font, file);
    return inserter.run();
}
