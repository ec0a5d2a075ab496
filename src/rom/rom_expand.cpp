/*
 * Builds a grown copy of a ROM file in memory and writes it back whole. ExpandLoadedImage reads
 * the file of the loaded slot, ExpandImage picks the system's routine, and that routine returns
 * either a refusal text or the new file with the offset of its new room. The routines make their
 * checks before they build anything and take the input as const, so a refusal leaves the file as
 * it was. Header bytes are patched through SetByte, which collects the lines that the run log
 * shows afterwards.
 */
#include "rom/rom_expand.h"

#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "rom/rom_checksums.h"

#include <algorithm>
#include <bit>

namespace rom {

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kSnesStep = 128 * kKiB; // 1 Mbit
constexpr std::int64_t kSnesRomSizeByte = 0x17;
constexpr std::int64_t kNesPrgBank = 16 * kKiB;
constexpr std::int64_t kNesMostBanks = 128;
constexpr std::int64_t kGameBoyRomSizeByte = 0x148;
constexpr std::int64_t kGameBoyCartridgeType = 0x147;

// A nonempty refusal is the only sign of failure, so `why` must not be empty; the other fields
// then keep their defaults.
ExpandResult Refuse(std::string why) {
    ExpandResult result;
    result.refusal = std::move(why);
    return result;
}

ExpandResult Shrinks(std::int64_t oldSize) {
    return Refuse(FormatText("images only grow: the size now is %lld bytes", (long long)oldSize));
}

std::string Hex(std::int64_t value, int digits) {
    return FormatText("%0*llXh", digits, (unsigned long long)value);
}

// Sets file byte `at` and notes it for the run log.
void SetByte(ExpandResult& result, std::int64_t at, std::uint8_t value, const char* what) {
    // The text is made before the write because it shows the old value. `at` counts from the start
    // of the file, copier header included, and must lie inside result.file.
    result.changed.push_back(FormatText("%s %02Xh -> %02Xh at file offset %s", what,
                                        unsigned(result.file[std::size_t(at)]), unsigned(value),
                                        Hex(at, 6).c_str()));
    result.file[std::size_t(at)] = value;
}

std::int64_t SnesLimit(MappingLayout layout) {
    return layout == MappingLayout::ExHiRom ? 8 * kKiB * kKiB : 4 * kKiB * kKiB;
}

ExpandResult ExpandSnes(const platform::Bytes& file, const ExpandRequest& request) {
    const std::int64_t header = request.header;
    const std::int64_t oldSize = std::int64_t(file.size()) - header;
    // The size limit and the place of the ROM-size byte both come from the mapping, so it is
    // tested before either is used.
    if (request.mapping.layout == MappingLayout::Linear || request.mapping.headerOffset < 0) {
        return Refuse("Super NES images grow only with a valid internal header, which names "
                      "their layout and holds the ROM-size byte");
    }
    const std::int64_t limit = SnesLimit(request.mapping.layout);
    if (request.newSize <= oldSize) {
        return Shrinks(oldSize);
    }
    if (request.newSize % kSnesStep != 0 || request.newSize > limit) {
        return Refuse(FormatText("Super NES images grow in steps of %lld bytes (1 Mbit), up to "
                                 "%lld for %s",
                                 (long long)kSnesStep, (long long)limit,
                                 MappingLayoutName(request.mapping.layout)));
    }
    ExpandResult result;
    result.file = file;
    result.oldSize = oldSize;
    result.roomAt = header + oldSize;
    result.file.resize(std::size_t(header + request.newSize), request.fill);
    int n = 0;
    // A size between two powers rounds up: 1.5 MiB is 1536 KiB, for which 1 KiB << 10 is too small
    // and 1 KiB << 11 is enough, so the byte becomes 0Bh.
    while ((kKiB << n) < request.newSize) {
        ++n;
    }
    SetByte(result, header + request.mapping.headerOffset + kSnesRomSizeByte, std::uint8_t(n),
            "ROM-size byte");
    // A copier header that counts the image's 8 KiB blocks counts the new ones.
    if (header == 512 && oldSize % (8 * kKiB) == 0) {
        const std::int64_t blocks = file[0] | file[1] << 8;
        // The count is changed only if it matches the old size, since the two bytes may hold
        // something else. An image of 512 KiB has 64 blocks (40h 00h); grown to 1 MiB it has 128
        // (80h 00h).
        if (blocks == oldSize / (8 * kKiB)) {
            const std::int64_t now = request.newSize / (8 * kKiB);
            SetByte(result, 0, std::uint8_t(now), "copier header block count (low)");
            SetByte(result, 1, std::uint8_t(now >> 8), "copier header block count (high)");
        }
    }
    return result;
}

ExpandResult ExpandNes(const platform::Bytes& file, const ExpandRequest& request) {
    static constexpr std::uint8_t kMagic[] = {'N', 'E', 'S', 0x1A};
    if (file.size() < 16 || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin())) {
        return Refuse("NES images grow only with an iNES header, which counts their PRG banks");
    }
    // Bits 3 and 2 of byte 7 reading 10b mark NES 2.0, where the low half of byte 9 extends the
    // PRG count in byte 4. With that half zero, byte 4 alone is the count, as in plain iNES.
    const bool nes2 = (file[7] & 0x0C) == 0x08;
    if (nes2 && (file[9] & 0x0F) != 0) {
        return Refuse("NES images whose PRG size needs NES 2.0's extra bits cannot grow here");
    }
    const std::int64_t banks = file[4];
    // PRG ROM follows the 16-byte header and, when bit 2 of byte 6 is set, a 512-byte trainer.
    const std::int64_t prgAt = 16 + ((file[6] & 0x04) ? 512 : 0);
    const std::int64_t oldSize = banks * kNesPrgBank;
    // The file is split one bank before the end of PRG ROM, so at least one bank must exist and
    // the file must hold them all.
    if (banks == 0 || std::int64_t(file.size()) < prgAt + oldSize) {
        return Refuse("NES images grow only when the file holds the PRG banks its header counts");
    }
    if (request.newSize <= oldSize) {
        return Shrinks(oldSize);
    }
    const std::int64_t newBanks = request.newSize / kNesPrgBank;
    if (request.newSize % kNesPrgBank != 0 || !std::has_single_bit(std::uint64_t(newBanks)) ||
        newBanks > kNesMostBanks) {
        return Refuse(FormatText("NES PRG ROM grows to a power of two number of %lld-byte banks, "
                                 "up to %lld banks",
                                 (long long)kNesPrgBank, (long long)kNesMostBanks));
    }
    ExpandResult result;
    result.oldSize = oldSize;
    // The new banks go in before the last one, which stays last.
    result.roomAt = prgAt + oldSize - kNesPrgBank;
    // Growing from 8 banks to 16 without a trainer puts roomAt at 16 + 7 * 16384 = 114704, and
    // eight banks of fill go in there.
    result.file.reserve(file.size() + std::size_t(request.newSize - oldSize));
    result.file.assign(file.begin(), file.begin() + std::ptrdiff_t(result.roomAt));
    result.file.insert(result.file.end(), std::size_t(request.newSize - oldSize), request.fill);
    // This tail is the old last bank and whatever follows PRG ROM, such as CHR ROM; it moves up by
    // the added size.
    result.file.insert(result.file.end(), file.begin() + std::ptrdiff_t(result.roomAt), file.end());
    SetByte(result, 4, std::uint8_t(newBanks), "PRG bank count");
    return result;
}

// The ROM-size byte the cartridge type's controller can address.
int GameBoyLargestSizeByte(std::uint8_t type) {
    if (type == 0x00 || type == 0x08 || type == 0x09) {
        return 0; // no controller: 32 KiB
    }
    if (type >= 0x01 && type <= 0x03) {
        return 6; // MBC1: 2 MiB
    }
    if (type == 0x05 || type == 0x06) {
        return 3; // MBC2: 256 KiB
    }
    if (type >= 0x0F && type <= 0x13) {
        return 6; // MBC3: 2 MiB
    }
    // Types not named above get the largest n: 32 KiB << 8 is 8 MiB.
    return 8;
}

ExpandResult ExpandGameBoy(const platform::Bytes& file, const ExpandRequest& request) {
    const std::int64_t oldSize = std::int64_t(file.size()) - request.header;
    // The header fields used below end at 14Fh, the second byte of the global checksum.
    if (oldSize < 0x150) {
        return Refuse("Game Boy images grow only with a cartridge header");
    }
    if (request.newSize <= oldSize) {
        return Shrinks(oldSize);
    }
    const std::size_t base = std::size_t(request.header);
    const int largest = GameBoyLargestSizeByte(file[base + std::size_t(kGameBoyCartridgeType)]);
    int n = 0;
    // The loop stops at the first size that is large enough or at the controller's limit, and the
    // equality test then refuses sizes in between as well as sizes too large. For MBC2 (limit 3),
    // 128 KiB gives n = 2; 96 KiB stops at 128 KiB and 512 KiB stops at 256 KiB, so both are
    // refused.
    while (n < largest && (32 * kKiB << n) < request.newSize) {
        ++n;
    }
    if ((32 * kKiB << n) != request.newSize) {
        return Refuse(FormatText("Game Boy images of this cartridge type grow to 32768 bytes "
                                 "times a power of two, up to %lld",
                                 (long long)(32 * kKiB << largest)));
    }
    ExpandResult result;
    result.file = file;
    result.oldSize = oldSize;
    result.roomAt = request.header + oldSize;
    result.file.resize(base + std::size_t(request.newSize), request.fill);
    // The order of these writes matters: the size byte at 148h is inside the range of the header
    // checksum, and the header checksum at 14Dh is inside the range of the global one.
    SetByte(result, request.header + kGameBoyRomSizeByte, std::uint8_t(n), "ROM-size byte");
    const std::span<std::uint8_t> image(result.file.data() + base, result.file.size() - base);
    SetByte(result, request.header + std::int64_t(kGameBoyHeaderChecksumOffset),
            GameBoyHeaderChecksum(image), "header checksum");
    // The global checksum, as every save writes it: the sum of all bytes
    // but its own two, high byte first.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        sum += (i == kGameBoyGlobalChecksumOffset || i == kGameBoyGlobalChecksumOffset + 1)
                   ? 0
                   : image[i];
    }
    SetByte(result, request.header + std::int64_t(kGameBoyGlobalChecksumOffset),
            std::uint8_t(sum >> 8), "global checksum (high)");
    SetByte(result, request.header + std::int64_t(kGameBoyGlobalChecksumOffset) + 1,
            std::uint8_t(sum), "global checksum (low)");
    return result;
}

} // namespace

ExpandResult ExpandImage(const platform::Bytes& file, const ExpandRequest& request) {
    switch (request.system) {
    case SystemType::Snes:
        return ExpandSnes(file, request);
    case SystemType::Nes:
        return ExpandNes(file, request);
    case SystemType::GameBoy:
        return ExpandGameBoy(file, request);
    default:
        return Refuse("only Super NES, NES and Game Boy images grow here");
    }
}

} // namespace rom

namespace rom {

Result<ExpandSummary> ExpandLoadedImage(std::int64_t newSize, std::uint8_t fill) {
    LogEntry("Kelvarin_ExpandROM", {int(newSize), int(fill)});
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown");
    }
    const std::string path = slot->file_name;
    if (!platform::IsWritable(path)) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, path);
    }
    // The bytes come from disk and not from the slot's cached pages, so changes held only in
    // memory take no part.
    std::optional<platform::Bytes> file = platform::ReadWholeFile(path);
    if (!file) {
        return Diagnostic::of(KVERR_FILE_NOREAD, path);
    }
    ExpandRequest request;
    request.system = slot->system_type;
    request.header = slot->header_size;
    request.newSize = newSize;
    request.fill = fill;
    if (request.system == SystemType::Snes) {
        // DetectMapping must run before slot->mapping is read, as loading an image leaves the
        // mapping at its default.
        if (Status detected = DetectMapping(); !detected) {
            return detected.diagnostic();
        }
        request.mapping = slot->mapping;
    }
    ExpandResult result = ExpandImage(*file, request);
    if (!result.refusal.empty()) {
        return Diagnostic::of(KVERR_EXPAND_REFUSED, path,
                              {FormatText("%lld", (long long)newSize), result.refusal});
    }
    for (const std::string& change : result.changed) {
        LogDetail("changed", change);
    }
    LogDetail("room",
              FormatText("%lld bytes at file offset %06llXh", (long long)(newSize - result.oldSize),
                         (unsigned long long)result.roomAt));
    if (platform::WriteFile(path, result.file) == platform::WriteOutcome::Failed) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, path);
    }
    ExpandSummary summary;
    summary.oldSize = result.oldSize;
    // roomAt counts from the start of the file; taking off the slot's header size gives the offset
    // in the image. A `.nes` slot has a header size of 16, so a trainer still counts towards the
    // offset.
    summary.roomOffset = result.roomAt - request.header;
    return summary;
}

} // namespace rom

int Kelvarin_ExpandROM(std::int64_t newSize, std::uint8_t fill, ExpandSummary* summary) {
    const Result<ExpandSummary> expanded = rom::ExpandLoadedImage(newSize, fill);
    if (!expanded) {
        return Report(expanded.diagnostic());
    }
    // A null summary means that the caller wants only the return value; on failure *summary is
    // left untouched.
    if (summary) {
        *summary = expanded.value();
    }
    return 1;
}
