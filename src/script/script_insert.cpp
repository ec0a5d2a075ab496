#include "script/script_insert.h"

#include "common/decimal.h"
#include "console/console.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/embedded_pointers.h"
#include "script/insertion_automaton.h"
#include "script/pointer_table.h"
#include "script/script_lines.h"
#include "script/script_packer.h"
#include "script/string_form.h"
#include "text/char_table.h"
#include "text/line_widths.h"
#include "text/string_codec.h"
#include "text/text_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

// No token: a code that the reader never returns.
constexpr std::int32_t kNoToken = INT32_MIN;

// The text never grows past this many bytes, whatever room is given.
constexpr std::int32_t kMaxBlockSize = 0xFFFFF;

// The longest fixed-length string.
constexpr std::int32_t kMaxFixedLength = 1024;

// A number given in the header, with where it stood for later messages.
struct Setting {
    std::int32_t value = 0;
    std::string text;
    int line = 0;
    int column = 0;
};

// One pointerplace statement: a whole pointer at low, or its bytes apart.
struct Place {
    Setting low;
    std::optional<Setting> high;
    std::optional<Setting> bank;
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
    return ReadSaturatingDecimal(text.c_str());
}

// True when `text` is the M line that a dump writes for string `index`:
// "M" and the number in 2 to 4 upper-case hexadecimal digits.
bool IsDumpMarker(const std::string& text, std::int32_t index) {
    if (text.size() < 3 || text.size() > 5 || text[0] != 'M') {
        return false;
    }
    std::int32_t value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + digit;
    }
    return value == index;
}

// A line that starts the next block of the script: "[block]", and after
// it only spaces, tabs or a comment.
bool IsBlockLine(const std::string& line) {
    constexpr std::string_view word = "[block]";
    if (line.compare(0, word.size(), word) != 0) {
        return false;
    }
    const std::size_t rest = line.find_first_not_of(" \t\r\n", word.size());
    return rest == std::string::npos || line[rest] == ';';
}

} // namespace

std::optional<std::int64_t> InsertionAccess::bankedOffset(const std::string& text) {
    const std::optional<BankedAddress> banked = ReadBankApart(text);
    if (!banked) {
        return std::nullopt;
    }
    return image_.bankedOffset(*banked);
}

// The image view has stored (and logged) its failure as the last error
// already: it comes back as reported.
Result<std::int64_t> InsertionAccess::imageOffset(std::int32_t address) {
    const std::optional<std::int64_t> offset = image_.argumentToOffset(address);
    if (!offset) {
        return ReportedLastError();
    }
    return *offset;
}

Status InsertionAccess::queuePatch(std::span<const std::uint8_t> bytes, std::int32_t address) {
    const Result<std::int64_t> offset = imageOffset(address);
    if (!offset) {
        return offset.diagnostic();
    }
    if (!image_.queue(offset.value(), bytes)) {
        return ReportedLastError();
    }
    return {};
}

namespace {

// A view that holds the writes queued to it until forward() passes them
// on in their order; everything else goes to the view it wraps.
class HeldWrites final : public rom::ImageView {
  public:
    explicit HeldWrites(rom::ImageView& real) : real_(real) {}
    std::int64_t size() override { return real_.size(); }
    bool read(std::int64_t offset, std::span<std::uint8_t> out) override {
        return real_.read(offset, out);
    }
    bool queue(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
        held_.push_back({offset, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        return true;
    }
    const RomMapping* mapping() override { return real_.mapping(); }
    void setMappingBase(std::int32_t base) override { real_.setMappingBase(base); }
    std::optional<std::int64_t> cpuToOffset(std::int32_t address) override {
        return real_.cpuToOffset(address);
    }
    std::optional<std::int32_t> offsetToCpu(std::int64_t offset) override {
        return real_.offsetToCpu(offset);
    }
    std::optional<std::int64_t> argumentToOffset(std::int32_t address) override {
        return real_.argumentToOffset(address);
    }
    std::optional<std::int32_t> resetAddress() override { return real_.resetAddress(); }

    // Queues every held write to the real view.
    [[nodiscard]] bool forward() {
        for (const rom::QueuedWrite& w : held_) {
            if (!real_.queue(w.offset, w.bytes)) {
                return false;
            }
        }
        held_.clear();
        return true;
    }

  private:
    rom::ImageView& real_;
    std::vector<rom::QueuedWrite> held_;
};

// The wrapped access's held view, made before the access that keeps it.
struct HeldWritesHolder {
    explicit HeldWritesHolder(rom::ImageView& real) : heldWrites(real) {}
    HeldWrites heldWrites;
};

// An access whose writes are held until forward() passes them on in their
// order; everything else goes to the access it wraps.
class HeldPatches final : private HeldWritesHolder, public InsertionAccess {
  public:
    explicit HeldPatches(InsertionAccess& real)
        : HeldWritesHolder(real.image()), InsertionAccess(heldWrites), real_(real) {}
    CharTable& table() override { return real_.table(); }
    Status loadTable(const std::string& name) override { return real_.loadTable(name); }

    // Queues every held write to the real access's view.
    [[nodiscard]] Status forward() {
        if (!heldWrites.forward()) {
            return ReportedLastError();
        }
        return {};
    }

  private:
    InsertionAccess& real_;
};

} // namespace

// The inserter over one script: the header's settings, the text part's
// strings, and the tables and text it queues through its access.
class ScriptInserter {
  public:
    // With `overGaps` the textgap lines are read and checked but the text
    // is packed over the gaps; `loadedBefore` names the table files a run
    // before this one already loaded.
    ScriptInserter(InsertionAccess& access, int font, const char* file,
                   UntranslatedStrings* untranslated, InsertionNotes* notes, bool overGaps = false,
                   std::set<std::string> loadedBefore = {})
        : access_(access), font_(font), file_(file ? file : ""), untranslated_(untranslated),
          overGaps_(overGaps), loadedBefore_(std::move(loadedBefore)), notes_(notes) {}

    // The run failed because the text does not fit around the gaps
    // between strings that the script keeps.
    [[nodiscard]] bool gapsInTheWay() const { return gapsInTheWay_; }
    // The table files this run loaded.
    [[nodiscard]] const std::set<std::string>& loadedTables() const { return loadedTables_; }

    Result<InsertionSummary> run() {
        if (!source_.open(file_, "")) {
            return Diagnostic::of(KVERR_FILE_NOREAD, file_);
        }
        // The reader would end the script at a NUL and leave the strings
        // after it pointing into text overwritten by the ones before.
        if (const std::optional<NulPosition> nul = source_.nulByte()) {
            return Diagnostic::at(KVERR_NUL_BYTE, source_.fileName(), nul->line, nul->column);
        }
        source_.setAutomaton(&InsertionAutomaton());
        Result<bool> header = readHeader();
        if (!header) {
            return header.diagnostic();
        }
        if (!header.value()) {
            // No text part: nothing is queued, and the summary says so.
            return summary("0", "0", "0%", "0");
        }
        return readText();
    }

  private:
    // A further room, or a gap between strings: where and how long.
    struct Room {
        Setting address;
        Setting size;
    };
    // A part of the image that a text room must not cover.
    struct Range {
        std::int64_t start;
        std::int64_t end;
        std::string what;
    };

    // The summary of a run that succeeded.
    [[nodiscard]] InsertionSummary summary(const std::string& used, const std::string& room,
                                           const std::string& percent,
                                           const std::string& strings) const {
        return InsertionSummary{Diagnostic::of(KVMSG_TEXT_INSERTED, source_.fileName(),
                                               {used, room, percent, strings})};
    }
    // A failure about the whole script (line and column 0).
    [[nodiscard]] Diagnostic scriptFailure(MessageId id, std::array<std::string, 4> data) const {
        return Diagnostic::of(id, source_.fileName(), std::move(data));
    }

    [[nodiscard]] Diagnostic expected(const char* what) {
        return Diagnostic::at(KVERR_EXPECTED, source_.fileName(), source_.tokenLine(),
                              source_.tokenColumn(), {what, source_.tokenText()});
    }
    [[nodiscard]] Diagnostic expectedAt(const Setting& s, const char* what) {
        return Diagnostic::at(KVERR_EXPECTED, source_.fileName(), s.line, s.column, {what, s.text});
    }

    // Takes a number token into `out`; KVERR_EXPECTED naming `missing`
    // when the next token is no number. An address may also be a CPU
    // address with its bank apart, which becomes its image offset.
    Status takeNumber(Setting& out, const char* missing, bool address = false) {
        std::int32_t code = source_.nextToken();
        if (address && code == INSERT_BANKED_ADDRESS) {
            out.text = source_.tokenText();
            out.line = source_.tokenLine();
            out.column = source_.tokenColumn();
            const std::optional<std::int64_t> offset = access_.bankedOffset(out.text);
            if (!offset) {
                return expectedAt(out, "address inside the image");
            }
            out.value = std::int32_t(*offset);
            return {};
        }
        if (!IsNumber(code)) {
            return expected(missing);
        }
        out.text = source_.tokenText();
        out.line = source_.tokenLine();
        out.column = source_.tokenColumn();
        out.value = code == INSERT_HEX_NUMBER ? HexToInt(out.text) : DecimalValue(out.text);
        return {};
    }

    // A number statement: the value and its detail line.
    Status numberStatement(std::optional<Setting>& target, const char* key, const char* missing,
                           bool address = false) {
        Setting s;
        if (Status taken = takeNumber(s, missing, address); !taken) {
            return taken;
        }
        LogDetailHex(key, std::uint32_t(s.value));
        target = s;
        return {};
    }

    // The header: true at the first "[", false at the end of the file.
    Result<bool> readHeader() {
        // A token that a firstpointer without value read ahead.
        std::int32_t carried = kNoToken;
        while (true) {
            std::int32_t code = carried != kNoToken ? carried : source_.nextToken();
            carried = kNoToken;
            switch (code) {
            case INSERT_COMMENT:
                source_.skipLine();
                break;
            case INSERT_LOAD:
                if (Status loaded = loadStatement(); !loaded) {
                    return loaded.diagnostic();
                }
                break;
            case INSERT_FIRSTPOINTER:
                carried = firstPointerStatement();
                break;
            case INSERT_TEXTADDRESS:
                if (Status read = textAddressStatement(); !read) {
                    return read.diagnostic();
                }
                break;
            case INSERT_ENCODING:
                if (Status read = encodingStatement(); !read) {
                    return read.diagnostic();
                }
                break;
            case INSERT_BOXWIDTH:
            case INSERT_BOXLINES:
                if (Status read = boxStatement(code); !read) {
                    return read.diagnostic();
                }
                break;
            case INSERT_WRAP:
                wrap_ = true;
                LogDetail("wrap", "on");
                break;
            case INSERT_OPEN_BRACKET:
                return true;
            case TOKEN_END:
                return false;
            default:
                if (Status read = tableStatement(code); !read) {
                    return read.diagnostic();
                }
                break;
            }
        }
    }

    // load "file": the table the strings are encoded with.
    Status loadStatement() {
        if (source_.nextToken() != INSERT_STRING) {
            return expected("filename");
        }
        std::string name = Substring(source_.tokenText(), 1, -1);
        // A later block that names the table already loaded keeps it, and
        // so does a second run over the same script.
        if ((loaded_ && *loaded_ == name) || loadedBefore_.count(name) != 0) {
            loaded_ = name;
            loadedTables_.insert(name);
            return {};
        }
        // A table that fails to load reports its own error, at its own
        // file, line and column.
        if (Status loaded = access_.loadTable(name); !loaded) {
            return loaded;
        }
        loaded_ = name;
        loadedTables_.insert(name);
        return {};
    }

    // firstpointer n. Without a value on its line the statement changes
    // nothing, and the token that follows (returned; kNoToken when there
    // is none to carry) is read as the next statement.
    std::int32_t firstPointerStatement() {
        int line = source_.tokenLine();
        std::int32_t next = source_.nextToken();
        if (IsNumber(next)) {
            std::string text = source_.tokenText();
            fp_ = next == INSERT_HEX_NUMBER ? HexToInt(text) : DecimalValue(text);
            LogDetailHex("firstpointer", std::uint32_t(fp_));
        } else if (next == INSERT_BANKED_ADDRESS) {
            // A CPU address with its bank apart: the pointer that holds it.
            if (const std::optional<BankedAddress> banked = ReadBankApart(source_.tokenText())) {
                fp_ = std::int32_t(banked->bank << 16 | banked->within);
                LogDetailHex("firstpointer", std::uint32_t(fp_));
            }
        } else if (next == TOKEN_END || source_.tokenLine() != line) {
            return next;
        } else {
            source_.skipLine();
        }
        return kNoToken;
    }

    // encoding shortest: strings take the fewest bytes their codes allow;
    // encoding longest: the longest matching text at each step (the rule
    // without the statement).
    Status encodingStatement() {
        const std::int32_t word = source_.nextToken();
        if (word != INSERT_SHORTEST && word != INSERT_LONGEST) {
            return expected("shortest/longest");
        }
        shortest_ = word == INSERT_SHORTEST;
        LogDetail("encoding", shortest_ ? "shortest" : "longest");
        return {};
    }

    // linewidth n: the pixels of a line of the text box; pagelines n: the
    // lines of a page. Each at least 1.
    Status boxStatement(std::int32_t code) {
        const bool width = code == INSERT_BOXWIDTH;
        std::optional<Setting> value;
        if (Status read = numberStatement(value, width ? "linewidth" : "pagelines", "number");
            !read) {
            return read;
        }
        if (value->value < 1) {
            return expectedAt(*value, "number above 0");
        }
        (width ? box_.width : box_.lines) = value->value;
        return {};
    }

    // The string's bytes fitted to the box: wrapped with the wrap
    // statement, its lines and pages measured, a warning for each that
    // does not fit. KVERR_NO_WIDTH when a code has no width.
    Status fitToBox(std::vector<std::uint8_t>& encoded, std::int32_t string, int line, int column) {
        if (box_.width == 0 && box_.lines == 0) {
            return {};
        }
        if (wrap_) {
            encoded = text::WrapToBox(access_.table(), font_, encoded, box_);
        }
        const text::BoxMeasure measure = text::MeasureBox(access_.table(), font_, encoded, box_);
        if (measure.missing && box_.width > 0) {
            std::string code;
            for (std::uint8_t b : *measure.missing) {
                code += FormatText("%02X", b);
            }
            // Named where the string's text begins.
            const auto [atLine, atColumn] = text_.where(0);
            if (atLine > 0) {
                line = atLine;
                column = atColumn;
            }
            return Diagnostic::at(KVERR_NO_WIDTH, source_.fileName(), line, column, {code});
        }
        for (const text::BoxFault& fault : measure.faults) {
            const bool isLine = fault.kind == text::BoxFault::Kind::Line;
            boxWarnings_.push_back(
                {isLine ? KVWRN_LINE_WIDE : KVWRN_PAGE_LONG,
                 {FormatText("%04X", static_cast<unsigned>(string)), FormatText("%d", fault.number),
                  FormatText("%d", fault.measure),
                  FormatText("%d", isLine ? box_.width : box_.lines)}});
        }
        return {};
    }

    // textaddress n, optionally followed by (m), the room for the text.
    Status textAddressStatement() {
        if (Status read = numberStatement(textAddress_, "textaddress", "number", true); !read) {
            return read;
        }
        if (source_.peekToken() != INSERT_OPEN_PAREN) {
            return {};
        }
        source_.nextToken();
        Setting m;
        if (Status taken = takeNumber(m, "number"); !taken) {
            return taken;
        }
        LogDetailHex("max_blocksize", std::uint32_t(m.value));
        blockSize_ = m;
        if (source_.nextToken() != INSERT_CLOSE_PAREN) {
            return expected(")");
        }
        if (!IsUnset(blockSize_) && blockSize_->value < 1) {
            return expectedAt(*blockSize_, "number above 0");
        }
        return {};
    }

    // The statements that describe the pointer table, each a keyword and
    // a number; any other token starts no statement.
    Status tableStatement(std::int32_t code) {
        switch (code) {
        case INSERT_POINTERFREQUENCY:
            if (Status read = numberStatement(frequency_, "pointerfrequency", "number"); !read) {
                return read;
            }
            if (!IsUnset(frequency_) && frequency_->value < 1) {
                return expectedAt(*frequency_, "number above 0");
            }
            return {};
        case INSERT_POINTERTABLE:
        case INSERT_POINTERTABLELOW:
            return numberStatement(table_, "pointertable", "address", true);
        case INSERT_POINTERTABLEHIGH:
            return numberStatement(high_, "pointertablehigh", "address", true);
        case INSERT_POINTERTABLEBANK:
            return numberStatement(bank_, "pointertablebank", "address", true);
        case INSERT_POINTERSIZE:
            if (Status read = numberStatement(size_, "pointersize", "number"); !read) {
                return read;
            }
            if (!IsUnset(size_) && (size_->value < 1 || size_->value > 4)) {
                return expectedAt(*size_, "1, 2, 3 or 4");
            }
            return {};
        default:
            if (std::optional<Status> form = formStatement(code)) {
                return *form;
            }
            return Diagnostic::at(KVERR_UNKNOWN, source_.fileName(), source_.tokenLine(),
                                  source_.tokenColumn(), {source_.tokenText()});
        }
    }

    // The statements of the pointers' and strings' forms and of further
    // rooms; nullopt when `code` starts none of them.
    std::optional<Status> formStatement(std::int32_t code) {
        switch (code) {
        case INSERT_POINTERBIGENDIAN:
            order_ = PointerOrder::Big;
            LogDetail("pointerorder", "big-endian");
            return Status{};
        case INSERT_POINTERSTRIDE:
            if (Status read = numberStatement(stride_, "pointerstride", "number"); !read) {
                return read;
            }
            if (!IsUnset(stride_) && (stride_->value < 1 || stride_->value > 0xFFFF)) {
                return Status{expectedAt(*stride_, "number from 1 to 65535")};
            }
            return Status{};
        case INSERT_POINTERSELFRELATIVE:
        case INSERT_POINTERTABLERELATIVE: {
            const bool self = code == INSERT_POINTERSELFRELATIVE;
            valueBase_ = self ? PointerBase::Self : PointerBase::Table;
            LogDetail("pointerbase", self ? "self" : "table");
            baseConstant_ = 0;
            if (IsNumber(source_.peekToken())) {
                Setting c;
                if (Status taken = takeNumber(c, "number"); !taken) {
                    return taken;
                }
                baseConstant_ = std::uint32_t(c.value);
                LogDetailHex("pointerbase constant", baseConstant_);
            }
            return Status{};
        }
        case INSERT_TEXTLENGTH:
            if (Status read = numberStatement(fixedLength_, "textlength", "number"); !read) {
                return read;
            }
            if (!IsUnset(fixedLength_) &&
                (fixedLength_->value < 1 || fixedLength_->value > kMaxFixedLength)) {
                return Status{expectedAt(*fixedLength_, "number from 1 to 1024")};
            }
            return Status{};
        case INSERT_TEXTPAD:
            if (Status read = numberStatement(pad_, "textpad", "number"); !read) {
                return read;
            }
            if (pad_->value < 0 || pad_->value > 0xFF) {
                return Status{expectedAt(*pad_, "byte")};
            }
            return Status{};
        case INSERT_TEXTPREFIX:
            if (Status read = numberStatement(prefix_, "textprefix", "number"); !read) {
                return read;
            }
            if (!IsUnset(prefix_) && prefix_->value != 1 && prefix_->value != 2) {
                return Status{expectedAt(*prefix_, "1 or 2")};
            }
            return Status{};
        case INSERT_TEXTROOM:
            return roomStatement(rooms_, "room");
        case INSERT_TEXTGAP:
            return roomStatement(gaps_, "gap");
        case INSERT_POINTERPLACE:
            return placeStatement();
        case INSERT_POINTEREMBEDDED:
            return embeddedStatement();
        default:
            return std::nullopt;
        }
    }

    // pointerembedded code size: the text's control code `code` is
    // followed by a pointer of `size` bytes to another string of the
    // block, written in the text as "[F0]{M0005}".
    Status embeddedStatement() {
        Setting code;
        if (Status taken = takeNumber(code, "byte"); !taken) {
            return taken;
        }
        if (code.value < 0 || code.value > 0xFF) {
            return expectedAt(code, "byte");
        }
        Setting size;
        if (Status taken = takeNumber(size, "number"); !taken) {
            return taken;
        }
        if (size.value < 1 || size.value > 4) {
            return expectedAt(size, "1, 2, 3 or 4");
        }
        LogDetailHex("pointerembedded", std::uint32_t(code.value));
        LogDetailHex("pointerembedded size", std::uint32_t(size.value));
        embedded_ = EmbeddedPointer{std::uint8_t(code.value), size.value};
        return {};
    }

    // pointerplace n [high [bank]]: one pointer anywhere, whole at n or
    // with its low, high and bank bytes apart.
    Status placeStatement() {
        Place place;
        if (Status taken = takeNumber(place.low, "address"); !taken) {
            return taken;
        }
        LogDetailHex("pointerplace", std::uint32_t(place.low.value));
        for (std::optional<Setting>* part : {&place.high, &place.bank}) {
            if (!IsNumber(source_.peekToken())) {
                break;
            }
            Setting s;
            if (Status taken = takeNumber(s, "address"); !taken) {
                return taken;
            }
            *part = s;
        }
        places_.push_back(place);
        return {};
    }

    // The image offsets of each place's bytes, each checked to lie inside
    // the image: low, then high and bank when apart.
    Result<std::vector<std::int64_t>> placeBytes(const Place& place) {
        std::vector<std::int64_t> bytes;
        Result<std::int64_t> low = offsetInside(place.low, "address inside the image");
        if (!low) {
            return low.diagnostic();
        }
        if (!place.high) {
            const std::int64_t size = IsUnset(size_) ? 2 : size_->value;
            if (low.value() + size > access_.imageSize()) {
                return expectedAt(place.low, "address inside the image");
            }
            for (std::int64_t i = 0; i < size; ++i) {
                bytes.push_back(low.value() + i);
            }
            return bytes;
        }
        bytes.push_back(low.value());
        for (const std::optional<Setting>* part : {&place.high, &place.bank}) {
            if (*part) {
                Result<std::int64_t> at = offsetInside(**part, "address inside the image");
                if (!at) {
                    return at.diagnostic();
                }
                bytes.push_back(at.value());
            }
        }
        return bytes;
    }

    // Writes every pointer to its place: the whole value in the entry's
    // byte order, or its low, high and bank bytes each at its address.
    Status queuePlaces(const ScriptPacker& packer) {
        const std::vector<std::uint32_t>& values = packer.values();
        if (values.size() > places_.size()) {
            return scriptFailure(KVERR_PLACES_TOO_FEW, {FormatText("%zu", values.size()),
                                                        FormatText("%zu", places_.size())});
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
            Result<std::vector<std::int64_t>> bytes = placeBytes(places_[k]);
            if (!bytes) {
                return bytes.diagnostic();
            }
            const bool whole = !places_[k].high;
            const std::size_t n = bytes.value().size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t shift =
                    whole && order_ == PointerOrder::Big ? 8 * (n - 1 - i) : 8 * i;
                const std::uint8_t b = std::uint8_t(values[k] >> shift);
                if (Status queued = queueBytes(std::span(&b, 1), std::int32_t(bytes.value()[i]));
                    !queued) {
                    return queued;
                }
            }
        }
        return {};
    }

    // textroom n (m): a further room for the text, at n, m bytes long;
    // textgap n (m): m bytes at n between strings that the text flows
    // around and that are never written.
    Status roomStatement(std::vector<Room>& list, const char* key) {
        Room room;
        if (Status taken = takeNumber(room.address, "address"); !taken) {
            return taken;
        }
        if (source_.nextToken() != INSERT_OPEN_PAREN) {
            return expected("(");
        }
        if (Status taken = takeNumber(room.size, "number"); !taken) {
            return taken;
        }
        if (source_.nextToken() != INSERT_CLOSE_PAREN) {
            return expected(")");
        }
        if (room.size.value < 1) {
            return expectedAt(room.size, "number above 0");
        }
        LogDetailHex(key, std::uint32_t(room.address.value));
        LogDetailHex(std::string(key) + " size", std::uint32_t(room.size.value));
        list.push_back(room);
        return {};
    }

    // The further rooms in the packer's settings, each inside the image.
    Status applyRooms(PackerSettings& settings) {
        for (const Room& room : rooms_) {
            Result<std::int64_t> offset = offsetInside(room.address, "address inside the image");
            if (!offset) {
                return offset.diagnostic();
            }
            if (offset.value() + room.size.value > access_.imageSize()) {
                return expectedAt(room.size, "size within the image");
            }
            settings.rooms.push_back(
                PackerSettings::Room{offset.value() - textOffset_, std::int64_t(room.size.value)});
        }
        for (const Room& gap : gaps_) {
            Result<std::int64_t> offset = offsetInside(gap.address, "address inside the image");
            if (!offset) {
                return offset.diagnostic();
            }
            if (offset.value() + gap.size.value > access_.imageSize()) {
                return expectedAt(gap.size, "size within the image");
            }
            if (!overGaps_) {
                settings.holes.emplace_back(offset.value(), offset.value() + gap.size.value);
            }
        }
        return {};
    }

    // Where pointers are 16-bit CPU addresses, every further room must lie
    // in the bank the text's pointers reach, inside one window.
    Status roomsReachable(const PackerSettings& settings) {
        if (!settings.pointerAt || PointerBits(settings) > 16) {
            return {};
        }
        const std::optional<std::uint32_t> text = access_.pointerValue(textOffset_);
        for (const PackerSettings::Room& room : settings.rooms) {
            const std::int64_t start = textOffset_ + room.start;
            const std::optional<std::uint32_t> at = access_.pointerValue(start);
            const std::int64_t end = access_.windowEnd(start);
            if (!text || !at || (*at >> 16) != (*text >> 16)) {
                return scriptFailure(KVERR_ROOM_OTHER_BANK,
                                     {access_.addressText(start),
                                      access_.addressText(start + room.size - 1),
                                      access_.addressText(textOffset_)});
            }
            if (end < start + room.size) {
                return scriptFailure(KVERR_ROOM_UNREACHABLE,
                                     {access_.addressText(start),
                                      access_.addressText(start + room.size - 1),
                                      access_.addressText(std::min(end, start + room.size) - 1)});
            }
        }
        return {};
    }

    // Bytes from one entry of the unsplit table to the next.
    [[nodiscard]] std::int64_t entryStride() const {
        if (IsUnset(size_)) {
            return 1;
        }
        return IsUnset(stride_) ? size_->value : stride_->value;
    }

    // The pointers' forms in the packer's settings; the failure when the
    // table's place is needed and lies outside the image.
    Status applyForms(PackerSettings& settings) {
        settings.order = order_;
        settings.valueBase = valueBase_;
        settings.constant = baseConstant_;
        settings.textOffset = textOffset_;
        settings.stride = IsUnset(stride_) ? 0 : stride_->value;
        if (!IsUnset(size_) && !IsUnset(stride_) && stride_->value < size_->value) {
            return expectedAt(*stride_, "stride of at least the entry size");
        }
        if (!places_.empty()) {
            // Pointers anywhere: whole ones take pointersize bytes (2
            // when not given); self-relative values count from each place.
            if (IsUnset(size_)) {
                settings.entrySize = 2;
            }
            for (const Place& place : places_) {
                Result<std::int64_t> at = offsetInside(place.low, "address inside the image");
                if (!at) {
                    return at.diagnostic();
                }
                settings.placeOffsets.push_back(at.value());
            }
            if (!IsUnset(table_) || valueBase_ == PointerBase::Table) {
                return expectedAt(places_[0].low, "pointer places without a table");
            }
            return {};
        }
        if (valueBase_ != PointerBase::Offset && settings.hasTable) {
            Result<std::int64_t> table = offsetInside(*table_, "table inside the image");
            if (!table) {
                return table.diagnostic();
            }
            settings.tableOffset = table.value();
        }
        return {};
    }

    // Image offset of a setting's address, checked to lie inside the image.
    Result<std::int64_t> offsetInside(const Setting& s, const char* what) {
        Result<std::int64_t> offset = access_.imageOffset(s.value);
        if (!offset) {
            return offset;
        }
        if (offset.value() < 0 || offset.value() >= access_.imageSize()) {
            return expectedAt(s, what);
        }
        return offset;
    }

    Result<PackerSettings> packerSettings() {
        if (IsUnset(textAddress_)) {
            return scriptFailure(KVERR_UNSPECIFIED, {"Text address"});
        }
        Result<std::int64_t> textOffset = offsetInside(*textAddress_, "address inside the image");
        if (!textOffset) {
            return textOffset.diagnostic();
        }
        const std::int64_t room = std::int64_t(access_.imageSize()) - textOffset.value();
        std::int64_t maxBlock = IsUnset(blockSize_) ? room : blockSize_->value;
        if (maxBlock > kMaxBlockSize) {
            maxBlock = kMaxBlockSize;
        }
        if (maxBlock > room) {
            return expectedAt(*blockSize_, "size within the image");
        }
        textOffset_ = textOffset.value();
        PackerSettings settings;
        settings.hasTable = !IsUnset(table_) || !places_.empty();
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
        settings.embeddedSize = embedded_ ? embedded_->size : 0;
        if (Status forms = applyForms(settings); !forms) {
            return forms.diagnostic();
        }
        if (Status rooms = applyRooms(settings); !rooms) {
            return rooms.diagnostic();
        }
        // Values that count from a place in the image are no CPU addresses.
        if (valueBase_ == PointerBase::Offset) {
            if (Status layout = throughLayout(settings); !layout) {
                return layout.diagnostic();
            }
        }
        if (Status reachable = roomsReachable(settings); !reachable) {
            return reachable.diagnostic();
        }
        return settings;
    }

    // Bits of a pointer value that the table keeps.
    [[nodiscard]] static int PointerBits(const PackerSettings& settings) {
        if (settings.entrySize) {
            return 8 * std::min(*settings.entrySize, 4);
        }
        return settings.hasBank ? 24 : settings.hasHigh ? 16 : 8;
    }

    // Where the image has a CPU layout and the table keeps 16 bits or
    // more, each pointer is the CPU address of the bytes it points at when
    // the firstpointer is the layout's pointer to the text's start; one
    // that disagrees says the game's pointers mean something else.
    // KVERR_ROOM_UNREACHABLE when 16-bit pointers cannot reach the room
    // from one bank.
    Status throughLayout(PackerSettings& settings) {
        const int bits = PointerBits(settings);
        const std::optional<std::uint32_t> start = access_.pointerValue(textOffset_);
        if (!settings.hasTable || bits < 16 || !start) {
            return {};
        }
        const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // A missing firstpointer is 0: a table of offsets from the text's
        // start keeps them unless the layout's pointer there is 0 too.
        if ((std::uint32_t(fp_) & mask) != (*start & mask)) {
            return {};
        }
        const std::int64_t text = textOffset_;
        const std::int64_t end = access_.windowEnd(text);
        if (bits <= 16 && end < text + settings.maxBlock) {
            // One bank is all that 16-bit pointers reach.
            if (!IsUnset(blockSize_)) {
                return scriptFailure(KVERR_ROOM_UNREACHABLE,
                                     {access_.addressText(text),
                                      access_.addressText(text + settings.maxBlock - 1),
                                      access_.addressText(end - 1)});
            }
            settings.maxBlock = std::int32_t(end - text);
        }
        InsertionAccess* access = &access_;
        settings.pointerAt = [access, text](std::int64_t o) {
            return access->pointerValue(text + o).value_or(0);
        };
        settings.windowEnd = [access, text](std::int64_t o) {
            return access->windowEnd(text + o) - text;
        };
        LogDetail("pointers", "CPU addresses through the layout");
        return {};
    }

    // The room, [textOffset_, textOffset_ + length), may cover no table
    // the script writes, nor the cartridge header or the vectors.
    Status roomIsClear(const ScriptPacker& packer, std::int64_t length) {
        return roomsAreClear(packer, {{textOffset_, textOffset_ + length}});
    }

    // Each room [start, end) may cover no table the script writes, nor
    // the cartridge header or the vectors, nor another room.
    Status roomsAreClear(const ScriptPacker& packer,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>& rooms) {
        Result<std::vector<Range>> block = blockRanges(packer, true);
        if (!block) {
            return block.diagnostic();
        }
        std::vector<Range> ranges = std::move(block).value();
        ranges.insert(ranges.end(), earlierRanges_.begin(), earlierRanges_.end());
        for (std::size_t k = 0; k < rooms.size(); ++k) {
            const auto [start, end] = rooms[k];
            std::vector<Range> others = ranges;
            for (std::size_t e = 0; e < k; ++e) {
                others.push_back({rooms[e].first, rooms[e].second, "the text room"});
            }
            for (const Range& r : others) {
                if (r.start < end && start < r.end) {
                    return scriptFailure(
                        KVERR_ROOM_OVERLAP,
                        {access_.addressText(start) + "-" + access_.addressText(end - 1), r.what,
                         access_.addressText(r.start) + "-" + access_.addressText(r.end - 1)});
                }
            }
        }
        return {};
    }

    // The bytes the current block's tables and pointer places cover (with
    // `withProtected` the header and the vectors between them).
    Result<std::vector<Range>> blockRanges(const ScriptPacker& packer, bool withProtected) {
        std::vector<Range> ranges;
        const PackerSettings& settings = packer.settings();
        auto table = [&](const std::optional<Setting>& at, std::size_t bytes, const char* what) {
            if (IsUnset(at) || bytes == 0) {
                return;
            }
            // A table whose address names no byte is refused when it is
            // queued; here it covers nothing.
            if (Result<std::int64_t> offset = access_.imageOffset(at->value)) {
                ranges.push_back({offset.value(), offset.value() + std::int64_t(bytes), what});
            }
        };
        if (settings.hasTable) {
            table(table_, tableSpan(packer.lowTable().size()), "the pointer table");
            if (!settings.entrySize && settings.hasHigh) {
                table(high_, packer.highTable().size(), "the table of high bytes");
                if (settings.hasBank) {
                    table(bank_, packer.bankTable().size(), "the table of bank bytes");
                }
            }
        }
        if (withProtected) {
            for (const auto& p : access_.protectedRanges()) {
                ranges.push_back({p.start, p.end, p.what});
            }
        }
        for (std::size_t k = 0; k < places_.size() && k < packer.values().size(); ++k) {
            Result<std::vector<std::int64_t>> bytes = placeBytes(places_[k]);
            if (!bytes) {
                return bytes.diagnostic();
            }
            for (std::int64_t b : bytes.value()) {
                ranges.push_back({b, b + 1, "a pointer place"});
            }
        }
        return ranges;
    }

    // The end of a script with further rooms: every room checked and
    // queued, the summary over all of them.
    Result<InsertionSummary> finishRooms(ScriptPacker& packer) {
        const std::vector<PackedRoom>& rooms = packer.rooms();
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        std::int64_t total = 0;
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            // The first room, given without its size, covers the bytes
            // placed in it.
            const std::int64_t size =
                r == 0 && firstSizeless_ ? std::int64_t(rooms[0].bytes.size()) : rooms[r].size;
            const std::int64_t start = textOffset_ + rooms[r].start;
            if (size > 0) {
                ranges.emplace_back(start, start + size);
            }
            total += rooms[r].size;
        }
        if (Status clear = roomsAreClear(packer, ranges); !clear) {
            return clear.diagnostic();
        }
        if (packer.skipped() > 0) {
            LogDetailDecimal("skipped at bank ends", packer.skipped());
        }
        if (Status queued = queueTables(packer); !queued) {
            return queued.diagnostic();
        }
        if (Status queued = queueHeldTables(); !queued) {
            return queued.diagnostic();
        }
        if (notes_) {
            notes_->shortestSaved = shortest_ ? saved_ : -1;
            notes_->file = source_.fileName();
            notes_->boxWarnings = std::move(boxWarnings_);
        }
        if (untranslated_) {
            untranslated_->file = source_.fileName();
            untranslated_->count = markers_;
            untranslated_->first = firstMarker_;
        }
        const std::int64_t used = packer.used();
        const std::string d0 = FormatText("%lld", static_cast<long long>(used));
        const std::string d1 = FormatText("%lld", static_cast<long long>(total));
        const std::string d2 = FormatText("%lld%%", static_cast<long long>(used * 100 / total));
        if (packer.overflowed()) {
            gapsInTheWay_ = !packer.holes().empty();
            return scriptFailure(
                KVERR_ROOMS_TOO_SMALL,
                {FormatText("%lld", static_cast<long long>(packer.missing())), d0, d1, d2});
        }
        for (const PackedRoom& room : rooms) {
            const std::int64_t start = textOffset_ + room.start;
            LogDetail(
                FormatText("room %06llXh", static_cast<unsigned long long>(start)),
                FormatText("%zu bytes used, %lld left", room.bytes.size(),
                           static_cast<long long>(room.size - std::int64_t(room.bytes.size()))));
            if (notes_) {
                notes_->rooms.push_back(RoomUse{start, std::int64_t(room.bytes.size()), room.size});
            }
            if (room.bytes.empty()) {
                continue;
            }
            if (Status queued = queueAroundGaps(packer, room.bytes, start, std::int32_t(start));
                !queued) {
                return queued.diagnostic();
            }
        }
        return summary(d0, d1, d2, FormatText("%d", stringsBefore_ + packer.strings()));
    }

    // Queues text bytes that start at image offset `start` (given as
    // `address`), leaving out every byte of a gap between strings.
    Status queueAroundGaps(const ScriptPacker& packer, std::span<const std::uint8_t> bytes,
                           std::int64_t start, std::int32_t address) {
        const std::vector<std::pair<std::int64_t, std::int64_t>>& holes = packer.holes();
        if (holes.empty()) {
            return access_.queuePatch(bytes, address);
        }
        const std::int64_t end = start + std::int64_t(bytes.size());
        std::int64_t from = start;
        auto queue = [&](std::int64_t to) -> Status {
            if (to <= from) {
                return {};
            }
            return access_.queuePatch(
                bytes.subspan(std::size_t(from - start), std::size_t(to - from)),
                std::int32_t(from));
        };
        for (const auto& [holeStart, holeEnd] : holes) {
            if (holeEnd <= from || holeStart >= end) {
                continue;
            }
            if (Status queued = queue(holeStart); !queued) {
                return queued;
            }
            from = std::max(from, holeEnd);
        }
        return queue(end);
    }

    // Queues the pointer tables the script rebuilds.
    Status queueTables(const ScriptPacker& packer) {
        const PackerSettings& settings = packer.settings();
        if (!places_.empty()) {
            return queuePlaces(packer);
        }
        if (!settings.hasTable) {
            return {};
        }
        if (Status queued = queueTable(*table_, packer.lowTable()); !queued) {
            return queued;
        }
        if (!settings.entrySize && settings.hasHigh) {
            if (Status queued = queueTable(*high_, packer.highTable()); !queued) {
                return queued;
            }
            if (settings.hasBank) {
                return queueTable(*bank_, packer.bankTable());
            }
        }
        return {};
    }

    // Encodes the string's text. A character without a code is named, at
    // its own line and column when the text came from lines of the file,
    // else at `line` and `column`.
    Result<std::vector<std::uint8_t>> encodeString(ScriptPacker& packer, int line, int column) {
        std::string text = text_.take();
        noteMarker(text, packer.strings());
        lastText_ = text;
        operands_.clear();
        if (embedded_) {
            const std::vector<TextReference> references = FindReferences(text, embedded_->code);
            if (!references.empty()) {
                return encodeWithReferences(text, references, packer, line, column);
            }
        }
        return encodePiece(text, 0, packer, line, column);
    }

    // A text with pointers to other strings in it: the pieces between the
    // references encoded one by one (each without its terminal code but
    // the last), each reference as the code and placeholder bytes that
    // the packer fills once every string is placed.
    Result<std::vector<std::uint8_t>>
    encodeWithReferences(const std::string& text, const std::vector<TextReference>& references,
                         ScriptPacker& packer, int line, int column) {
        std::vector<std::uint8_t> out;
        std::size_t from = 0;
        for (std::size_t k = 0; k <= references.size(); ++k) {
            const std::size_t to = k < references.size() ? references[k].start : text.size();
            Result<std::vector<std::uint8_t>> encodedPiece =
                encodePiece(text.substr(from, to - from), from, packer, line, column);
            if (!encodedPiece) {
                return encodedPiece.diagnostic();
            }
            const std::vector<std::uint8_t>& piece = encodedPiece.value();
            if (k == references.size()) {
                out.insert(out.end(), piece.begin(), piece.end());
                break;
            }
            const std::size_t terminal =
                std::min(piece.size(), std::size_t(std::max(access_.table().terminalLength(), 0)));
            out.insert(out.end(), piece.begin(), piece.end() - std::ptrdiff_t(terminal));
            out.push_back(embedded_->code);
            const auto [atLine, atColumn] = text_.where(references[k].start);
            operands_.push_back(
                EmbeddedOperand{out.size(), references[k].target, references_.size()});
            references_.push_back(Reference{
                atLine > 0 ? atLine : line, atLine > 0 ? atColumn : column,
                text.substr(references[k].start, references[k].end - references[k].start)});
            out.insert(out.end(), std::size_t(embedded_->size), std::uint8_t(0));
            from = references[k].end;
        }
        return out;
    }

    // Encodes one text (the whole string's, or a piece of it that starts
    // at `offset` of the string's text), fitted to the box.
    Result<std::vector<std::uint8_t>> encodePiece(const std::string& text, std::size_t offset,
                                                  ScriptPacker& packer, int line, int column) {
        auto encoded = access_.table().encode(font_, text);
        if (encoded && shortest_) {
            const std::size_t longest = encoded->size();
            encoded = access_.table().encodeShortest(font_, text);
            saved_ += static_cast<std::int64_t>(longest - encoded->size());
        }
        if (!encoded) {
            const std::size_t position = access_.table().failurePosition();
            const auto [atLine, atColumn] = text_.where(offset + position);
            if (atLine > 0) {
                line = atLine;
                column = atColumn;
            }
            return Diagnostic::at(KVERR_TEXT_NOENCODE, source_.fileName(), line, column,
                                  {UnencodableCharacter(text, position), lastText_});
        }
        if (Status fitted = fitToBox(*encoded, packer.strings(), line, column); !fitted) {
            return fitted.diagnostic();
        }
        return std::move(*encoded);
    }

    // The pointers inside the string just shaped, their places counted
    // from the string's first byte (after a count of its bytes).
    [[nodiscard]] std::vector<EmbeddedOperand> shapedOperands() const {
        std::vector<EmbeddedOperand> operands = operands_;
        const StringForm form = stringForm();
        for (EmbeddedOperand& operand : operands) {
            operand.at += std::size_t(form.kind == StringForm::Kind::Prefixed ? form.prefix : 0);
        }
        return operands;
    }

    // Writes the pointers inside the block's text; a reference to a string
    // the block does not hold is named where it stands.
    Status resolveReferences(ScriptPacker& packer) {
        const std::optional<std::size_t> tag = packer.resolveOperands();
        if (!tag) {
            return {};
        }
        const Reference& r = references_[*tag];
        return Diagnostic::at(KVERR_REFERENCE_NO_STRING, source_.fileName(), r.line, r.column,
                              {r.text, FormatText("%zu", packer.placedStrings())});
    }

    // The form the strings take, from the header.
    [[nodiscard]] StringForm stringForm() const {
        StringForm form;
        if (!IsUnset(fixedLength_)) {
            form.kind = StringForm::Kind::Fixed;
            form.length = fixedLength_->value;
            form.pad = std::uint8_t(pad_ ? pad_->value : 0);
        } else if (!IsUnset(prefix_)) {
            form.kind = StringForm::Kind::Prefixed;
            form.prefix = prefix_->value;
        }
        return form;
    }

    // The encoded string in the strings' form; a text that does not fit
    // is named with its number and its length, never cut.
    Result<std::vector<std::uint8_t>> shapeString(std::vector<std::uint8_t> encoded,
                                                  std::int32_t index, int line, int column) {
        const StringForm form = stringForm();
        if (form.kind == StringForm::Kind::Terminated) {
            return encoded;
        }
        const std::size_t terminal = std::size_t(std::max(access_.table().terminalLength(), 0));
        ShapeFault fault = ShapeFault::None;
        std::vector<std::uint8_t> shaped = ShapeString(form, encoded, terminal, fault);
        if (fault == ShapeFault::None) {
            return shaped;
        }
        const std::size_t length = encoded.size() - std::min(terminal, encoded.size());
        // The string is named where its text begins.
        if (const auto [atLine, atColumn] = text_.where(0); atLine > 0) {
            line = atLine;
            column = atColumn;
        }
        const bool fixed = form.kind == StringForm::Kind::Fixed;
        return Diagnostic::at(fixed ? KVERR_STRING_TOO_LONG : KVERR_STRING_COUNT_TOO_LONG,
                              source_.fileName(), line, column,
                              {FormatText("[%04X]", unsigned(index)), FormatText("%zu", length),
                               FormatText("%d", fixed ? form.length : form.prefix), lastText_});
    }

    // The string's bytes, encoded and shaped into the strings' form.
    Result<std::vector<std::uint8_t>> shapedString(ScriptPacker& packer, int line, int column) {
        Result<std::vector<std::uint8_t>> encoded = encodeString(packer, line, column);
        if (!encoded) {
            return encoded;
        }
        return shapeString(std::move(encoded).value(), packer.strings(), line, column);
    }

    Status endString(ScriptPacker& packer, int line, int column) {
        Result<std::vector<std::uint8_t>> shaped = shapedString(packer, line, column);
        if (!shaped) {
            return shaped.diagnostic();
        }
        packer.endString(shaped.value(), shapedOperands());
        return {};
    }

    Result<InsertionSummary> readText() {
        // A header that a [block] line ends holds no strings.
        bool atBlock = IsBlockLine(source_.currentLine());
        source_.skipLine();
        // Lines before the first block's strings, [block] lines among
        // them, all belong to its header.
        while (atBlock) {
            const Result<bool> header = readHeader();
            if (!header) {
                return header.diagnostic();
            }
            if (!header.value()) {
                return summary("0", "0", "0%", "0");
            }
            atBlock = IsBlockLine(source_.currentLine());
            source_.skipLine();
        }
        Result<PackerSettings> first = packerSettings();
        if (!first) {
            return first.diagnostic();
        }
        // A font that the table does not define could encode nothing.
        if (font_ < 1 || font_ > access_.table().loaded()) {
            return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font_)});
        }
        ScriptPacker packer(first.value());
        firstSizeless_ = IsUnset(blockSize_);
        while (true) {
            const bool empty = atBlock;
            if (!atBlock) {
                const Result<bool> block = readStrings(packer);
                if (!block) {
                    return block.diagnostic();
                }
                if (!block.value()) {
                    break;
                }
            }
            // A [block] line: the block before ends as the file would end
            // it, and the next block's header follows.
            if (Status ended = endBlock(packer, empty); !ended) {
                return ended.diagnostic();
            }
            resetBlock();
            const Result<bool> header = readHeader();
            if (!header) {
                return header.diagnostic();
            }
            atBlock = false;
            if (header.value()) {
                atBlock = IsBlockLine(source_.currentLine());
                source_.skipLine();
            }
            Result<PackerSettings> settings = packerSettings();
            if (!settings) {
                return settings.diagnostic();
            }
            settings.value().reaches = reachRule(settings.value());
            packer.nextBlock(settings.value(), !IsUnset(blockSize_));
            if (!header.value()) {
                break;
            }
        }
        return finish(packer);
    }

    // The strings of one block, up to the end of the file (false) or a
    // [block] line (true); the failure of the string at fault.
    Result<bool> readStrings(ScriptPacker& packer) {
        if (source_.peekToken() != TOKEN_END) {
            while (true) {
                std::string line = source_.currentLine();
                int lineNumber = source_.tokenLine();
                source_.skipLine();
                if (IsBlockLine(line)) {
                    return true;
                }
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
                    if (Status ended = endString(packer, lineNumber, 1); !ended) {
                        return ended.diagnostic();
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
        return false;
    }

    // The end of a block that later blocks follow: its last string, its
    // tables kept for the end and the bytes they cover noted, so that no
    // later room covers them.
    Status endBlock(ScriptPacker& packer, bool empty) {
        if (!empty) {
            if (Status finished = finishStrings(packer); !finished) {
                return finished;
            }
        }
        Result<std::vector<Range>> ranges = blockRanges(packer, false);
        if (!ranges) {
            return ranges.diagnostic();
        }
        earlierRanges_.insert(earlierRanges_.end(), ranges.value().begin(), ranges.value().end());
        holdTables_ = true;
        Status queued = queueTables(packer);
        holdTables_ = false;
        stringsBefore_ += packer.strings();
        return queued;
    }

    // The statements of one block start again from their defaults; the
    // table file, the encoding and the box stay for the whole script.
    void resetBlock() {
        fp_ = 0;
        frequency_.reset();
        table_.reset();
        high_.reset();
        bank_.reset();
        size_.reset();
        textAddress_.reset();
        blockSize_.reset();
        order_ = PointerOrder::Little;
        stride_.reset();
        valueBase_ = PointerBase::Offset;
        baseConstant_ = 0;
        fixedLength_.reset();
        pad_.reset();
        prefix_.reset();
        rooms_.clear();
        gaps_.clear();
        places_.clear();
        embedded_.reset();
    }

    // Which bytes a later block's pointers lead to: through the layout
    // with 16 bits, the bank of its text; as offsets, the values its
    // entries keep without wrapping. Rooms of earlier blocks elsewhere
    // are passed over.
    [[nodiscard]] std::function<bool(std::int64_t)> reachRule(const PackerSettings& settings) {
        if (!settings.hasTable) {
            return {};
        }
        const int bits = PointerBits(settings);
        if (settings.pointerAt) {
            if (bits > 16) {
                return {};
            }
            InsertionAccess* access = &access_;
            const std::int64_t text = textOffset_;
            const std::optional<std::uint32_t> start = access->pointerValue(text);
            return [access, text, start](std::int64_t o) {
                const std::optional<std::uint32_t> at = access->pointerValue(text + o);
                return start && at && (*at >> 16) == (*start >> 16);
            };
        }
        if (settings.valueBase != PointerBase::Offset || bits >= 32) {
            return {};
        }
        const std::int64_t base = std::int64_t(settings.base);
        const std::int64_t limit = std::int64_t(1) << bits;
        return [base, limit](std::int64_t o) { return base + o >= 0 && base + o < limit; };
    }

    // Bytes the unsplit table of `bytes` entry bytes covers in the image:
    // with a stride the bytes between entries too.
    [[nodiscard]] std::size_t tableSpan(std::size_t bytes) const {
        if (IsUnset(size_) || IsUnset(stride_) || bytes == 0) {
            return bytes;
        }
        const std::size_t size = std::size_t(size_->value);
        return (bytes / size - 1) * std::size_t(stride_->value) + size;
    }

    // Queues the unsplit table entry by entry when its entries lie apart,
    // so that the bytes between them stay as they are.
    Status queueStridedTable(const Setting& at, const std::vector<std::uint8_t>& bytes) {
        Result<std::int64_t> offset = offsetInside(at, "table inside the image");
        if (!offset) {
            return offset.diagnostic();
        }
        if (offset.value() + std::int64_t(tableSpan(bytes.size())) > access_.imageSize()) {
            return expectedAt(at, "table inside the image");
        }
        const std::size_t size = std::size_t(size_->value);
        for (std::size_t k = 0; k * size < bytes.size(); ++k) {
            const std::int64_t place = offset.value() + std::int64_t(k) * stride_->value;
            if (Status queued =
                    queueBytes(std::span(bytes).subspan(k * size, size), std::int32_t(place));
                !queued) {
                return queued;
            }
        }
        return {};
    }

    // Queues one table after checking that it lies inside the image.
    Status queueTable(const Setting& at, const std::vector<std::uint8_t>& bytes) {
        if (&at == &*table_ && !IsUnset(size_) && !IsUnset(stride_) &&
            stride_->value != size_->value) {
            return queueStridedTable(at, bytes);
        }
        Result<std::int64_t> offset = offsetInside(at, "table inside the image");
        if (!offset) {
            return offset.diagnostic();
        }
        if (offset.value() + std::int64_t(bytes.size()) > access_.imageSize()) {
            return expectedAt(at, "table inside the image");
        }
        return queueBytes(bytes, at.value);
    }

    // Queues the bytes of a pointer table or place; while a block that
    // later blocks follow ends, they are kept until every room is checked.
    Status queueBytes(std::span<const std::uint8_t> bytes, std::int32_t address) {
        if (holdTables_) {
            heldTables_.push_back({address, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
            return {};
        }
        return access_.queuePatch(bytes, address);
    }

    // Queues the tables of the blocks before the last one.
    Status queueHeldTables() {
        for (const HeldTable& t : heldTables_) {
            if (Status queued = access_.queuePatch(t.bytes, t.address); !queued) {
                return queued;
            }
        }
        heldTables_.clear();
        return {};
    }

    // A string whose text is still the dump's M line for its number was
    // left untranslated; it is inserted as it stands and counted.
    void noteMarker(const std::string& text, std::int32_t index) {
        if (!IsDumpMarker(text, index)) {
            return;
        }
        if (markers_ == 0) {
            firstMarker_ = text;
        }
        ++markers_;
    }

    // The last string of a block: ended by the end of the file or a
    // [block] line.
    Status finishStrings(ScriptPacker& packer) {
        if (!text_.empty()) {
            Result<std::vector<std::uint8_t>> shaped =
                shapedString(packer, source_.tokenLine(), source_.tokenColumn());
            if (!shaped) {
                return shaped.diagnostic();
            }
            packer.finish(std::span<const std::uint8_t>(shaped.value()), shapedOperands());
        } else {
            packer.finish(std::nullopt);
        }
        return resolveReferences(packer);
    }

    Result<InsertionSummary> finish(ScriptPacker& packer) {
        if (Status finished = finishStrings(packer); !finished) {
            return finished.diagnostic();
        }
        if (!packer.rooms().empty()) {
            return finishRooms(packer);
        }
        const PackerSettings& settings = packer.settings();
        // A room given by its size is checked whole; without one, the
        // bytes the text takes.
        const std::int64_t length = IsUnset(blockSize_)
                                        ? std::min<std::int64_t>(packer.used(), settings.maxBlock)
                                        : settings.maxBlock;
        if (Status clear = roomIsClear(packer, length); !clear) {
            return clear.diagnostic();
        }
        if (packer.skipped() > 0) {
            LogDetailDecimal("skipped at bank ends", packer.skipped());
        }
        if (Status queued = queueTables(packer); !queued) {
            return queued.diagnostic();
        }
        if (!packer.overflowed()) {
            if (Status queued =
                    queueAroundGaps(packer, packer.block(), textOffset_, textAddress_->value);
                !queued) {
                return queued.diagnostic();
            }
        }
        std::int64_t used = packer.used();
        std::string d0 = FormatText("%lld", static_cast<long long>(used));
        std::string d1 = FormatText("%d", settings.maxBlock);
        std::string d2 =
            FormatText("%lld%%", static_cast<long long>(used * 100 / settings.maxBlock));
        std::string d3 = FormatText("%d", packer.strings());
        if (notes_) {
            notes_->shortestSaved = shortest_ ? saved_ : -1;
            notes_->file = source_.fileName();
            notes_->boxWarnings = std::move(boxWarnings_);
        }
        if (untranslated_) {
            untranslated_->file = source_.fileName();
            untranslated_->count = markers_;
            untranslated_->first = firstMarker_;
        }
        if (packer.overflowed()) {
            gapsInTheWay_ = !packer.holes().empty();
            return scriptFailure(KVERR_TEXT_TOOMUCH, {d0, d1, d2, ""});
        }
        return summary(d0, d1, d2, d3);
    }

    InsertionAccess& access_;
    int font_;
    std::string file_;
    UntranslatedStrings* untranslated_;
    TextSource source_{TextSource::SKIP_SPACE};
    std::int32_t fp_ = 0;
    std::optional<Setting> frequency_;
    std::optional<Setting> table_;
    std::optional<Setting> high_;
    std::optional<Setting> bank_;
    std::optional<Setting> size_;
    std::optional<Setting> textAddress_;
    std::optional<Setting> blockSize_;
    PointerOrder order_ = PointerOrder::Little;
    std::optional<Setting> stride_;
    PointerBase valueBase_ = PointerBase::Offset;
    std::uint32_t baseConstant_ = 0;
    std::optional<Setting> fixedLength_;
    std::optional<Setting> pad_;
    std::optional<Setting> prefix_;
    std::vector<Room> rooms_; // the rooms after the textaddress one
    std::vector<Room> gaps_;  // textgap: bytes between strings never written
    bool overGaps_ = false;   // the text is packed over the gaps
    std::set<std::string> loadedBefore_;
    std::set<std::string> loadedTables_;
    bool gapsInTheWay_ = false;
    struct HeldTable {
        std::int32_t address;
        std::vector<std::uint8_t> bytes;
    };
    // Blocks before the current one: the bytes their tables and places
    // cover, their tables' bytes, their strings.
    std::vector<Range> earlierRanges_;
    std::vector<HeldTable> heldTables_;
    bool holdTables_ = false;
    std::optional<std::string> loaded_; // the table file a load line loaded
    std::int32_t stringsBefore_ = 0;
    bool firstSizeless_ = false;              // the first block's room was given without size
    std::vector<Place> places_;               // pointers anywhere, in the strings' order
    std::optional<EmbeddedPointer> embedded_; // pointerembedded
    // Every reference to another string, where it stands; the pointers
    // inside the string being encoded.
    struct Reference {
        int line = 0;
        int column = 0;
        std::string text;
    };
    std::vector<Reference> references_;
    std::vector<EmbeddedOperand> operands_;
    std::int64_t textOffset_ = 0;
    std::string lastText_; // the text of the string encoded last
    ScriptString text_;
    bool shortest_ = false;  // encoding shortest
    std::int64_t saved_ = 0; // bytes it saved over the longest-match rule
    InsertionNotes* notes_ = nullptr;
    text::BoxSize box_; // linewidth, pagelines
    bool wrap_ = false; // wrap
    std::vector<InsertionNotes::BoxWarning> boxWarnings_;
    std::int32_t markers_ = 0;
    std::string firstMarker_;
};

Result<InsertionSummary> RunScriptInsertion(InsertionAccess& access, int font, const char* file,
                                            UntranslatedStrings* untranslated,
                                            InsertionNotes* notes) {
    if (notes) {
        *notes = InsertionNotes{};
    }
    // The text goes around the gaps between strings that the script
    // keeps, so that an unchanged dump gives back the identical image;
    // what it queues is held until the run has succeeded. A text that
    // does not fit around them is packed over them, as without them.
    HeldPatches held(access);
    ScriptInserter inserter(held, font, file, untranslated, notes);
    Result<InsertionSummary> result = inserter.run();
    if (!result && inserter.gapsInTheWay()) {
        // The run log shows the first attempt's failure before the second
        // attempt, as it shows every failure where it happens.
        Report(result.diagnostic());
        LogDetail("text gaps", "the text does not fit around them: packed over them");
        if (notes) {
            *notes = InsertionNotes{};
        }
        ScriptInserter again(access, font, file, untranslated, notes, true,
                             inserter.loadedTables());
        return again.run();
    }
    if (!result) {
        return result;
    }
    if (Status forwarded = held.forward(); !forwarded) {
        return forwarded.diagnostic();
    }
    return result;
}

int InsertScript(InsertionAccess& access, int font, const char* file,
                 UntranslatedStrings* untranslated, InsertionNotes* notes) {
    const Result<InsertionSummary> inserted =
        RunScriptInsertion(access, font, file, untranslated, notes);
    if (!inserted) {
        return Report(inserted.diagnostic());
    }
    Report(inserted.value().notice);
    return 1;
}

namespace {

// The loaded image and the process-wide character table; a table that
// fails to load has been stored and logged by the table already.
class RomInsertionAccess final : private LoadedImageHolder, public InsertionAccess {
  public:
    RomInsertionAccess() : InsertionAccess(loadedImage) {}
    CharTable& table() override { return TheCharTable(); }
    Status loadTable(const std::string& name) override {
        if (!Kelvarin_LoadFont(name.c_str())) {
            return ReportedLastError();
        }
        return {};
    }
};

// One warning line on standard error for the strings that still hold
// their marker.
void WarnUntranslated(const UntranslatedStrings& untranslated) {
    if (untranslated.count == 0) {
        return;
    }
    ErrorRecord record;
    record.set(KVWRN_TEXT_MARKERS, untranslated.file, 0, 0, FormatText("%d", untranslated.count),
               untranslated.first, "", "");
    messages::Expansion warning =
        messages::ExpandPlaceholders(GetMessageText(KVWRN_TEXT_MARKERS), record, 512);
    std::fprintf(stderr, "%s\n", warning.text.c_str());
}

} // namespace

Result<InsertionSummary> InsertIntoLoadedImage(int font, const char* file, InsertionNotes& notes) {
    LogEntry("Kelvarin_InsertFromFile", {font, file});
    RomInsertionAccess access;
    UntranslatedStrings untranslated;
    Result<InsertionSummary> result = RunScriptInsertion(access, font, file, &untranslated, &notes);
    if (result) {
        // The summary's line in the run log, where the inserter has always
        // written it, and the record as the library-level call leaves it.
        Report(result.value().notice);
    }
    WarnUntranslated(untranslated);
    for (const InsertionNotes::BoxWarning& w : notes.boxWarnings) {
        ErrorRecord record;
        record.set(w.code, notes.file, 0, 0, w.data[0], w.data[1], w.data[2], w.data[3]);
        messages::Expansion warning =
            messages::ExpandPlaceholders(GetMessageText(w.code), record, 512);
        std::fprintf(stderr, "%s\n", warning.text.c_str());
    }
    return result;
}

int Kelvarin_InsertFromFile(int font, const char* file, std::int64_t* shortestSaved) {
    InsertionNotes notes;
    const Result<InsertionSummary> inserted = InsertIntoLoadedImage(font, file, notes);
    if (shortestSaved) {
        *shortestSaved = notes.shortestSaved;
    }
    return inserted ? 1 : Report(inserted.diagnostic());
}

std::vector<std::string> RoomUseLines(const std::vector<RoomUse>& rooms) {
    std::vector<std::string> lines;
    for (const RoomUse& room : rooms) {
        ErrorRecord record;
        record.set(KVMSG_ROOM_USE, "", 0, 0, FormatImageAddress(room.offset),
                   FormatText("%lld", static_cast<long long>(room.used)),
                   FormatText("%lld", static_cast<long long>(room.size - room.used)),
                   FormatText("%lld", static_cast<long long>(room.size)));
        lines.push_back(
            messages::ExpandPlaceholders(GetMessageText(KVMSG_ROOM_USE), record, 512).text);
    }
    return lines;
}
