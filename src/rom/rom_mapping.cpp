/*
 * Converts between the addresses a CPU uses and offsets into a ROM image, and works out which
 * layout governs that conversion. FindHeaderMapping scores the possible Super NES headers with
 * JudgeHeader, NesMapping and GameBoyMapping read their own header formats, and ParseMappingName
 * takes a layout by name; each yields a RomMapping. The conversion methods then work purely from
 * that value's fields, so layout, base and the PRG range must be filled in before they are called.
 * Detection itself relies on this, since it sets a candidate's layout first and then uses toOffset
 * to follow the reset vector. Nothing here keeps state between calls.
 */
#include "rom/rom_mapping.h"

#include "common/ascii.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Offsets within an internal header.
constexpr std::size_t kTitle = 0x00;
// The title fills 00h-14h, so it ends right where the map mode byte at 15h begins.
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

// A header is taken at this score or above.
constexpr int kAcceptScore = 8;

// Each offset is where that layout puts CPU address 00:FFC0, so toOffset(0xFFC0) gives 7FC0h,
// FFC0h and 40FFC0h in turn. FindHeaderMapping walks the rows in this order, which therefore
// settles ties.
constexpr std::array<HeaderPlace, 3> kPlaces = {{
    {MappingLayout::LoRom, 0x007FC0},
    {MappingLayout::HiRom, 0x00FFC0},
    {MappingLayout::ExHiRom, 0x40FFC0},
}};

constexpr std::int32_t kNesBank = 0x4000;
constexpr std::int32_t kGameBoyBank = 0x4000;

// Compares the mode with the speed bit cleared, so 20h and 30h both fit LoROM. Layouts without an
// internal header of this kind fit no mode.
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
    default:
        break;
    }
    return false;
}

// Reads a 16-bit value stored low byte first. `at` + 1 must still lie within the header.
std::uint32_t Word(std::span<const std::uint8_t, kHeaderBytes> header, std::size_t at) {
    return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8;
}

bool IsBankOfWorkRam(std::uint32_t bank) {
    return bank == 0x7E || bank == 0x7F;
}

// The first instructions a reset routine begins with: sei, clc, cld, sec,
// rep, sep, xce, phk, phb, phd, stz, lda/ldx/ldy immediate, sta, jmp,
// jml, jsr, jsl, bra, brl.
bool PlausibleFirstOpcode(int opcode) {
    constexpr std::array<std::uint8_t, 20> kFirst = {0x78, 0x18, 0xD8, 0x38, 0xC2, 0xE2, 0xFB,
                                                     0x4B, 0x8B, 0x0B, 0x9C, 0xA9, 0xA2, 0xA0,
                                                     0x8D, 0x4C, 0x5C, 0x20, 0x22, 0x80};
    // An unknown opcode comes in as -1, which equals no byte value and so counts as implausible.
    for (std::uint8_t first : kFirst) {
        if (opcode == first) {
            return true;
        }
    }
    return opcode == 0x82;
}

// Changes the score and its explanation together, so the text accounts for each point given or
// taken, as in "checksum pair +4, map mode +2". A signal worth 0 is still listed, as "+0".
void AddSignal(HeaderVerdict& verdict, const char* name, int points) {
    verdict.score += points;
    if (!verdict.signals.empty()) {
        verdict.signals += ", ";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s %+d", name, points);
    verdict.signals += text;
}

} // namespace

// The span points at a table with static lifetime, so callers may keep it.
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
    case MappingLayout::NesFixed:
        return "NES fixed PRG";
    case MappingLayout::NesBanked:
        return "NES 16 KiB banks";
    case MappingLayout::GameBoy:
        return "Game Boy";
    case MappingLayout::Linear:
        break;
    }
    return "linear";
}

// Adds up weighted signals, at most 16 points with the image size and first opcode known, and 13
// without them. A wrong checksum pair turns +4 into -4, so every other signal must then hold to
// reach exactly 8 (12 - 4). A place whose map mode does not fit returns at once, with score 0 and
// no signals.
HeaderVerdict JudgeHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header,
                          std::int64_t imageSize, int firstOpcode) {
    HeaderVerdict verdict;
    // A map mode that names another layout (or none) rules the place out.
    if (!ModeFits(layout, header[kMapMode])) {
        return verdict;
    }
    // The checksum pair is the strongest signal; a pair that was never
    // filled in (both 0000h or both FFFFh) says nothing, and one that was
    // filled in and does not add up counts against the place.
    const std::uint32_t checksum = Word(header, kChecksum);
    const std::uint32_t complement = Word(header, kComplement);
    if (checksum + complement == 0xFFFF) {
        AddSignal(verdict, "checksum pair", 4);
    } else if (checksum == complement && (checksum == 0 || checksum == 0xFFFF)) {
        AddSignal(verdict, "placeholder checksum", 0);
    } else {
        AddSignal(verdict, "checksum pair wrong", -4);
    }
    AddSignal(verdict, "map mode", 2);
    // The vector is a bank 0 address, and in all three layouts bank 0 shows the image from 8000h
    // up. The first instruction is judged only when the vector passes, since otherwise it leads to
    // no image byte.
    if (Word(header, kResetVector) >= 0x8000) {
        AddSignal(verdict, "reset vector", 2);
        if (PlausibleFirstOpcode(firstOpcode)) {
            AddSignal(verdict, "first instruction", 2);
        }
    }
    if ((header[kCartridgeType] & 0x0F) <= 0x06) {
        AddSignal(verdict, "cartridge type", 1);
    }
    if (header[kRomSize] >= 0x07 && header[kRomSize] <= 0x0D) {
        AddSignal(verdict, "ROM size", 1);
        // The byte names the size rounded up to a power of two.
        const std::int64_t named = std::int64_t(1024) << header[kRomSize];
        // Example: 0Ch names 4 MiB, so a 3 MiB image fits, being above 2 MiB and not above 4 MiB.
        // An unknown size of -1 fails the first comparison and costs just this point.
        if (imageSize > named / 2 && imageSize <= named) {
            AddSignal(verdict, "ROM size fits the image", 1);
        }
    }
    if (header[kRamSize] <= 0x08) {
        AddSignal(verdict, "RAM size", 1);
    }
    if (header[kRegion] <= 0x14) {
        AddSignal(verdict, "region", 1);
    }
    bool printable = true;
    for (std::size_t i = kTitle; i < kTitle + kTitleLength; ++i) {
        printable = printable && header[i] >= 0x20 && header[i] <= 0x7E;
    }
    if (printable) {
        AddSignal(verdict, "title", 1);
    }
    // A rejected place gets 0, which callers test for, but its signals stay in the verdict.
    if (verdict.score < kAcceptScore) {
        verdict.score = 0;
    }
    return verdict;
}

// With neither size nor opcode given, a header needs 8 of 13 points, so a wrong checksum pair (at
// most 5) is always refused here.
int ScoreHeader(MappingLayout layout, std::span<const std::uint8_t, kHeaderBytes> header) {
    return JudgeHeader(layout, header).score;
}

// Judges each place on its own and keeps the best mapping so far. An unreadable header skips that
// place without ending the search.
std::optional<RomMapping> FindHeaderMapping(std::int64_t size, const ImageBytesReader& read) {
    std::optional<RomMapping> best;
    for (const HeaderPlace& place : kPlaces) {
        // The whole header must lie inside the image: LoROM needs at least 8000h bytes, HiROM
        // 10000h and ExHiROM 410000h.
        if (place.offset + kHeaderBytes > size) {
            continue;
        }
        std::array<std::uint8_t, kHeaderBytes> header{};
        if (!read(place.offset, header)) {
            continue;
        }
        RomMapping mapping;
        mapping.layout = place.layout;
        mapping.fast = (header[kMapMode] & kFastRom) != 0;
        mapping.headerOffset = place.offset;
        // The byte the reset vector leads to, in this place's layout.
        int firstOpcode = -1;
        // Needs mapping.layout, set above. A vector of 8000h leads to offset 0 in LoROM, 8000h in
        // HiROM and 408000h in ExHiROM; one below 8000h gives the negative kNotInImage, and the
        // opcode stays unknown.
        const std::int64_t reset = mapping.toOffset(Word(header, kResetVector));
        std::array<std::uint8_t, 1> opcode{};
        if (reset >= 0 && reset < size && read(reset, opcode)) {
            firstOpcode = opcode[0];
        }
        const HeaderVerdict verdict = JudgeHeader(place.layout, header, size, firstOpcode);
        // The comparison is strict about improvement: an equal score does not replace the earlier
        // place.
        if (verdict.score == 0 || (best && verdict.score <= best->score)) {
            continue;
        }
        mapping.score = verdict.score;
        mapping.signals = verdict.signals;
        best = mapping;
    }
    return best;
}

// Takes the PRG size and mapper number from the header and checks them against the image, so a
// mapping returned from here has a non-empty PRG range that lies wholly inside it. The conversions
// divide and mask by that size.
std::optional<RomMapping> NesMapping(std::span<const std::uint8_t> ines, std::int64_t size) {
    if (ines.size() < 16 || ines[0] != 'N' || ines[1] != 'E' || ines[2] != 'S' || ines[3] != 0x1A) {
        return std::nullopt;
    }
    RomMapping mapping;
    // These two bits mark the NES 2.0 form, in which bytes 8 and 9 extend the mapper number and
    // the bank count.
    const bool nes2 = (ines[7] & 0x0C) == 0x08;
    std::int64_t banks = ines[4];
    // The mapper's low four bits sit in the top of byte 6 and the next four in the top of byte 7:
    // 10h and 40h give 41h, mapper 65.
    mapping.mapper = (ines[6] >> 4) | (ines[7] & 0xF0);
    if (nes2) {
        banks |= std::int64_t(ines[9] & 0x0F) << 8;
        mapping.mapper |= (ines[8] & 0x0F) << 8;
    }
    // A trainer of 512 bytes comes before the PRG ROM.
    mapping.prgStart = (ines[6] & 0x04) != 0 ? 512 : 0;
    const std::int64_t prgSize = banks * kNesBank;
    if (prgSize == 0 || mapping.prgStart + prgSize > size) {
        return std::nullopt;
    }
    mapping.prgSize = std::int32_t(prgSize);
    // Up to 32 KiB of PRG ROM is seen whole (16 KiB twice); more is banked
    // in 16 KiB at 8000h with the last bank fixed at C000h.
    mapping.layout = prgSize <= 2 * kNesBank ? MappingLayout::NesFixed : MappingLayout::NesBanked;
    char text[96];
    std::snprintf(text, sizeof text, "iNES mapper %d, %d KiB PRG ROM", mapping.mapper,
                  int(prgSize / 1024));
    mapping.signals = text;
    return mapping;
}

// Accepts an image by its header checksum alone. The size test comes first because the header runs
// to 14Fh.
std::optional<RomMapping> GameBoyMapping(std::span<const std::uint8_t> image) {
    if (image.size() < 0x150) {
        return std::nullopt;
    }
    std::uint8_t sum = 0;
    // The extra 1 taken off for each of the 25 bytes keeps a blank header from passing: all zeros
    // sum to E7h, which does not match a stored 00h.
    for (std::size_t i = 0x134; i <= 0x14C; ++i) {
        sum = std::uint8_t(sum - image[i] - 1);
    }
    if (sum != image[0x14D]) {
        return std::nullopt;
    }
    RomMapping mapping;
    mapping.layout = MappingLayout::GameBoy;
    char text[64];
    std::snprintf(text, sizeof text, "header checksum, cartridge type %02Xh",
                  unsigned(image[0x147]));
    mapping.signals = text;
    return mapping;
}

bool RomMapping::smallAddresses() const {
    return layout == MappingLayout::NesFixed || layout == MappingLayout::NesBanked ||
           layout == MappingLayout::GameBoy;
}

// Picks the image byte behind an address by layout. The result is not checked against the image
// size, so callers must still compare it with the image's bounds.
std::int64_t RomMapping::toOffset(std::uint32_t address, std::int64_t context) const {
    const std::uint32_t bank = (address >> 16) & 0xFF;
    const std::uint32_t within = address & 0xFFFF;
    const bool upperHalf = within >= 0x8000;
    switch (layout) {
    case MappingLayout::Linear:
        // An address below the base gives a negative offset. With base C00000h, C00010h becomes
        // 10h.
        return std::int64_t(std::int32_t(address)) - (base < 0 ? 0 : base);
    case MappingLayout::LoRom: {
        // 32 KiB per bank from 8000h; banks 00-7D and their 80-FF mirrors.
        // Banks 40-7D (C0-FF) show the same bytes in their lower half.
        const std::uint32_t b = bank & 0x7F;
        if (IsBankOfWorkRam(bank) || (!upperHalf && b < 0x40)) {
            return kNotInImage;
        }
        // Masking the bank with 7Fh folds the mirrors together: 01:8123 and 81:8123 both give
        // 8123h. Bank 41h gives the same offset from either half, so 41:0010 and 41:8010 are both
        // 208010h.
        return std::int64_t(b) * 0x8000 + (within & 0x7FFF);
    }
    case MappingLayout::HiRom: {
        // 64 KiB per bank in 40-7D and C0-FF; the upper halves of 00-3F
        // and 80-BF mirror them.
        if (IsBankOfWorkRam(bank) || ((bank & 0x40) == 0 && !upperHalf)) {
            return kNotInImage;
        }
        // Six bank bits remain, so C1:8000, 41:8000 and 01:8000 all give 18000h.
        return std::int64_t(bank & 0x3F) << 16 | within;
    }
    case MappingLayout::ExHiRom: {
        // The first 4 MiB in C0-FF (mirrored in the upper halves of
        // 80-BF), the rest in 40-7D (mirrored in 00-3D).
        if (IsBankOfWorkRam(bank) || ((bank & 0x40) == 0 && !upperHalf)) {
            return kNotInImage;
        }
        const std::int64_t inBank = std::int64_t(bank & 0x3F) << 16 | within;
        // Bit 7 of the bank selects the 4 MiB half: C0:8000 is 8000h, while 00:8000 and 40:8000
        // are 408000h.
        return (bank & 0x80) != 0 ? inBank : 0x400000 + inBank;
    }
    case MappingLayout::NesFixed:
        if (!upperHalf || address > 0xFFFF) {
            return kNotInImage;
        }
        // The mask works because this layout is chosen for 16 or 32 KiB, both powers of two. With
        // 16 KiB, 8123h and C123h both reach PRG byte 123h.
        return prgStart + std::int64_t(within & std::uint32_t(prgSize - 1));
    case MappingLayout::NesBanked: {
        if (!upperHalf || address > 0xFFFF) {
            return kNotInImage;
        }
        const std::int64_t banks = prgSize / kNesBank;
        std::int64_t b = banks - 1;
        if (within < 0xC000) {
            // The switchable window shows the bank of the context.
            const std::int64_t inPrg = context - prgStart;
            // A context in the last bank does not tell what the window shows, as that bank is seen
            // at C000h, so bank 0 is taken; the same goes for a context outside the PRG ROM. With
            // 128 KiB from offset 0, context 14000h means bank 5, and 8010h gives 14010h.
            b = inPrg >= 0 && inPrg < prgSize - kNesBank ? inPrg / kNesBank : 0;
        }
        return prgStart + b * kNesBank + (within & 0x3FFF);
    }
    case MappingLayout::GameBoy: {
        if (address > 0x7FFF) {
            return kNotInImage;
        }
        if (within < 0x4000) {
            return within;
        }
        // Bank 0 has its own fixed window, so a context there, or none, falls back to bank 1.
        // Context 9000h means bank 2, and 4010h gives 8010h.
        const std::int64_t b = context >= kGameBoyBank ? context / kGameBoyBank : 1;
        return b * kGameBoyBank + (within & 0x3FFF);
    }
    }
    return kNotInImage;
}

// Chooses one address where several mirrors may show the byte. For banked NES and Game Boy images
// the bank is lost, so going back needs a context in toOffset, or banked() and fromBanked().
std::int32_t RomMapping::toAddress(std::int64_t offset) const {
    switch (layout) {
    case MappingLayout::Linear:
        return std::int32_t(std::uint32_t(offset) + std::uint32_t(base < 0 ? 0 : base));
    case MappingLayout::LoRom: {
        const std::uint32_t bank = std::uint32_t(offset >> 15) & 0x7F;
        // Offset 8123h becomes 01:8123, or 81:8123 with FastROM. Offset 3F0000h falls in bank 7Eh
        // and so becomes FE:8000 at either speed.
        const std::uint32_t address = bank << 16 | 0x8000 | std::uint32_t(offset & 0x7FFF);
        // FastROM code runs in the mirror; banks 7E and 7F are work RAM
        // below it.
        return std::int32_t(fast || bank >= 0x7E ? address | 0x800000 : address);
    }
    case MappingLayout::HiRom:
        // Banks C0-FF show all 64 KiB of each bank and hold no work RAM, so no offset needs
        // special treatment. Offsets from 4 MiB up wrap around.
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
    case MappingLayout::NesFixed: {
        const std::int64_t inPrg = offset - prgStart;
        if (inPrg < 0 || inPrg >= prgSize) {
            return -1;
        }
        // 16 KiB of PRG ROM is seen at C000h, where its vectors are.
        return std::int32_t(prgSize <= kNesBank ? 0xC000 | inPrg : 0x8000 | inPrg);
    }
    case MappingLayout::NesBanked: {
        const std::int64_t inPrg = offset - prgStart;
        if (inPrg < 0 || inPrg >= prgSize) {
            return -1;
        }
        // The last bank must be reported at C000h to agree with toOffset, which ties that window
        // to it.
        const bool last = inPrg >= prgSize - kNesBank;
        return std::int32_t((last ? 0xC000 : 0x8000) | (inPrg & 0x3FFF));
    }
    case MappingLayout::GameBoy:
        return std::int32_t(offset < kGameBoyBank ? offset : 0x4000 | (offset & 0x3FFF));
    }
    return std::int32_t(offset);
}

// Keeps the bank that toAddress drops for NES and Game Boy images. An offset past the image's end
// is refused for NES alone, through the PRG range; other callers check the size themselves.
std::optional<BankedAddress> RomMapping::banked(std::int64_t offset) const {
    if (offset < 0) {
        return std::nullopt;
    }
    switch (layout) {
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked: {
        const std::int32_t address = toAddress(offset);
        if (address < 0) {
            return std::nullopt;
        }
        // Banks count from the start of the PRG ROM, not of the image. In a 32 KiB image, PRG byte
        // 5000h is bank 1 at D000h.
        return BankedAddress{std::uint32_t((offset - prgStart) / kNesBank), std::uint32_t(address)};
    }
    case MappingLayout::GameBoy:
        return BankedAddress{std::uint32_t(offset / kGameBoyBank),
                             std::uint32_t(toAddress(offset))};
    default: {
        const std::uint32_t address = std::uint32_t(toAddress(offset));
        return BankedAddress{(address >> 16) & 0xFF, address & 0xFFFF};
    }
    }
}

// The reverse of banked(): the bank is given, so no context is needed.
std::int64_t RomMapping::fromBanked(BankedAddress address) const {
    if (address.within > 0xFFFF || address.bank > 0xFF) {
        return kNotInImage;
    }
    switch (layout) {
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked: {
        if (address.within < 0x8000) {
            return kNotInImage;
        }
        // With 32 KiB the address alone decides and the bank is ignored. Otherwise the bank picks
        // the 16 KiB, so a 16 KiB image accepts just bank 0, as bank 1 would start at its end.
        const std::int64_t inPrg =
            layout == MappingLayout::NesFixed && prgSize > kNesBank
                ? std::int64_t(address.within & 0x7FFF)
                : std::int64_t(address.bank) * kNesBank + (address.within & 0x3FFF);
        return inPrg < prgSize ? prgStart + inPrg : kNotInImage;
    }
    case MappingLayout::GameBoy:
        // Each bank is valid in its own window alone: bank 0 below 4000h, the others at
        // 4000h-7FFFh. 02:4010 gives 8010h.
        if (address.bank == 0) {
            return address.within < 0x4000 ? address.within : kNotInImage;
        }
        if (address.within < 0x4000 || address.within > 0x7FFF) {
            return kNotInImage;
        }
        return std::int64_t(address.bank) * kGameBoyBank + (address.within & 0x3FFF);
    default:
        return toOffset(address.bank << 16 | address.within);
    }
}

// Returns an exclusive end. The window size is a divisor, so a NesFixed mapping must have its
// prgSize set.
std::int64_t RomMapping::windowEnd(std::int64_t offset) const {
    std::int64_t window = 0;
    std::int64_t start = 0;
    switch (layout) {
    case MappingLayout::Linear:
        return INT64_MAX;
    case MappingLayout::LoRom:
        window = 0x8000;
        break;
    case MappingLayout::HiRom:
    case MappingLayout::ExHiRom:
        window = 0x10000;
        break;
    case MappingLayout::NesFixed:
        start = prgStart;
        window = prgSize;
        break;
    case MappingLayout::NesBanked:
        start = prgStart;
        window = kNesBank;
        break;
    case MappingLayout::GameBoy:
        window = kGameBoyBank;
        break;
    }
    // Bytes ahead of the PRG ROM, such as a trainer, form a run of their own that stops where it
    // begins.
    if (offset < start) {
        return start;
    }
    // An offset on a boundary belongs to the window it opens: in LoROM both 8000h and 8123h give
    // 10000h.
    return start + ((offset - start) / window + 1) * window;
}

std::string DescribeMapping(const RomMapping& mapping) {
    char text[96];
    switch (mapping.layout) {
    case MappingLayout::Linear:
        std::snprintf(text, sizeof text, "linear base %06Xh", unsigned(mapping.base) & 0xFFFFFFu);
        break;
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked:
        std::snprintf(text, sizeof text, "%s, PRG ROM at %06Xh, %d KiB",
                      MappingLayoutName(mapping.layout), unsigned(mapping.prgStart),
                      int(mapping.prgSize / 1024));
        break;
    case MappingLayout::GameBoy:
        std::snprintf(text, sizeof text, "%s, 16 KiB banks at 4000h",
                      MappingLayoutName(mapping.layout));
        break;
    default:
        // A layout given by name was not found through a header, so there is no offset or score to
        // show.
        if (mapping.forced) {
            std::snprintf(text, sizeof text, "%s%s", MappingLayoutName(mapping.layout),
                          mapping.fast ? " FastROM" : "");
        } else {
            std::snprintf(text, sizeof text, "%s%s, header at %06Xh, score %d",
                          MappingLayoutName(mapping.layout), mapping.fast ? " FastROM" : "",
                          unsigned(mapping.headerOffset), mapping.score);
        }
        break;
    }
    return text;
}

// Fills in the layout, and the base for linear. The NES names leave prgStart and prgSize at 0, as
// a name says nothing about the image.
std::optional<RomMapping> ParseMappingName(std::string_view name) {
    RomMapping mapping;
    mapping.forced = true;
    struct Named {
        const char* name;
        MappingLayout layout;
    };
    constexpr std::array<Named, 6> kNames = {{
        {"lorom", MappingLayout::LoRom},
        {"hirom", MappingLayout::HiRom},
        {"exhirom", MappingLayout::ExHiRom},
        {"nrom", MappingLayout::NesFixed},
        {"nes16k", MappingLayout::NesBanked},
        {"gameboy", MappingLayout::GameBoy},
    }};
    for (const Named& named : kNames) {
        if (EqualsIgnoringCase(name, named.name)) {
            mapping.layout = named.layout;
            return mapping;
        }
    }
    constexpr std::string_view kLinear = "linear";
    if (name.size() < kLinear.size() ||
        !EqualsIgnoringCase(name.substr(0, kLinear.size()), kLinear)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(kLinear.size());
    mapping.layout = MappingLayout::Linear;
    if (rest.empty()) {
        // Zero rather than the default -1, so that known() holds for a plain "linear".
        mapping.base = 0;
        return mapping;
    }
    if (rest[0] != ':' || rest.size() < 2) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (rest[0] == '$') {
        rest.remove_prefix(1);
    }
    int radix = 10;
    if (!rest.empty() && (rest.back() == 'h' || rest.back() == 'H')) {
        rest.remove_suffix(1);
        radix = 16;
    } else if (name.find('$') != std::string_view::npos) {
        // The '$' has already been cut from `rest`, so the full name is searched. "linear:$C00000"
        // and "linear:C00000h" mean the same, while "linear:1000" is decimal.
        radix = 16;
    }
    // Eight digits at most fit in 32 bits in either radix, so the loop below cannot overflow. The
    // empty case catches "linear:$" and "linear:h", which hold no digits.
    if (rest.empty() || rest.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : rest) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * std::uint32_t(radix) + std::uint32_t(digit);
    }
    // The base must fit a 24-bit CPU address.
    if (value > 0xFFFFFF) {
        return std::nullopt;
    }
    mapping.base = std::int32_t(value);
    return mapping;
}
