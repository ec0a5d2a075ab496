// How CPU addresses of a Super NES image map to image offsets: by the
// layout its internal cartridge header names (LoROM, HiROM, ExHiROM), or,
// for images without a valid header and for every other system, linearly
// (CPU address = image offset + base).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

enum class MappingLayout { Linear, LoRom, HiRom, ExHiRom };

// The image offset a CPU address gets when no byte of the image answers
// there (work RAM, I/O, the lower half of a LoROM bank): far outside any
// image, so that reads and writes there fail as outside the image.
inline constexpr std::int64_t kNotInImage = -(std::int64_t(1) << 30);

struct RomMapping {
    MappingLayout layout = MappingLayout::Linear;
    // Linear: the CPU address of image offset 0; -1 while not computed.
    std::int32_t base = -1;
    // The header's map mode says FastROM: CPU addresses are listed in the
    // 80-FF mirror.
    bool fast = false;
    // Where the header was found (image offset) and its score.
    std::int32_t headerOffset = -1;
    int score = 0;

    [[nodiscard]] bool known() const { return layout != MappingLayout::Linear || base >= 0; }
    // Image offset of CPU address `address` (kNotInImage where the layout
    // puts no image byte). Linear mapping subtracts the base (taken as 0
    // while unknown).
    [[nodiscard]] std::int64_t toOffset(std::uint32_t address) const;
    // CPU address of image offset `offset`.
    [[nodiscard]] std::int32_t toAddress(std::int64_t offset) const;
};

// The name of a layout as the run log shows it.
const char* MappingLayoutName(MappingLayout layout);

// The internal header offsets of the three layouts, in the order tried.
struct HeaderPlace {
    MappingLayout layout;
    std::int32_t offset;
};
std::span<const HeaderPlace> HeaderPlaces();

// Bytes in an internal header, from its title to the end of its vectors.
inline constexpr std::int32_t kHeaderBytes = 0x40;

// The score of the 64 header bytes at a place: 0 when they are not a valid
// header for that layout (the checksum and its complement must add up to
// FFFFh and the map mode must name the layout), else higher the more the
// other fields look like a real header's.
int ScoreHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header);

// Looks for a valid internal header at each place inside an image of
// `size` bytes, reading through `read` (image offset, 64 bytes; false when
// unreadable). The best score wins; ties go to the place tried first.
// nullopt when no place holds a valid header.
std::optional<RomMapping> FindHeaderMapping(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::span<std::uint8_t, kHeaderBytes>)>& read);

// The run log's description of a mapping: "LoROM, header at 007FC0h,
// score 12" or "linear base C00000h".
std::string DescribeMapping(const RomMapping& mapping);
