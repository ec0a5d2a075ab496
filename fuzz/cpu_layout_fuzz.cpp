// The readers of cartridge headers over any image bytes: the Super NES
// header places, the iNES header and the Game Boy cartridge header never
// read outside the bytes given, and every layout they choose maps each
// offset the CPU sees to a bank-apart address that names it again.
// Input: the image bytes (the first 16 also read as an iNES header).
#include "rom/rom_mapping.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void CheckLayout(const RomMapping& mapping, std::int64_t size) {
    for (std::int64_t offset = 0; offset < size; offset += 0x1F3) {
        const std::optional<BankedAddress> banked = mapping.banked(offset);
        if (!banked) {
            continue;
        }
        if (mapping.fromBanked(*banked) != offset) {
            std::abort();
        }
        const std::int64_t end = mapping.windowEnd(offset);
        if (end <= offset) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::int64_t imageSize = std::int64_t(size);
    const std::optional<RomMapping> snes =
        FindHeaderMapping(imageSize, [&](std::int64_t offset, std::span<std::uint8_t> out) {
            if (offset < 0 || offset + std::int64_t(out.size()) > imageSize) {
                return false;
            }
            std::copy_n(bytes.begin() + offset, out.size(), out.begin());
            return true;
        });
    if (snes) {
        if (snes->score <= 0 || snes->signals.empty()) {
            std::abort();
        }
        CheckLayout(*snes, imageSize);
    }
    if (size >= 16) {
        if (const std::optional<RomMapping> nes = NesMapping(bytes.first(16), imageSize - 16)) {
            if (nes->prgStart + nes->prgSize > imageSize - 16) {
                std::abort();
            }
            CheckLayout(*nes, imageSize - 16);
        }
    }
    if (const std::optional<RomMapping> gb = GameBoyMapping(bytes)) {
        CheckLayout(*gb, imageSize);
    }
    // A name given on the command line parses or is refused, never more.
    const std::string_view text(reinterpret_cast<const char*>(data),
                                std::min<std::size_t>(size, 24));
    (void)ParseMappingName(text);
    return 0;
}
