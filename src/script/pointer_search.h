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
// the end of the image read as 0. Positions below `from` are not tried.
[[nodiscard]] std::optional<PassMatch> SearchPointerPass(std::span<const std::uint8_t> image,
                                                         int size, int freq,
                                                         std::span<const std::int32_t> offsets,
                                                         std::int64_t from = 0);

// The raw value of the `size`-byte entry at `position`, 0 beyond the image.
[[nodiscard]] std::uint32_t EntryValueAt(std::span<const std::uint8_t> image, std::int64_t position,
                                         int size);

// The next candidate of a search in ascending order for every call;
// nullopt when there are no more.
using CandidateSource = std::function<std::optional<std::int32_t>()>;

// The table of high bytes for a found table of low bytes: the first
// candidate, replaced by every later one at or below `reference`, and by
// the first one above it only when that one is strictly nearer. 0 when
// there is no candidate.
[[nodiscard]] std::int32_t FindHighByteTable(const CandidateSource& next, std::int32_t reference);

// The positions q of `image`, ascending, whose `rises.size()` bytes rise
// from the first exactly by `rises` (image[q + t] - image[q] == rises[t]
// as integers): where a table of high bytes can stand when the pointer
// values it completes must rise by known amounts.
class HighByteCandidates {
  public:
    HighByteCandidates(std::span<const std::uint8_t> image, std::vector<int> rises)
        : image_(image), rises_(std::move(rises)) {}
    [[nodiscard]] std::optional<std::int32_t> next();

  private:
    std::span<const std::uint8_t> image_;
    std::vector<int> rises_;
    std::size_t at_ = 0;
};

// A table as the passes found it, before the walk to its ends.
struct FoundTable {
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t size = 0;
    std::int32_t freq = 0;
    std::int32_t first = 0; // the offset that turns raw values into addresses
    PointerOrder order = PointerOrder::Little;
    std::int32_t stride = 0; // 0: entries side by side
};

// The shape of the entries one of the further passes compares.
struct EntryShape {
    int size = 2;
    PointerOrder order = PointerOrder::Little;
    int stride = 2;
};

// The first position from `from` on, and for it the first j, at which
// `entries` entries of `shape` rise exactly as the strings offsets[j],
// offsets[j + freq], ... do. `offsets` must hold entries * freq values.
[[nodiscard]] std::optional<PassMatch>
ScanShapedPass(std::span<const std::uint8_t> image, const EntryShape& shape, int freq, int entries,
               std::span<const std::int32_t> offsets, std::int64_t from = 0);

// What the search tries besides its 15 passes.
enum class SearchReach {
    Passes,      // the 15 passes alone
    FurtherForms // then big-endian, 4-byte and strided tables, and tables of 8 entries
};

// Searches the image for a table whose entries lead to the strings after
// the one at `textAddress`. Calls `beforePass` before each of the 15
// passes. When the matched entry can as well lead to the given string
// itself (strings of one length), it is taken to, so that the given
// string is string 0 whenever an entry points at it. A frequency whose
// strings do not all begin in the text window is skipped. A table of
// 1-byte entries is completed with the table of high bytes whose values,
// with the low bytes, rise exactly as the strings' addresses, or kept as a
// table of 1-byte entries when those alone rise exactly; otherwise the
// candidate is dropped and the pass goes on. Writes the size=, freq=,
// low=, high= and first= detail lines.
// With strings of one length every entry of a table rises as the text
// does: the entry taken for the given string is the one whose value names
// its address (as an offset, in its bank, or through the layout).
// With SearchReach::FurtherForms, when the 15 passes find nothing, further
// passes (which write no dots) try tables of 4-byte, big-endian and
// strided entries over 16 strings, then every such shape over 8 strings,
// so that short tables are found too.
[[nodiscard]] std::optional<FoundTable> SearchPointerTable(TextImageAccess& access,
                                                           std::int32_t textAddress,
                                                           const std::function<void()>& beforePass,
                                                           SearchReach reach = SearchReach::Passes);

// Library-level search (see SearchPointerTable): on entry `first` holds
// the text address; on success all seven values describe the table and
// `first` is the address of its first string.
int Kelvarin_FindPointerTable(int font, std::int32_t& count, std::int32_t& low, std::int32_t& high,
                              std::int32_t& bank, std::int32_t& size, std::int32_t& freq,
                              std::int32_t& first);

// The search of d#: as Kelvarin_FindPointerTable (the same log lines),
// with the further passes, so that `table` may take a byte order and a
// stride. On success `first` is the address of the table's first string
// and `table.first` 0. Strings are measured in `form` (pointers inside
// the text stepped over).
int FindPointerTableWithForms(int font, std::int32_t& count, PointerTable& table,
                              std::int32_t& first, const StringForm& form = {});
