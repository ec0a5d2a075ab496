// How CPU addresses map to image offsets: for a Super NES image by the
// layout its internal cartridge header names (LoROM, HiROM, ExHiROM), for
// an NES image by the PRG banks and mapper of its iNES header, for a Game
// Boy image by its cartridge header (bank 0 at 0000h, 16 KiB banks at
// 4000h); for images without such a header, and for every other system,
// linearly (CPU address = image offset + base).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class MappingLayout { Linear, LoRom, HiRom, ExHiRom, NesFixed, NesBanked, GameBoy };

// The image offset a CPU address gets when no byte of the image answers
// there (work RAM, I/O, the lower half of a LoROM bank): far outside any
// image, so that reads and writes there fail as outside the image.
inline constexpr std::int64_t kNotInImage = -(std::int64_t(1) << 30);

// A CPU address with its bank apart: the Super NES bank byte and the
// address within it, or the 16 KiB bank of an NES or Game Boy image and
// the address the CPU sees it at.
struct BankedAddress {
    std::uint32_t bank = 0;
    std::uint32_t within = 0;
};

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
    // NES: image offset and size of the PRG ROM (the CPU's part of the
    // image), and the mapper number.
    std::int32_t prgStart = 0;
    std::int32_t prgSize = 0;
    int mapper = 0;
    // Given on the command line rather than found.
    bool forced = false;
    // The signals that decided, as the run log names them.
    std::string signals;

    [[nodiscard]] bool known() const { return layout != MappingLayout::Linear || base >= 0; }
    // Whether a layout (not a linear base) is in force: CPU addresses are
    // then printed with their bank apart, and pointers are CPU addresses.
    [[nodiscard]] bool hasLayout() const { return layout != MappingLayout::Linear; }
    // Whether CPU addresses of this layout are never above the size of an
    // image (NES and Game Boy): there every plain number is an offset.
    [[nodiscard]] bool smallAddresses() const;
    // Image offset of CPU address `address` (kNotInImage where the layout
    // puts no image byte). Linear mapping subtracts the base (taken as 0
    // while unknown). A switchable window (NES 8000h-BFFFh of a banked
    // mapper, Game Boy 4000h-7FFFh) shows the bank of `context`, an image
    // offset, when it holds one; else its first bank.
    [[nodiscard]] std::int64_t toOffset(std::uint32_t address, std::int64_t context = -1) const;
    // CPU address of image offset `offset` (NES and Game Boy: the 16-bit
    // address the CPU sees it at; -1 for NES bytes outside the PRG ROM).
    [[nodiscard]] std::int32_t toAddress(std::int64_t offset) const;
    // The bank-apart form of image offset `offset`; nullopt where the CPU
    // sees no such byte.
    [[nodiscard]] std::optional<BankedAddress> banked(std::int64_t offset) const;
    // Image offset of a bank-apart address (kNotInImage where none).
    [[nodiscard]] std::int64_t fromBanked(BankedAddress address) const;
    // The image offset where the run of bytes that the CPU sees one after
    // another from `offset` ends (the end of its LoROM bank, HiROM bank or
    // 16 KiB window); INT64_MAX when linear.
    [[nodiscard]] std::int64_t windowEnd(std::int64_t offset) const;
};

// The name of a layout as the run log shows it.
const char* MappingLayoutName(MappingLayout layout);

// The internal header offsets of the three Super NES layouts, in the
// order tried.
struct HeaderPlace {
    MappingLayout layout;
    std::int32_t offset;
};
std::span<const HeaderPlace> HeaderPlaces();

// Bytes in an internal header, from its title to the end of its vectors.
inline constexpr std::int32_t kHeaderBytes = 0x40;

// How much the 64 header bytes at a place look like a real header of
// that layout, and which signals said so.
struct HeaderVerdict {
    int score = 0; // 0: not taken as a header
    std::string signals;
};
// `imageSize` (or -1: unknown) is compared with the ROM-size byte;
// `firstOpcode` (or -1: unknown) is the byte the reset vector leads to.
HeaderVerdict JudgeHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header,
                          std::int64_t imageSize = -1, int firstOpcode = -1);
// The score of JudgeHeader without the image: 0 when the bytes are not
// taken as a header for that layout.
int ScoreHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header);

// Looks for an internal header at each place inside an image of `size`
// bytes, reading through `read` (image offset, bytes; false when
// unreadable). The best score wins; ties go to the place tried first.
// nullopt when no place holds a header.
using ImageBytesReader = std::function<bool(std::int64_t, std::span<std::uint8_t>)>;
std::optional<RomMapping> FindHeaderMapping(std::int64_t size, const ImageBytesReader& read);

// The NES layout an iNES header names for an image of `size` bytes (the
// image follows the 16-byte header); nullopt when the 16 bytes are no
// iNES header or name more PRG ROM than the image holds.
std::optional<RomMapping> NesMapping(std::span<const std::uint8_t> ines, std::int64_t size);
// The Game Boy layout when the image's cartridge header (its checksum at
// 14Dh over 134h-14Ch) is valid; nullopt otherwise.
std::optional<RomMapping> GameBoyMapping(std::span<const std::uint8_t> image);

// The run log's description of a mapping: "LoROM, header at 007FC0h,
// score 12" or "linear base C00000h".
std::string DescribeMapping(const RomMapping& mapping);

// A layout given by name on the command line: lorom, hirom, exhirom,
// linear or linear:BASE (BASE a number, hexadecimal with a trailing h),
// nrom, nes16k, gameboy. Compared ignoring case; nullopt for any other
// text.
std::optional<RomMapping> ParseMappingName(std::string_view name);
