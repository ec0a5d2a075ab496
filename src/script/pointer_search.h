// Searching an image for the pointer table of a text: the offsets of the
// text's strings, the 15 passes over the image, and the completion of a
// table of 1-byte entries with its table of high bytes.
#pragma once

#include "script/pointer_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Bytes after the start of the text within which every string that the
// search compares must begin.
inline constexpr std::int32_t kTextWindow = 16384;

// The offsets of the strings that follow the text start T1: offset k is
// where string k begins, counted from T1. Computed on demand.
class StringOffsets {
  public:
    StringOffsets(TextImageAccess& access, std::int32_t textStart)
        : access_(access), textStart_(textStart), offsets_{0} {}

    // Makes offsets 0..n-1 available. False (and the search gives up) when
    // one of them lies more than kTextWindow bytes after T1.
    [[nodiscard]] bool extendTo(std::size_t n);
    [[nodiscard]] std::span<const std::int32_t> values() const { return offsets_; }

  private:
    TextImageAccess& access_;
    std::int32_t textStart_;
    std::vector<std::int32_t> offsets_;
};

// A position and a string index that one pass accepted.
struct PassMatch {
    std::int32_t position = 0; // image offset of the candidate's first entry
    std::int32_t j = 0;        // string of the text that entry 0 leads to
    bool operator==(const PassMatch&) const = default;
};

// One pass: the first position p of `image` (ascending), and for it the
// first j in 0..freq-1, at which 16 entries of `size` bytes rise exactly as
// the strings offsets[j], offsets[j + freq], ..., offsets[j + 15 * freq]
// (with 1-byte entries only the low 8 bits are compared after the first
// difference). `offsets` must hold at least 16 * freq values. Bytes past
// the end of the image read as 0.
[[nodiscard]] std::optional<PassMatch> SearchPointerPass(std::span<const std::uint8_t> image,
                                                         int size, int freq,
                                                         std::span<const std::int32_t> offsets);

// The raw value of the `size`-byte entry at `position`, 0 beyond the image.
[[nodiscard]] std::uint32_t EntryValueAt(std::span<const std::uint8_t> image, std::int64_t position,
                                         int size);

// The next match of a 16-byte pattern in the image for every call with the
// same pattern, in ascending order; nullopt when there are no more.
using PatternLocator =
    std::function<std::optional<std::int32_t>(std::span<const std::uint8_t> pattern)>;

// The table of high bytes for a found table of low bytes: the first match
// of `pattern`, replaced by every later match at or below `reference`, and
// by the first match above it only when that one is strictly nearer.
// 0 when the pattern does not occur.
[[nodiscard]] std::int32_t FindHighByteTable(const PatternLocator& locate,
                                             std::span<const std::uint8_t> pattern,
                                             std::int32_t reference);

// A table as the passes found it, before the walk to its ends.
struct FoundTable {
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t size = 0;
    std::int32_t freq = 0;
    std::int32_t first = 0; // the offset that turns raw values into addresses
};

// Searches the image for a table whose entries lead to the strings after
// the one at `textAddress`. Calls `beforePass` before each of the 15
// passes. Writes the size=, freq=, low=, high= and first= detail lines.
[[nodiscard]] std::optional<FoundTable> SearchPointerTable(TextImageAccess& access,
                                                           std::int32_t textAddress,
                                                           const PatternLocator& locate,
                                                           const std::function<void()>& beforePass);

// Library-level search (see SearchPointerTable): on entry `first` holds
// the text address; on success all seven values describe the table and
// `first` is the address of its first string.
int Kelvarin_FindPointerTable(int font, std::int32_t& count, std::int32_t& low, std::int32_t& high,
                              std::int32_t& bank, std::int32_t& size, std::int32_t& freq,
                              std::int32_t& first);
