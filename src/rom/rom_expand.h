// Growing an image to a larger size its system takes, so that scripts and
// patches have room: Super NES images in 1 Mbit (128 KiB) steps up to the
// limit of their layout, NES images by PRG banks, Game Boy images by the
// sizes the ROM-size byte names. The header bytes that tell the size are
// updated with it.
#pragma once

#include "messages/diagnostic.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"
#include "rom/rom_mapping.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rom {

// What an expansion asks of a file, and what it gives.
struct ExpandRequest {
    SystemType system = SystemType::None;
    std::int32_t header = 0;  // copier header bytes in front of the image
    RomMapping mapping;       // Super NES: the layout its header names
    std::int64_t newSize = 0; // the image's new size; NES: the PRG ROM's
    std::uint8_t fill = 0xFF; // the byte the new room holds
};

struct ExpandResult {
    // Empty when the expansion was made; else what is wrong, in the words
    // of the "not supported" message (KVERR_UNSUPPORTED's [data0]).
    std::string refusal;
    platform::Bytes file;             // the whole new file
    std::int64_t oldSize = 0;         // image (NES: PRG ROM) sizes before and after
    std::int64_t roomAt = 0;          // file offset of the new room
    std::vector<std::string> changed; // the header bytes changed, as the run log shows them
};

// Expands `file` as `request` says. The Super NES layouts take up to
// 4 MiB (LoROM, HiROM) and 8 MiB (ExHiROM); an image without a valid
// internal header is refused. The ROM-size byte (header + 17h) becomes
// the smallest n with 1 KiB << n at least the new size. A copier header
// whose first two bytes count the image's 8 KiB blocks counts the new
// ones. NES: an iNES image's PRG ROM grows to a power of two number of
// 16 KiB banks (at most 128); the new banks go in before the last one, so
// that the bank the mappers fix at the top of the address space stays
// last; header byte 4 counts the banks. Game Boy: 32 KiB << n for n up to
// 8, within what the cartridge type's controller addresses; the ROM-size
// byte (148h) becomes n and the header checksum (14Dh) and the global
// checksum (14Eh) are recomputed.
[[nodiscard]] ExpandResult ExpandImage(const platform::Bytes& file, const ExpandRequest& request);

} // namespace rom

// What an expansion made: the size before (NES: of PRG ROM) and the image
// offset where the new room starts.
struct ExpandSummary {
    std::int64_t oldSize = 0;
    std::int64_t roomOffset = 0;
};

namespace rom {

// Expands the current image to `newSize` bytes (NES: of PRG ROM), the new
// room filled with `fill`, and writes the file whole. The loaded image's
// pages then no longer match the file: the run ends after it. Returns
// what the expansion made, or the failure (the file then as it was):
// KVERR_EXPAND_REFUSED with the size asked for and the reason, or the
// file's failure to be read or written.
Result<ExpandSummary> ExpandLoadedImage(std::int64_t newSize, std::uint8_t fill);

} // namespace rom

// The library-level call: 1 with `summary` (when given) filled, or 0 with
// the failure stored as the last error.
int Kelvarin_ExpandROM(std::int64_t newSize, std::uint8_t fill, ExpandSummary* summary);
