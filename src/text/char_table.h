// The character table: two font slots that say which text each byte code
// of a game stands for, the pool that holds those texts, and the table
// file loaders. Encoding and decoding through a font are in
// string_codec.cpp; Thingy tables in thingy_table.cpp; the table file
// format (reading and writing) in table_file.cpp.
#pragma once

#include "messages/diagnostic.h"
#include "messages/message_ids.h"
#include "text/text_source.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Entry flags.
inline constexpr std::uint8_t ENTRY_TERMINAL = 0x01;  // the code ends a string
inline constexpr std::uint8_t ENTRY_PARAM = 0x02;     // a parameter byte follows (or: lead byte)
inline constexpr std::uint8_t ENTRY_NEWLINE = 0x04;   // the code breaks the line
inline constexpr std::uint8_t ENTRY_PARAM2 = 0x08;    // a second parameter byte follows
inline constexpr std::uint8_t ENTRY_NO_ENCODE = 0x10; // decoding only
inline constexpr std::uint8_t ENTRY_PAGE = 0x20;      // the code begins a new page of the box

// How a parameter byte is written in a text: two hex digits, a decimal
// number (0 to 255) or eight binary digits.
enum ParamFormat : std::uint8_t { PARAM_HEX = 0, PARAM_DECIMAL = 1, PARAM_BINARY = 2 };

// Font rules.
enum FontRule : std::uint8_t { RULE_NONE = 0, RULE_ROMANJI = 1, RULE_MULTILINE = 2 };

// One font slot. Entries 0..255 are the single-byte codes; entry 256 + k
// is two-byte entry k (k from 1, so entry 256 is never used). A font
// holds as many two-byte codes as its table defines: the arrays indexed
// by entry grow with them.
struct Font {
    static constexpr std::int32_t kNoText = -1;

    Font();

    // One element per entry (at least entryCount() of them).
    std::vector<std::uint8_t> entryFlags;
    // Position of each entry's text in the table's pool, or kNoText.
    std::vector<std::int32_t> entryTexts;
    // twoByteCodes[k]: the code (lead byte * 256 + second byte) of entry k.
    std::vector<std::uint16_t> twoByteCodes;
    // twoByteIndex[code]: the k of the two-byte entry for code, 0 = none.
    std::vector<std::int32_t> twoByteIndex;
    std::int32_t twoByteCount = 1; // the next free k
    FontRule rule = RULE_NONE;
    // The bytes that begin a two-byte code. They carry ENTRY_PARAM as well,
    // so paramBytes says how many parameter bytes such a byte's own entry
    // declares (by '@' in its text, byte, or '$' in a Thingy table).
    std::bitset<256> leadBytes;
    std::array<std::uint8_t, 256> paramBytes{};
    // The format of each parameter byte of a single-byte code, two bits a
    // parameter (parameter i in bits 2i and 2i + 1); 0 is hexadecimal.
    std::array<std::uint32_t, 256> paramFormats{};

    // The most parameter bytes a control code takes.
    static constexpr int kMaxParams = 16;

    // Tables a code switches to. A font read from a file of several tables
    // is its first table; the others are tables[0], tables[1] ..., table
    // number 1, 2 ... (number 0 is the font itself). A code of any of them
    // may switch to any of them: switchTo[code] is the table number + 1
    // (0: the code switches nothing), switchCount[code] how many codes are
    // read there before the table that switched is back (0: as long as
    // the table holds the code that follows).
    std::string id; // the table's identifier, empty when it has none
    std::vector<std::shared_ptr<Font>> tables;
    std::array<std::uint8_t, 256> switchTo{};
    std::array<std::uint16_t, 256> switchCount{};
    // True when some code of some table switches tables.
    bool switches = false;
    // The width in pixels of each entry's code as the game draws it, or
    // kNoWidth; a table that gives no width has none.
    static constexpr std::int32_t kNoWidth = -1;
    std::vector<std::int32_t> entryWidths;
    [[nodiscard]] std::int32_t width(int entry) const {
        return entry >= 0 && static_cast<std::size_t>(entry) < entryWidths.size()
                   ? entryWidths[static_cast<std::size_t>(entry)]
                   : kNoWidth;
    }
    void setWidth(int entry, std::int32_t width) {
        if (entryWidths.size() <= static_cast<std::size_t>(entry)) {
            entryWidths.resize(static_cast<std::size_t>(entry) + 1, kNoWidth);
        }
        entryWidths[static_cast<std::size_t>(entry)] = width;
    }

    // Forgets the tables, the identifier and the switches: a table file
    // read into the slot gives its own.
    void clearTables() {
        id.clear();
        tables.clear();
        switchTo.fill(0);
        switchCount.fill(0);
        switches = false;
    }
    // Table number `number` of this font (0: the font itself), or nullptr.
    [[nodiscard]] const Font* table(int number) const;

    // Number of entries in use: 256 + twoByteCount.
    [[nodiscard]] int entryCount() const { return 256 + twoByteCount; }
    [[nodiscard]] bool hasTerminal() const;
    // Parameter bytes that follow single-byte code `code` when it stands
    // alone (not as the lead byte of a two-byte code): 0 to kMaxParams.
    [[nodiscard]] int parameterCount(std::uint8_t code) const;
    [[nodiscard]] ParamFormat parameterFormat(std::uint8_t code, int index) const;
    void setParameterFormat(std::uint8_t code, int index, ParamFormat format);
    // Gives single-byte code `code` exactly `count` parameter bytes, all
    // hexadecimal (ENTRY_PARAM from one on, ENTRY_PARAM2 from two on).
    void setParameterCount(std::uint8_t code, int count);
    // Marks `entry` as declaring one more parameter byte (ENTRY_PARAM, then
    // ENTRY_PARAM2), as the table file's byte keyword does. False when the
    // entry already has kMaxParams.
    bool addParameter(int entry);
    // Makes sure the arrays indexed by entry hold `entry`.
    void reserveEntry(int entry);
};

// The number of the table named `id` in `font` (0: the font itself), or
// -1 when it has none of that name (or the name is empty).
int TableNumber(const Font& font, std::string_view id);

// A table switch as a table file names it, before the table it names is
// known: the code in `table` that switches to the table named `name` for
// `count` codes, and where the switch stood in its file.
struct PendingSwitch {
    Font* table;
    std::uint8_t code;
    std::string name;
    std::uint16_t count;
    int line;
    int column;
};

// Sets every switch of `switches` to the table of `font` it names (tables
// may follow their switches in a file). Returns the first switch whose
// table `font` has none of, or nullptr when all were set.
const PendingSwitch* ResolveSwitches(Font& font, std::span<const PendingSwitch> switches);

// A message raised while a table loads. The table keeps the work free of
// the process-wide error record; text::LoadFont reports the warnings in
// the order they were raised and returns the message that stopped a
// failed load.
struct TableMessage {
    MessageId code = KVERR_NONE;
    std::string file;
    int line = 0;
    int column = 0;
    std::string data0;
    std::string data1;

    [[nodiscard]] Diagnostic diagnostic() const {
        return Diagnostic::at(code, file, line, column, {data0, data1});
    }
};

struct TableLoadResult {
    int font = 0; // number of the first slot filled, or 0 on failure
    std::vector<TableMessage> messages;
};

class CharTable {
  public:
    static constexpr int kSlotCount = 2;
    // Decoding stops once a string's text passes this many characters.
    static constexpr int kDecodeLimit = 1984;

    CharTable();

    // Loads a table file into the next free slot: Thingy tables (extension
    // tbl in any case) or the table file format (default extension txt).
    TableLoadResult load(const std::string& file);
    TableLoadResult loadTableFile(const std::string& file);
    TableLoadResult loadThingy(const std::string& file);
    // The same over the bytes of a file already read; `file` names it in
    // messages.
    TableLoadResult loadTableText(const std::string& file, std::vector<std::uint8_t> bytes);
    TableLoadResult loadThingyText(const std::string& file, std::vector<std::uint8_t> bytes);

    // A copy of `text` in the pool (an existing copy, possibly the tail of
    // a longer text, when there is one); returns its position.
    std::int32_t intern(std::string_view text);
    // The text at a pool position (up to its NUL).
    [[nodiscard]] std::string_view poolText(std::int32_t position) const;
    [[nodiscard]] std::size_t poolSize() const { return pool_.size(); }

    // The text of `entry` in slot `slot`, or nullopt when it has none.
    [[nodiscard]] std::optional<std::string_view> text(int slot, int entry) const;
    // The same for a font or one of its tables.
    [[nodiscard]] std::optional<std::string_view> textOf(const Font& font, int entry) const;
    void setText(int slot, int entry, std::string_view text);

    // Slots 0 and 1; font number n is slot n - 1. A slot reached for
    // changing drops what encoding keeps about it.
    [[nodiscard]] Font& slot(int index) {
        ++version_;
        return fonts_.at(static_cast<std::size_t>(index));
    }
    [[nodiscard]] const Font& slot(int index) const {
        return fonts_.at(static_cast<std::size_t>(index));
    }
    // Number of slots filled; the next table file goes into slot loaded().
    [[nodiscard]] int loaded() const { return loaded_; }

    // Encodes `text` with font number `font`: the bytes, a terminal code
    // at the end. nullopt when the text cannot be encoded (or the font
    // number names no slot). Sets lastLength() to the byte count,
    // terminalLength() to the bytes of the terminal code that ends the
    // result, and, on failure, failurePosition() to the offset of the
    // character that has no code.
    std::optional<std::vector<std::uint8_t>> encode(int font, std::string_view text);
    // Encodes `text` with the fewest bytes: of all the ways to write it as
    // codes of the font's entries, parameter codes and raw bytes, one with
    // the fewest bytes, terminal code included; among equal ones the
    // choice of encode() wherever it is as short. Never longer than
    // encode(). Fonts whose codes switch tables or that encode backslashes
    // by position encode as encode() does.
    std::optional<std::vector<std::uint8_t>> encodeShortest(int font, std::string_view text);
    // Decodes one string of `bytes` with font number `font`, up to its
    // terminal code, the end of `bytes` or the output limit. Sets
    // lastLength() to the bytes consumed and terminalTextLength() to the
    // characters written for the terminal code that ended the string.
    // nullopt only for an unknown font number; a romanised decode that
    // reaches the output limit gives the text decoded so far and sets
    // limitReached().
    std::optional<std::string> decode(int font, std::span<const std::uint8_t> bytes);
    // Decodes like decode() but writes every code whose text would not
    // come back through a script as its bytes in [XX] form, so that the
    // text, written as dump comment lines and inserted again, encodes to
    // exactly the bytes consumed. Romanised fonts decode as decode() does.
    std::optional<std::string> decodeLossless(int font, std::span<const std::uint8_t> bytes);
    [[nodiscard]] int lastLength() const { return lastLength_; }
    [[nodiscard]] bool limitReached() const { return limitReached_; }
    [[nodiscard]] int terminalLength() const { return terminalLength_; }
    [[nodiscard]] int terminalTextLength() const { return terminalTextLength_; }
    // True when the last decode stopped after a terminal code that lies
    // wholly inside the bytes.
    [[nodiscard]] bool endedAtTerminal() const { return endedAtTerminal_; }
    [[nodiscard]] std::size_t failurePosition() const { return failurePosition_; }

    // One code of a string as decoding reads it.
    struct CodeRead {
        std::size_t start = 0;  // offset of its first byte
        std::size_t length = 0; // bytes, parameter bytes included
        int entry = 0;          // the entry it stands for
        int params = 0;         // parameter bytes after the code byte
        int table = 0;          // the number of the table it was read in
        // Where decoding wrote the code's text, its line break not included.
        std::size_t textBegin = 0;
        std::size_t textEnd = 0;
    };
    // The entries encoding may choose, by the first character of their
    // texts, in entry order; kept per slot until the table changes.
    struct EncodeCandidate {
        int entry;
        std::string_view text; // in the pool
        // Parameter bytes when the entry is a parameter entry (a single-byte
        // code with '@' in its text and declared parameters), else 0.
        int params;
    };
    struct EncodeIndex {
        std::uint64_t version = ~std::uint64_t(0);
        std::array<std::vector<EncodeCandidate>, 256> byFirst;
        int newline = -1;        // the lowest entry with ENTRY_NEWLINE
        int terminal = -1;       // the terminal code that encoding appends
        std::size_t longest = 0; // the longest text of a candidate
        // For each character, the entry whose text is that character alone
        // when it is the only candidate that begins with it (a plain text),
        // else -1: encoding takes that entry there whatever follows.
        std::array<int, 256> sole{};
    };
    // decode(), listing in `codes` every code read, with where its text
    // lies in the result.
    std::optional<std::string> decodeListing(int font, std::span<const std::uint8_t> bytes,
                                             std::vector<CodeRead>& codes) {
        return decodeCodes(font, bytes, &codes);
    }
    // The index of table `number` of the slot's font (0: the font itself).
    [[nodiscard]] const EncodeIndex& encodeIndex(int slot, int number = 0);

  private:
    friend class TableFileReader;
    friend class ThingyReader;

    // True (with the message added) when both slots are filled.
    bool slotsFull(const std::string& file, TableLoadResult& result) const;
    // True (with the message added) when the table file just opened holds
    // a NUL byte.
    bool refuseNulByte(const std::string& file, TableLoadResult& result) const;
    // Registers a two-byte code in `font` and returns its entry number.
    static int addTwoByteCode(Font& font, std::uint16_t code);
    void buildEncodeIndex(const Font& font, EncodeIndex& index) const;
    // encode() for a font whose codes switch tables.
    std::optional<std::vector<std::uint8_t>> encodeSwitching(int slot, std::string_view text);
    // decode(), also listing the codes read when `codes` is given.
    std::optional<std::string> decodeCodes(int font, std::span<const std::uint8_t> bytes,
                                           std::vector<CodeRead>* codes);

    std::array<Font, kSlotCount> fonts_;
    std::uint8_t loaded_ = 0;
    std::string pool_; // every entry text, each followed by a NUL
    // Every tail of every text in the pool (the whole text and the empty
    // tail included) where it first appears, so that interning finds an
    // equal text or tail without scanning the pool. Open addressing; a
    // cell holds 32 bits of the tail's hash above its position plus one,
    // 0 when empty, and a tail is only taken as equal when its text is.
    std::vector<std::uint64_t> tails_;
    std::size_t tailCount_ = 0;
    // Registers the tails of the pool's texts from `from` to its end.
    void indexTails(std::size_t from);
    // The first position of the tail `text` whose hash is `hash`, or -1.
    [[nodiscard]] std::int32_t findTail(std::string_view text, std::uint64_t hash) const;
    int lastLength_ = 0;
    bool limitReached_ = false;
    int terminalLength_ = 0;
    int terminalTextLength_ = 0;
    bool endedAtTerminal_ = false;
    std::size_t failurePosition_ = 0;
    std::uint64_t version_ = 0; // changes whenever a slot may have changed
    TextSource source_{TextSource::SKIP_SPACE};
    std::array<EncodeIndex, kSlotCount> encodeIndexes_;
    std::array<std::vector<EncodeIndex>, kSlotCount> tableIndexes_;
};

// The process-wide character table.
CharTable& TheCharTable();

namespace text {

// Loads a table file into the process-wide table (logged as
// Kelvarin_LoadFont): the number of the first font filled (1 or 2), or
// the message that stopped the load. Warnings raised on the way are
// reported as they were raised, so that the run log shows each; a load
// that stops on a warning alone has that warning as its failure.
Result<int> LoadFont(const char* file);

} // namespace text

// The library-level call: the number of the first font filled, or 0 with
// the failure stored as the last error.
int Kelvarin_LoadFont(const char* file);
