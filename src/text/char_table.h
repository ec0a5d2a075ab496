// The character table: two font slots that say which text each byte code
// of a game stands for, the pool that holds those texts, and the table
// file loaders. Encoding and decoding through a font are in
// string_codec.cpp; Thingy tables in thingy_table.cpp; the table file
// format (reading and writing) in table_file.cpp.
#pragma once

#include "messages/message_ids.h"
#include "text/text_source.h"

#include <array>
#include <cstdint>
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

// Font rules.
enum FontRule : std::uint8_t { RULE_NONE = 0, RULE_ROMANJI = 1, RULE_MULTILINE = 2 };

// One font slot. Entries 0..255 are the single-byte codes; entry 256 + k
// is two-byte entry k (k from 1, so entry 256 is never used).
struct Font {
    static constexpr int kEntryCount = 1024;
    static constexpr int kMaxTwoByteCodes = 767;
    static constexpr std::int32_t kNoText = -1;

    Font();

    std::array<std::uint8_t, kEntryCount> entryFlags{};
    // Position of each entry's text in the table's pool, or kNoText.
    std::array<std::int32_t, kEntryCount> entryTexts{};
    // twoByteCodes[k]: the code (lead byte * 256 + second byte) of entry k.
    std::array<std::uint16_t, kMaxTwoByteCodes + 1> twoByteCodes{};
    // twoByteIndex[code]: the k of the two-byte entry for code, 0 = none.
    std::vector<std::uint16_t> twoByteIndex;
    std::uint16_t twoByteCount = 1; // the next free k
    FontRule rule = RULE_NONE;

    // Number of entries in use: 256 + twoByteCount.
    [[nodiscard]] int entryCount() const { return 256 + twoByteCount; }
    [[nodiscard]] bool hasTerminal() const;
};

// A message raised while a table loads. The table keeps the work free of
// the process-wide error record; Kelvarin_LoadFont reports the messages
// in the order they were raised, so that the last one is the last error.
struct TableMessage {
    MessageId code = KVERR_NONE;
    std::string file;
    int line = 0;
    int column = 0;
    std::string data0;
    std::string data1;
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
    void setText(int slot, int entry, std::string_view text);

    // Slots 0 and 1; font number n is slot n - 1.
    [[nodiscard]] Font& slot(int index) { return fonts_.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] const Font& slot(int index) const {
        return fonts_.at(static_cast<std::size_t>(index));
    }
    // Number of slots filled; the next table file goes into slot loaded().
    [[nodiscard]] int loaded() const { return loaded_; }

    // Encodes `text` with font number `font`: the bytes, a terminal code
    // at the end. nullopt when the text cannot be encoded (or the font
    // number names no slot). Sets lastLength() to the byte count.
    std::optional<std::vector<std::uint8_t>> encode(int font, std::string_view text);
    // Decodes one string of `bytes` with font number `font`, up to its
    // terminal code, the end of `bytes` or the output limit. Sets
    // lastLength() to the bytes consumed. nullopt only for an unknown font
    // number; a romanised decode that reaches the output limit gives the
    // text decoded so far and sets limitReached().
    std::optional<std::string> decode(int font, std::span<const std::uint8_t> bytes);
    [[nodiscard]] int lastLength() const { return lastLength_; }
    [[nodiscard]] bool limitReached() const { return limitReached_; }

  private:
    // True (with the message added) when both slots are filled.
    bool slotsFull(const std::string& file, TableLoadResult& result) const;
    // Reads the table file opened in source_.
    TableLoadResult readTableFile(const std::string& file);
    // Registers a two-byte code in `font`: its entry number, or 0 when the
    // font holds the most two-byte codes it can.
    static int addTwoByteCode(Font& font, std::uint16_t code);

    // An entry that encoding may choose, with its text in the pool (by
    // position, so that the pool may grow).
    struct EncodeCandidate {
        int entry;
        std::int32_t position;
        std::uint32_t length;
    };

    std::array<Font, kSlotCount> fonts_;
    std::uint8_t loaded_ = 0;
    std::string pool_; // every entry text, each followed by a NUL
    int lastLength_ = 0;
    bool limitReached_ = false;
    TextSource source_{TextSource::SKIP_SPACE};
    // The index of encode: the candidates by the first character of their
    // text, in entry order. It is kept with the font contents it was built
    // from and built again only when they differ, so that encoding many
    // strings with one font builds it once.
    std::array<std::vector<EncodeCandidate>, 256> encodeIndex_;
    int encodeIndexSlot_ = -1;
    int encodeIndexEntries_ = 0;
    std::array<std::int32_t, Font::kEntryCount> encodeIndexTexts_{};
    std::array<std::uint8_t, Font::kEntryCount> encodeIndexFlags_{};
};

// The process-wide character table.
CharTable& TheCharTable();

// Loads a table file into the process-wide table. Returns the number of
// the first font filled (1 or 2), or 0 with the last error set.
int Kelvarin_LoadFont(const char* file);
