// Access to the loaded image by image offset or CPU address: the
// mapping between the two, reads through the page cache, and the queue of
// pending writes.
//
// The address rule: an argument greater than the image size is a CPU
// address (the mapping base is subtracted); any other value is an image
// offset.
#pragma once

#include "messages/diagnostic.h"
#include "rom/rom_mapping.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rom {

// The operations on the loaded image, with their failure returned. Each
// fails with KVERR_ROM_NOT_LOADED when no image is loaded, and with
// KVERR_FILE_NOREAD (the image's file) when the bytes it needs cannot be
// read; the library-level calls below are these with the failure stored
// as the last error.

// Computes the mapping of the current image (as DetectMappingBase below
// says).
Status DetectMapping();
// The current image's mapping, detected first when it is not yet known.
Result<const RomMapping*> KnownMapping();
// Image offset of `address` under the address rule (TranslateAddress).
Result<std::int64_t> ArgumentOffset(std::int32_t address);
// Image offset of the CPU address `address` by the mapping alone
// (TranslateCpuAddress).
Result<std::int64_t> CpuOffset(std::int32_t address);
// Image offset of a bank-apart address (BankedAddressOffset).
Result<std::int64_t> BankedOffset(BankedAddress address);
// The byte at `address` under the address rule; nullopt when the address
// lies outside the image.
Result<std::optional<std::uint8_t>> ReadImageByte(std::int32_t address);
// Fills `destination` with the bytes from `address` on (under the address
// rule); bytes outside the image read as 00.
Status ReadImageBytes(std::span<std::uint8_t> destination, std::int32_t address);
// Queues a copy of `bytes` to be written at `address` when the image is
// saved (Kelvarin_QueuePatch).
Status QueueImageWrite(std::span<const std::uint8_t> bytes, std::int32_t address);

} // namespace rom

// Image offset of CPU address `address`: address - mapping base, without
// a size test. The base is detected first when it is not yet known; when
// that fails the address is returned unchanged (base taken as 0).
std::int32_t Kelvarin_AddressToOffset(std::int32_t address);
// CPU address of image offset `offset`: offset + mapping base (detected
// as above, 0 when detection fails).
std::int32_t Kelvarin_OffsetToAddress(std::int32_t offset);

// The byte (0..255) at `address`; -1 when no image is loaded
// (KVERR_ROM_NOT_LOADED), a page or the base cannot be read (last error
// set), or the address lies outside the image (last error untouched).
int Kelvarin_ReadByte(std::int32_t address);

// Copies `length` bytes at `address` into `destination`, which must hold
// them. Bytes outside the image read as 00. Returns 1, or 0 with the last
// error set.
int Kelvarin_ReadBlock(std::uint8_t* destination, std::int32_t address, std::int32_t length);

// Four bytes at `address`, little-endian (first byte lowest); `address`
// itself when the read fails.
std::int32_t Kelvarin_ReadDword(std::int32_t address);

// Queues a copy of `length` bytes to be written at `address` when the
// image is saved; the page cache is not changed. Returns 1, or 0 with the
// last error set (no image, or the base cannot be detected).
int Kelvarin_QueuePatch(const std::uint8_t* bytes, std::int32_t address, std::int32_t length);

// Computes the mapping of the current image: linear with base 0 for every
// type but Super NES. A Super NES image maps by the layout its internal
// header names when it has a valid one, else linearly with the base the
// banks of its long calls choose. Returns 1, or 0 with the last error set
// (the mapping stays unknown).
int DetectMappingBase();

// The linear mapping base as it stands: -1 while it has not been computed,
// and when the image maps by its header's layout.
std::int32_t GetMappingBase();
// Sets the linear mapping base (the patch language's jsl with a decimal
// number does); an image whose header names its layout keeps that layout.
// -1 makes the mapping unknown again.
void SetMappingBase(std::int32_t base);

// The current image's mapping as it stands (possibly not yet known), or
// nullptr when no image is loaded.
const RomMapping* CurrentRomMapping();

// Image offset of `address` under the address rule, detecting the base
// when needed; nullopt (last error set) when no image is loaded or the
// detection fails. The result may lie outside the image.
std::optional<std::int64_t> TranslateAddress(std::int32_t address);

// Image offset of the CPU address `address` by the image's mapping alone,
// whatever its value (no address rule: the addresses in code are CPU
// addresses even where they are not above the image size); nullopt (last
// error set) when no image is loaded or the detection fails.
std::optional<std::int64_t> TranslateCpuAddress(std::int32_t address);

// The address language of the loaded image. Where a layout is in force a
// CPU address is written with its bank apart ("05:8800h": the Super NES
// bank byte, or the 16 KiB bank of an NES or Game Boy image, then the
// address the CPU sees); an image offset is written as six hexadecimal
// digits and an h ("028800h"). Both type back into every command.

// Image offset of a bank-apart address (kNotInImage where the layout puts
// no image byte); nullopt (last error set) when no image is loaded. On an
// image without a layout the address is bank << 16 | within, mapped
// linearly.
std::optional<std::int64_t> BankedAddressOffset(BankedAddress address);
// How image offset `offset` is printed: bank-apart where a layout is in
// force and the CPU sees the byte, else as an image offset.
std::string FormatImageAddress(std::int64_t offset);
// How the place a pointer leads to is printed when it lies outside the
// image: the CPU address the pointer names, bank apart (the pointer's
// value read as PointerOffset reads it where a layout is in force, else
// `target`, the image offset the pointer gives, seen through the linear
// base), so that typed back it is refused as naming no byte of the image.
std::string FormatOutsideDestination(std::uint32_t value, int bits, std::int64_t context,
                                     std::int64_t target);
// Whether the loaded image has a layout in force (detected or given).
bool CurrentImageHasLayout();

// Pointers through the layout. PointerOffset: the image offset a pointer
// value of `bits` significant bits leads to, read as the CPU reads it: a
// 16-bit Super NES pointer lies in the bank of `context` (the image offset
// of its table or its text), an NES or Game Boy pointer in a switchable
// window shows the bank of `context`. nullopt when no layout is in force.
std::optional<std::int64_t> PointerOffset(std::uint32_t value, int bits, std::int64_t context);
// The CPU address of image offset `offset` as a pointer holds it (NES and
// Game Boy: the 16-bit address with the 16 KiB bank above it, for split
// tables of bank bytes); nullopt when no layout is in force or the CPU
// sees no such byte.
std::optional<std::uint32_t> PointerValue(std::int64_t offset);
// The image offset where the bytes the CPU sees one after another from
// `offset` end (a LoROM bank, a 16 KiB window); INT64_MAX without layout.
std::int64_t WindowEnd(std::int64_t offset);

// A part of the image by its image offsets, and what it holds.
struct ImageRange {
    std::int64_t start = 0;
    std::int64_t end = 0; // one past its last byte
    std::string what;
};
// The cartridge header and the vectors of the loaded image, where its
// layout says they are (a Super NES internal header with its vectors, the
// NES vectors at the end of the PRG ROM, the Game Boy's vectors and
// cartridge header at 0000h-014Fh); none without a layout.
std::vector<ImageRange> HeaderAndVectorRanges();

namespace rom {

// The layout rules above over a mapping given (nullptr: none is known), as
// an image view applies them to its own mapping; the calls above apply
// them to the loaded image's.
[[nodiscard]] std::string FormatAddressIn(const RomMapping* mapping, std::int64_t offset);
[[nodiscard]] std::optional<std::int64_t>
PointerOffsetIn(const RomMapping* mapping, std::uint32_t value, int bits, std::int64_t context);
[[nodiscard]] std::optional<std::uint32_t> PointerValueIn(const RomMapping* mapping,
                                                          std::int64_t offset);
[[nodiscard]] std::int64_t WindowEndIn(const RomMapping* mapping, std::int64_t offset);
[[nodiscard]] std::vector<ImageRange> HeaderAndVectorRangesIn(const RomMapping* mapping);
// Image offset of a bank-apart address by `mapping` (kNotInImage where the
// layout puts no image byte; linear without a layout).
[[nodiscard]] std::int64_t BankedOffsetIn(const RomMapping& mapping, BankedAddress address);

} // namespace rom

// Where the loaded image's vectors lead: the image offsets of its reset,
// NMI and IRQ routines (a Super NES image: the reset vector, the native
// NMI and IRQ vectors, then the emulation mode's when they differ; an NES
// image: reset, NMI, IRQ). Vectors that lead outside the image, or hold
// 0000h or FFFFh, are left out. nullopt when the image has no layout.
std::optional<std::vector<std::int64_t>> VectorOffsets();

// Counts of long-call bank classes 0x00, 0x40, 0x80 and 0xC0.
using BankClassCounts = std::array<std::uint64_t, 4>;
// Adds every 0x22 byte of `bytes` that has three bytes after it to the
// class of its bank byte (the third byte after it).
void CountLongCalls(std::span<const std::uint8_t> bytes, BankClassCounts& counts);
// The base the counts choose: the class with the largest count, shifted
// to a bank address; ties go to the lower class.
std::int32_t MappingBaseFromCounts(const BankClassCounts& counts);
