#include "rom/rom_mapping.h"

#include <array>
#include <cstdio>

namespace {

// Offsets within an internal header.
constexpr std::size_t kTitle = 0x00;
constexpr std::size_t kTitleLength = 21;
constexpr std::size_t kMapMode = 0x15;
constexpr std::size_t kCartridgeType = 0x16;
constexpr std::size_t kRomSize = 0x17;
constexpr std::size_t kRamSize = 0x18;
constexpr std::size_t kRegion = 0x19;
constexpr std::size_t kComplement = 0x1C;
constexpr std::size_t kChecksum = 0x1E;
constexpr std::size_t kResetVector = 0x3C;

// Map mode bit 4: FastROM.
constexpr std::uint8_t kFastRom = 0x10;

constexpr std::array<HeaderPlace, 3> kPlaces = {{
    {MappingLayout::LoRom, 0x007FC0},
    {MappingLayout::HiRom, 0x00FFC0},
    {MappingLayout::ExHiRom, 0x40FFC0},
}};

bool ModeFits(MappingLayout layout, std::uint8_t mode) {
    const std::uint8_t kind = mode & std::uint8_t(~kFastRom);
    switch (layout) {
    case MappingLayout::LoRom:
        // Plain LoROM, and the LoROM boards with a coprocessor mapper.
        return kind == 0x20 || kind == 0x22 || kind == 0x23;
    case MappingLayout::HiRom:
        return kind == 0x21;
    case MappingLayout::ExHiRom:
        return kind == 0x25;
    case MappingLayout::Linear:
        break;
    }
    return false;
}

std::uint32_t Word(std::span<const std::uint8_t, kHeaderBytes> header, std::size_t at) {
    return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8;
}

bool IsBankOfWorkRam(std::uint32_t bank) {
    return bank == 0x7E || bank == 0x7F;
}

} // namespace

std::span<const HeaderPlace> HeaderPlaces() {
    return kPlaces;
}

const char* MappingLayoutName(MappingLayout layout) {
    switch (layout) {
    case MappingLayout::LoRom:
        return "LoROM";
    case MappingLayout::HiRom:
        return "HiROM";
    case MappingLayout::ExHiRom:
        return "ExHiROM";
    case MappingLayout::Linear:
        break;
    }
    return "linear";
}

int ScoreHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header) {
    if (Word(header, kChecksum) + Word(header, kComplement) != 0xFFFF ||
        !ModeFits(layout, header[kMapMode])) {
        return 0;
    }
    // A valid pair and a fitting map mode; then what emulators weigh: a
    // reset vector into ROM, plausible sizes, type and region, a title of
    // printable characters.
    int score = 4 + 2;
    if (Word(header, kResetVector) >= 0x8000) {
        score += 2;
    }
    if ((header[kCartridgeType] & 0x0F) <= 0x06) {
        ++score;
    }
    if (header[kRomSize] >= 0x07 && header[kRomSize] <= 0x0D) {
        ++score;
    }
    if (header[kRamSize] <= 0x08) {
        ++score;
    }
    if (header[kRegion] <= 0x14) {
        ++score;
    }
    bool printable = true;
    for (std::size_t i = kTitle; i < kTitle + kTitleLength; ++i) {
        printable = printable && header[i] >= 0x20 && header[i] <= 0x7E;
    }
    if (printable) {
        ++score;
    }
    return score;
}

std::optional<RomMapping> FindHeaderMapping(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::span<std::uint8_t, kHeaderBytes>)>& read) {
    std::optional<RomMapping> best;
    for (const HeaderPlace& place : kPlaces) {
        if (place.offset + kHeaderBytes > size) {
            continue;
        }
        std::array<std::uint8_t, kHeaderBytes> header{};
        if (!read(place.offset, header)) {
            continue;
        }
        const int score = ScoreHeader(place.layout, header);
        if (score == 0 || (best && score <= best->score)) {
            continue;
        }
        RomMapping mapping;
        mapping.layout = place.layout;
        mapping.fast = (header[kMapMode] & kFastRom) != 0;
        mapping.headerOffset = place.offset;
        mapping.score = score;
        best = mapping;
    }
    return best;
}

std::int64_t RomMapping::toOffset(std::uint32_t address) const {
    const std::uint32_t bank = (address >> 16) & 0xFF;
    const std::uint32_t within = address & 0xFFFF;
    const bool upperHalf = within >= 0x8000;
    switch (layout) {
    case MappingLayout::Linear:
        return std::int64_t(std::int32_t(address)) - (base < 0 ? 0 : base);
    case MappingLayout::LoRom: {
        // 32 KiB per bank from 8000h; banks 00-7D and their 80-FF mirrors.
        // Banks 40-7D (C0-FF) show the same bytes in their lower half.
        const std::uint32_t b = bank & 0x7F;
        if (IsBankOfWorkRam(bank) || (!upperHalf && b < 0x40)) {
            return kNotInImage;
        }
        return std::int64_t(b) * 0x8000 + (within & 0x7FFF);
    }
    case MappingLayout::HiRom: {
        // 64 KiB per bank in 40-7D and C0-FF; the upper halves of 00-3F
        // and 80-BF mirror them.
        if (IsBankOfWorkRam(bank) || ((bank & 0x40) == 0 && !upperHalf)) {
            return kNotInImage;
        }
        return std::int64_t(bank & 0x3F) << 16 | within;
    }
    case MappingLayout::ExHiRom: {
        // The first 4 MiB in C0-FF (mirrored in the upper halves of
        // 80-BF), the rest in 40-7D (mirrored in 00-3D).
        if (IsBankOfWorkRam(bank) || ((bank & 0x40) == 0 && !upperHalf)) {
            return kNotInImage;
        }
        const std::int64_t inBank = std::int64_t(bank & 0x3F) << 16 | within;
        return (bank & 0x80) != 0 ? inBank : 0x400000 + inBank;
    }
    }
    return kNotInImage;
}

std::int32_t RomMapping::toAddress(std::int64_t offset) const {
    switch (layout) {
    case MappingLayout::Linear:
        return std::int32_t(std::uint32_t(offset) + std::uint32_t(base < 0 ? 0 : base));
    case MappingLayout::LoRom: {
        const std::uint32_t bank = std::uint32_t(offset >> 15) & 0x7F;
        const std::uint32_t address = bank << 16 | 0x8000 | std::uint32_t(offset & 0x7FFF);
        // FastROM code runs in the mirror; banks 7E and 7F are work RAM
        // below it.
        return std::int32_t(fast || bank >= 0x7E ? address | 0x800000 : address);
    }
    case MappingLayout::HiRom:
        return std::int32_t(0xC00000 | (std::uint32_t(offset) & 0x3FFFFF));
    case MappingLayout::ExHiRom:
        if (offset < 0x400000) {
            return std::int32_t(0xC00000 | std::uint32_t(offset));
        }
        // Banks 7E and 7F are work RAM: the last 128 KiB of an 8 MiB image
        // are seen in the upper halves of banks 3E and 3F.
        if (offset - 0x400000 >= 0x3E0000) {
            return std::int32_t(std::uint32_t(offset - 0x400000) & 0x3FFFFF);
        }
        return std::int32_t(0x400000 | (std::uint32_t(offset - 0x400000) & 0x3FFFFF));
    }
    return std::int32_t(offset);
}

std::string DescribeMapping(const RomMapping& mapping) {
    char text[64];
    if (mapping.layout == MappingLayout::Linear) {
        std::snprintf(text, sizeof text, "linear base %06Xh", unsigned(mapping.base) & 0xFFFFFFu);
    } else {
        std::snprintf(text, sizeof text, "%s%s, header at %06Xh, score %d",
                      MappingLayoutName(mapping.layout), mapping.fast ? " FastROM" : "",
                      unsigned(mapping.headerOffset), mapping.score);
    }
    return text;
}
