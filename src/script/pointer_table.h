// Pointer tables: the description of a game's table of string pointers,
// reading the address of string n through it, and walking a table from
// a position inside it to its first and last entry.
#pragma once

#include "rom/image_view.h"
#include "script/string_form.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The byte order of a pointer's bytes.
enum class PointerOrder : std::uint8_t { Little, Big };
// What a pointer's value counts from: the constant `first` (an offset),
// the pointer's own address, or the table's first entry (both plus
// `first`).
enum class PointerBase : std::uint8_t { Offset, Self, Table };

// One pointer that stands by itself (in code, say): the address of its
// bytes, or of its low, high and bank bytes apart (high 0: whole).
struct PointerPlace {
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t bank = 0;
    bool operator==(const PointerPlace&) const = default;
};

// One table of pointers as the game stores it.
struct PointerTable {
    std::int32_t low = 0;   // first entry, or the table of low bytes of a split table
    std::int32_t high = 0;  // table of bits 8-15 of a split table; 0: not split
    std::int32_t bank = 0;  // table of bits 16-23 of a split table; 0: none
    std::int32_t size = 0;  // bytes per entry of an unsplit table, 1..4
    std::int32_t freq = 0;  // strings per pointer; 0: no table, strings follow from low
    std::int32_t first = 0; // added to every raw entry value to give an address
    // The entries are CPU addresses read through the image's layout (first
    // is then unused): a 16-bit one, or one in a switchable window, in the
    // bank of `context`, an image offset (the text's).
    bool throughLayout = false;
    std::int32_t context = 0;
    PointerOrder order = PointerOrder::Little;
    std::int32_t stride = 0; // bytes from one entry to the next; 0: the entry size
    PointerBase base = PointerBase::Offset;
    // A list of pointers anywhere instead of a table: entry k is place k
    // (each of `size` bytes in `order`, or split), and nothing is walked.
    std::vector<PointerPlace> places{};
};

// Bytes from one entry of `table` to the next (split tables: 1).
[[nodiscard]] std::int32_t EntryStride(const PointerTable& table);
// True when the table takes a form besides the plain one (little-endian
// entries side by side, values offsets), which the library-level
// operations cannot express.
[[nodiscard]] bool HasPointerForms(const PointerTable& table);
// The value of the `size` bytes in `bytes` in the given order.
[[nodiscard]] std::uint32_t ReadPointerBytes(std::span<const std::uint8_t> bytes,
                                             PointerOrder order);
// The address of entry `k` of `table` (of its low byte when split).
[[nodiscard]] std::int32_t EntryPlace(const PointerTable& table, std::int32_t k);

// An address moved by `delta` in 32-bit arithmetic that wraps instead of
// overflowing: tables and texts given near the ends of the range stay
// defined, and such addresses read as lying outside the image.
[[nodiscard]] constexpr std::int32_t AddressPlus(std::int32_t address, std::int64_t delta) {
    return std::int32_t(std::uint32_t(address) + std::uint32_t(std::uint64_t(delta)));
}

// Masks of the entry widths 0..4 bytes.
inline constexpr std::uint32_t kPointerMask[5] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};

// Mask of an entry of `size` bytes; sizes outside 1..4 take the 32-bit mask.
[[nodiscard]] constexpr std::uint32_t PointerWidthMask(std::int32_t size) {
    return (size >= 1 && size <= 4) ? kPointerMask[size] : 0xFFFFFFFFu;
}

// What the pointer routines need from the image and the character table:
// the image through its view (its size and its bytes), and how long a
// string is. The real one reads the loaded ROM and decodes with a font;
// tests give an image in memory and a plain terminal rule.
class TextImageAccess {
  public:
    explicit TextImageAccess(rom::ImageView& image) : image_(image) {}
    virtual ~TextImageAccess() = default;
    TextImageAccess(const TextImageAccess&) = delete;
    TextImageAccess& operator=(const TextImageAccess&) = delete;

    [[nodiscard]] rom::ImageView& image() { return image_; }
    // Fills `out` with the bytes at `address` (an image offset, or a CPU
    // address above the image size). Bytes outside the image, or that
    // cannot be read, read as 0.
    void read(std::int32_t address, std::span<std::uint8_t> out);
    // Size of the image in bytes.
    [[nodiscard]] std::int32_t imageSize() { return std::int32_t(image_.size()); }

    // The number of bytes the string at the start of `bytes` occupies,
    // its terminal code included.
    [[nodiscard]] virtual std::int32_t stringLength(std::span<const std::uint8_t> bytes) = 0;
    // The image offset a pointer value of `bits` bits leads to through
    // the image's layout, in the bank of `context`; nullopt without a
    // layout or where the CPU sees no image byte.
    [[nodiscard]] std::optional<std::int64_t> pointerTarget(std::uint32_t value, int bits,
                                                            std::int64_t context) {
        return image_.pointerTarget(value, bits, context);
    }

  private:
    rom::ImageView& image_;
};

// Bits of a pointer value an entry of `table` holds.
[[nodiscard]] int PointerBits(const PointerTable& table);
// The address entry value `raw` of `table` leads to: raw + first, or the
// image offset through the layout (-1 where there is none).
[[nodiscard]] std::int32_t EntryTarget(TextImageAccess& access, const PointerTable& table,
                                       std::uint32_t raw);
// The same for entry `k`, whose own address counts for self-relative
// values.
[[nodiscard]] std::int32_t EntryTargetAt(TextImageAccess& access, const PointerTable& table,
                                         std::uint32_t raw, std::int32_t k);

// Bytes read for one string when its length is measured.
inline constexpr int kStringReadLength = 1024;

// Length of the string at `address`: `readLength` bytes are read there and
// measured.
[[nodiscard]] std::int32_t MeasureString(TextImageAccess& access, std::int32_t address,
                                         int readLength = kStringReadLength);
// The address after `n` strings that start at `address`.
[[nodiscard]] std::int32_t SkipStrings(TextImageAccess& access, std::int32_t address,
                                       std::int32_t n);

// The raw value of entry `k` of `table`, read from the image.
[[nodiscard]] std::uint32_t RawEntry(TextImageAccess& access, const PointerTable& table,
                                     std::int32_t k);
// The address of string `index` through `table` (with freq 0: the
// index-th string counted from `low`).
[[nodiscard]] std::int32_t StringAddress(TextImageAccess& access, const PointerTable& table,
                                         std::int32_t index);

// Moves table.low (and high, bank) back to the table's first entry and
// returns the number of strings it leads to. The walk stays inside the
// 64 KiB banks of the tables: it never steps below the first entry of a
// bank nor past its last, so it ends after at most one bank's worth of
// entries. Writes the low=, high=, bank= and count= detail lines.
[[nodiscard]] std::int32_t AdjustTable(TextImageAccess& access, PointerTable& table);

// Why a walk over a table ended after the entries it kept.
struct WalkEnd {
    enum class Why { BankEnd, OutOfOrder, Padding, IntoString, Outside };
    Why why = Why::BankEnd;
    std::int32_t entry = 0;  // the first entry not kept
    std::int32_t place = 0;  // its address
    std::int32_t target = 0; // where it leads
    std::uint32_t value = 0; // its value as the table holds it
    std::int64_t gap = 0;    // padding: bytes between the string before and the target
};
// Why the walk kept `kept` entries of `table` (table.first the offset):
// entry `kept` compared with the entry before it. `kept` at least 1.
[[nodiscard]] WalkEnd DescribeWalkEnd(TextImageAccess& access, const PointerTable& table,
                                      std::int32_t kept);

// The loaded image's view, held by the access that reads through it (a
// base, so that it is made before the access that keeps a reference).
struct LoadedImageHolder {
    rom::LoadedImageView loadedImage;
};

// The real access: the loaded ROM image, decoded with `font` of the
// character table.
class RomTextAccess final : private LoadedImageHolder, public TextImageAccess {
  public:
    explicit RomTextAccess(int font, StringForm form = {})
        : TextImageAccess(loadedImage), font_(font), form_(form) {}
    [[nodiscard]] std::int32_t stringLength(std::span<const std::uint8_t> bytes) override;

  private:
    int font_;
    StringForm form_;
};

// Library-level operations. They set no error of their own.
std::int32_t Kelvarin_GetPointer(std::int32_t index, int font, std::int32_t low, std::int32_t high,
                                 std::int32_t bank, std::int32_t size, std::int32_t freq,
                                 std::int32_t first);
int Kelvarin_AdjustPointerTable(int font, std::int32_t& count, std::int32_t& low,
                                std::int32_t& high, std::int32_t& bank, std::int32_t& size,
                                std::int32_t& freq, std::int32_t& first);
