// The checksums that cartridge headers carry, recomputed over an image in
// memory: the Super NES internal checksum and its complement, the Genesis
// header checksum, and the Game Boy header checksum. (The Game Boy global
// checksum is written by every save; see save_plan.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rom {

// Where each checksum lies.
inline constexpr std::size_t kSnesComplementAt = 0x1C; // from the internal header's start
inline constexpr std::size_t kSnesChecksumAt = 0x1E;
inline constexpr std::size_t kGenesisChecksumOffset = 0x18E;
inline constexpr std::size_t kGenesisSummedFrom = 0x200;
inline constexpr std::size_t kGameBoyHeaderChecksumOffset = 0x14D;
inline constexpr std::size_t kGameBoyGlobalChecksumOffset = 0x14E;

// The Super NES checksum of `image`: the 16-bit sum of its bytes, an image
// whose size is no power of two counted as the console mirrors it (the
// part past the largest power of two repeated until it fills the next).
[[nodiscard]] std::uint16_t SnesChecksum(std::span<const std::uint8_t> image);

// Writes the checksum and complement of the internal header at
// `headerOffset` (little-endian), summed with the pair as 0000h and FFFFh
// so that the result does not depend on what was there. The header must
// lie inside the image. Returns the checksum.
std::uint16_t FixSnesChecksum(std::span<std::uint8_t> image, std::size_t headerOffset);

// The Genesis checksum: the 16-bit sum of the big-endian words from 200h
// to the end (an odd last byte as the high byte of a word). Written at
// 18Eh, high byte first; the image must reach past 18Fh.
[[nodiscard]] std::uint16_t GenesisChecksum(std::span<const std::uint8_t> image);
std::uint16_t FixGenesisChecksum(std::span<std::uint8_t> image);

// The Game Boy header checksum over 134h-14Ch, written at 14Dh; the
// image must reach past 14Dh.
[[nodiscard]] std::uint8_t GameBoyHeaderChecksum(std::span<const std::uint8_t> image);
std::uint8_t FixGameBoyHeaderChecksum(std::span<std::uint8_t> image);

} // namespace rom
