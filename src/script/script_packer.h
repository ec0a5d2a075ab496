// Packing the encoded strings of a script into one text block: groups of
// strings are placed or pointed at identical bytes already placed, and
// one pointer per group is collected in the layout of the game's table.
#pragma once

#include "script/pointer_table.h"
#include "script/reuse_index.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

struct PackerSettings {
    bool hasTable = false;                 // a pointer table is rebuilt
    std::optional<std::int32_t> entrySize; // set: one unsplit table of 1..4-byte entries
    bool hasHigh = false;                  // split: a table of bits 8-15
    bool hasBank = false;                  // split: a table of bits 16-23 (with hasHigh)
    std::int32_t frequency = 1;            // strings per pointer, at least 1
    std::uint32_t base = 0;                // pointer value of offset 0 of the block
    std::int32_t maxBlock = 0;             // room for the text, at least 1
    // Where a layout is in force: the pointer value of the byte at block
    // offset o (its CPU address), and the block offset where the bytes the
    // CPU sees one after another from o end. A group never runs across
    // that end: it moves on to the next bank's start, and the bytes
    // between are skipped (filled with FFh). Unset: base + o, no gaps.
    std::function<std::uint32_t(std::int64_t)> pointerAt;
    std::function<std::int64_t(std::int64_t)> windowEnd;
    // The entries' byte order, and what their values count from: with
    // PointerBase::Self the place of the entry (tableOffset + k * stride),
    // with PointerBase::Table the table's start, each plus `constant`;
    // the text's bytes at block offset o lie at textOffset + o.
    PointerOrder order = PointerOrder::Little;
    PointerBase valueBase = PointerBase::Offset;
    std::int64_t textOffset = 0;
    std::int64_t tableOffset = 0;
    std::int32_t stride = 0; // bytes from entry to entry; 0: the entry size
    std::uint32_t constant = 0;
    // Further rooms for the text after the first (block offsets 0 to
    // maxBlock): each its block offset (image offset minus textOffset)
    // and size. With further rooms a group goes to the first room with
    // space, and the reuse search covers every room.
    struct Room {
        std::int64_t start = 0;
        std::int64_t size = 0;
    };
    std::vector<Room> rooms;
    // Pointers anywhere: the image offset of each entry's place (its low
    // byte), which self-relative values count from.
    std::vector<std::int64_t> placeOffsets;
    // In a later block of a script: whether this block's pointers can
    // lead to the byte at block offset o (unset: every byte). Rooms of the
    // blocks before that its pointers cannot reach are passed over.
    std::function<bool(std::int64_t)> reaches;
    // Gaps between strings, as image offsets [start, end): bytes that are
    // no string's and that a group never covers. A group that would run
    // into one moves on to its end, the bytes before it filled with FFh;
    // no group is pointed at bytes inside one.
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    // Bytes of each pointer inside the text (a control code's operand),
    // written in `order` by the rule of the block's entries; 0: none.
    std::int32_t embeddedSize = 0;
};

// A pointer inside a string's text to another string of its block.
struct EmbeddedOperand {
    std::size_t at = 0;      // offset of its first byte in the string's bytes
    std::int64_t target = 0; // the string it leads to, by its number in the block
    std::size_t tag = 0;     // the caller's name for it, given back when it leads nowhere
};

// The bytes one room of the text holds.
struct PackedRoom {
    std::int64_t start = 0;          // block offset of its first byte
    std::int64_t size = 0;           // bytes it can take
    std::vector<std::uint8_t> bytes; // the bytes placed, at most size
};

class ScriptPacker {
  public:
    explicit ScriptPacker(const PackerSettings& settings);

    // A string ended at a marker, with its encoded bytes and the pointers
    // inside it (their bytes are written by resolveOperands()). A group
    // that holds such pointers is never pointed at other bytes, and no
    // group is pointed at bytes that overlap one, since those bytes are
    // not yet what they will be; only a group with the same bytes and the
    // same targets takes the bytes of its earlier copy.
    void endString(std::span<const std::uint8_t> encoded,
                   std::span<const EmbeddedOperand> operands = {});
    // The end of the script: the last string's bytes when it had text.
    void finish(std::optional<std::span<const std::uint8_t>> last,
                std::span<const EmbeddedOperand> operands = {});
    // Writes every pointer inside the text of the block, once its strings
    // are placed: the value that leads to the target string by the rule
    // of the block's entries. Called after finish() and before
    // nextBlock(). The tag of one whose target is no string of the block
    // (with a text that found its room), or nullopt.
    [[nodiscard]] std::optional<std::size_t> resolveOperands();
    // The next block of the script, after finish(): its pointers' forms
    // and strings take over, the bytes placed so far stay for the reuse
    // search and every room keeps its place. `next`'s own room (block
    // offsets 0 to maxBlock, when `ownRoom`) and further rooms join the
    // rooms after those of the blocks before. Its tables and values
    // start empty; used(), missing() and skipped() go on counting.
    void nextBlock(const PackerSettings& next, bool ownRoom);

    // The table of low bytes, or the one unsplit table.
    [[nodiscard]] const std::vector<std::uint8_t>& lowTable() const { return low_; }
    [[nodiscard]] const std::vector<std::uint8_t>& highTable() const { return high_; }
    [[nodiscard]] const std::vector<std::uint8_t>& bankTable() const { return bank_; }
    // The bytes placed in the block; past the room when it overflowed.
    [[nodiscard]] const std::vector<std::uint8_t>& block() const { return block_; }
    // The space the text needs.
    [[nodiscard]] std::int64_t used() const { return used_; }
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    [[nodiscard]] std::int32_t strings() const { return strings_; }
    // Bytes skipped at the ends of banks (counted in used()).
    [[nodiscard]] std::int64_t skipped() const { return skipped_; }
    [[nodiscard]] const PackerSettings& settings() const { return settings_; }
    // With further rooms: every room with its bytes, the first one first.
    [[nodiscard]] const std::vector<PackedRoom>& rooms() const { return rooms_; }
    // With further rooms: the bytes of the groups that found no room.
    [[nodiscard]] std::int64_t missing() const { return missing_; }
    // The strings of the block that have a place (a last string without
    // text has none).
    [[nodiscard]] std::size_t placedStrings() const { return stringPlaces_.size(); }
    // Every block's gaps between strings, in rising order (image offsets).
    [[nodiscard]] const std::vector<std::pair<std::int64_t, std::int64_t>>& holes() const {
        return holes_;
    }
    // The value of every pointer, in order.
    [[nodiscard]] const std::vector<std::uint32_t>& values() const { return values_; }

  private:
    // The group into the rooms (with further rooms).
    void placeInRooms();
    void placeGroup();
    void store();
    void appendPointer(std::uint32_t value);
    // The value of the next entry for the text at block offset `offset`.
    [[nodiscard]] std::uint32_t entryValue(std::int64_t offset) const;
    [[nodiscard]] std::uint32_t pointerAt(std::int64_t offset) const;
    // Whether `length` bytes at block offset `offset` run across a gap.
    [[nodiscard]] bool crossesGap(std::int64_t offset, std::int64_t length) const;
    // Whether the block's pointers lead to all of `length` bytes at `offset`.
    [[nodiscard]] bool reaches(std::int64_t offset, std::int64_t length) const;
    // Whether `length` bytes at block offset `offset` hold no pointer
    // inside the text and lie in no gap between strings, so that another
    // group may point at them.
    [[nodiscard]] bool clearOfOperands(std::int64_t offset, std::int64_t length) const;
    // The first block offset from `offset` where `length` bytes run across
    // neither a bank's end (through the layout) nor a gap between strings;
    // `bankSkip` receives the bytes skipped at banks' ends.
    [[nodiscard]] std::int64_t nextStart(std::int64_t offset, std::int64_t length,
                                         std::int64_t& bankSkip) const;
    // The group landed at block offset `offset` (fresh: in room `room`, -1
    // the one block, at `index` of its bytes): its strings' places and
    // its pointers inside the text are noted.
    void landed(std::int64_t offset, int room, std::size_t index, bool fresh);
    // The group found no room: its strings have no place.
    void landedNowhere();
    // The block offset of an earlier group with the same bytes and the
    // same targets, when the group holds pointers inside its text.
    [[nodiscard]] std::optional<std::int64_t> sameGroup() const;
    // The group's bytes and targets, as sameGroup() compares them.
    using GroupKey =
        std::pair<std::vector<std::uint8_t>, std::vector<std::pair<std::size_t, std::int64_t>>>;
    [[nodiscard]] GroupKey groupKey() const;

    PackerSettings settings_;
    std::vector<std::uint8_t> group_;
    std::vector<std::uint8_t> low_;
    std::vector<std::uint8_t> high_;
    std::vector<std::uint8_t> bank_;
    std::vector<std::uint8_t> block_;
    PlacedRunIndex placedIndex_; // the reuse search over block_
    std::int64_t used_ = 0;
    bool overflowed_ = false;
    std::int32_t strings_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t entries_ = 0; // pointers appended
    std::vector<PackedRoom> rooms_;
    std::vector<PlacedRunIndex> roomIndexes_;
    std::int64_t missing_ = 0;
    std::vector<std::uint32_t> values_;
    // Pointers inside the text: where each string of the group starts in
    // group_ and the group's operands; each string's image offset in the
    // block (-1: it found no room); the operands placed in this block.
    struct PlacedOperand {
        int room = -1;          // -1: block_
        std::size_t index = 0;  // of its first byte in that room's bytes
        std::int64_t image = 0; // its image offset
        std::int64_t target = 0;
        std::size_t tag = 0;
    };
    std::vector<std::size_t> groupStarts_;
    std::vector<EmbeddedOperand> groupOperands_;
    std::vector<std::int64_t> stringPlaces_;
    std::vector<PlacedOperand> operands_;
    std::vector<std::pair<std::int64_t, std::int64_t>> operandRanges_; // every block's
    std::map<GroupKey, std::int64_t> sameGroups_;
    std::vector<std::pair<std::int64_t, std::int64_t>> holes_; // every block's gaps
    void addHoles(const std::vector<std::pair<std::int64_t, std::int64_t>>& holes);
};
