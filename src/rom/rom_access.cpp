/*
 * Translates between CPU addresses and offsets in the loaded ROM image, finds the mapping this
 * needs, and reads or queues bytes by either kind of address. The functions in namespace rom
 * return their failure, while the global wrappers hand it to Report and give a plain value
 * instead. The mapping lives in the current RomSlot and is found on first need: the command line
 * or the image's own header through SearchHeader, then, for a Super NES image, a count of long
 * calls. Reads by address go through the page cache; detection reads through ImageReader, which
 * adds nothing to that cache. The functions ending in In work on a mapping passed to them, so they
 * touch no slot.
 */
#include "rom/rom_access.h"

#include "common/little_endian.h"
#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

Diagnostic NoImage() {
    return Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown");
}

// The mapping of the current image for the calls that go on without one:
// nullptr, with the failure stored as the last error, when there is none.
const RomMapping* KnownMapping() {
    // The rom:: qualifier is needed, because the bare name here would make this helper call
    // itself. Calling it can start a detection, so even formatting an address may read the image
    // file.
    const Result<const RomMapping*> known = rom::KnownMapping();
    if (!known) {
        Report(known.diagnostic());
        return nullptr;
    }
    return known.value();
}

// Makes sure `page` of `slot` is cached and returns its bytes, or why it
// cannot be read.
Result<const std::uint8_t*> PageBytes(RomSlot& slot, std::int64_t page) {
    // LoadImagePage gets a page number and no slot, so slot has to be the current image's, as it
    // is for both callers. The returned pointer leads into slot.pages and is good only while that
    // page stays there unchanged.
    if (!slot.cachedPage(page)) {
        if (Status loaded = rom::LoadImagePage(std::int32_t(page)); !loaded) {
            return loaded.diagnostic();
        }
    }
    return static_cast<const std::uint8_t*>(slot.pages[std::size_t(page)].data());
}

// Image bytes from the cache where cached, else from the file (not
// entering them in the cache), through one open file.
class ImageReader {
  public:
    explicit ImageReader(RomSlot& slot) : slot_(slot) {}

    // Fills `out` with the bytes at image offset `offset`, which lie
    // inside the image; false when the file cannot be opened.
    bool read(std::int64_t offset, std::span<std::uint8_t> out) {
        const std::int64_t page = offset >> 16;
        const std::int64_t within = offset & 0xFFFF;
        const std::vector<std::uint8_t>* cached = slot_.cachedPage(page);
        // The cache is used only when the request stays within one page. For example, 32 bytes at
        // offset 1FFF0h have within = FFF0h and would end at 10010h, past the 64 KiB page, so they
        // come from the file even when page 1 is cached.
        if (cached && within + std::int64_t(out.size()) <= kRomPageSize) {
            std::copy_n(cached->begin() + within, out.size(), out.begin());
            return true;
        }
        // Image offsets start after the copier header, file positions before it. With a 512-byte
        // header, image offset 7FC0h is file position 81C0h.
        return readFile(slot_.header_size + offset, out);
    }

    // Fills `out` with the bytes at `fileOffset` of the file itself (the
    // copier header included), 00 past its end; false when the file
    // cannot be opened.
    bool readFile(std::int64_t fileOffset, std::span<std::uint8_t> out) {
        // The file is opened at the first read the cache cannot serve and then stays open for the
        // life of the reader, so a scan over many pages opens it once.
        if (!file_.isOpen() &&
            !file_.open(slot_.file_name, platform::RandomAccessFile::Mode::Read)) {
            return false;
        }
        // The result of readAt is not looked at, so the buffer is cleared first: whatever readAt
        // does not write stays 00 instead of holding the caller's old bytes.
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        (void)file_.readAt(fileOffset, out.data(), out.size());
        return true;
    }

  private:
    RomSlot& slot_;
    platform::RandomAccessFile file_;
};

// The layout given on the command line, completed from the image where
// the layout needs it (the FastROM bit of a LoROM or HiROM map mode byte,
// the PRG ROM of an NES image).
RomMapping CompleteGivenMapping(RomSlot& slot, ImageReader& reader, RomMapping mapping) {
    switch (mapping.layout) {
    case MappingLayout::LoRom:
    case MappingLayout::HiRom:
    case MappingLayout::ExHiRom: {
        // A layout given by hand says nothing about speed, so the map mode byte at header + 15h
        // supplies it. Bit 10h must be set and the top three bits must be 001: 30h gives fast, 20h
        // does not, and neither does a fill byte of FFh, whose top bits are 111. If no matching
        // header fits in the image or can be read, mapping.fast stays as it was given.
        for (const HeaderPlace& place : HeaderPlaces()) {
            std::array<std::uint8_t, 1> mode{};
            if (place.layout == mapping.layout && place.offset + kHeaderBytes <= slot.size &&
                reader.read(place.offset + 0x15, mode)) {
                mapping.fast = (mode[0] & 0x10) != 0 && (mode[0] & 0xE0) == 0x20;
            }
        }
        break;
    }
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked: {
        std::array<std::uint8_t, 16> ines{};
        std::optional<RomMapping> found;
        // The 16-byte iNES header lies in the part of the file before offset 0 of the image, hence
        // readFile and the test of header_size. Without a usable one the PRG ROM is taken to start
        // at 0 and to fill as many whole 16 KiB banks as fit: an image of A000h bytes gives 8000h.
        if (slot.header_size >= 16 && reader.readFile(0, ines)) {
            found = NesMapping(ines, slot.size);
        }
        mapping.prgStart = found ? found->prgStart : 0;
        mapping.prgSize = found ? found->prgSize : slot.size / 0x4000 * 0x4000;
        // The fixed layout has no bank switching, and the CPU sees cartridge PRG ROM at
        // 8000h-FFFFh, so more than 32 KiB could not be addressed.
        if (mapping.layout == MappingLayout::NesFixed) {
            mapping.prgSize = std::min(mapping.prgSize, 0x8000);
        }
        if (mapping.prgSize <= 0) {
            // Less than one bank: nothing the CPU would see.
            mapping.prgSize = 0x4000;
        }
        break;
    }
    default:
        break;
    }
    return mapping;
}

// Finds the layout of the image once per image: the one given on the
// command line, else the one its own header names (a Super NES internal
// header, an NES image's iNES header, a Game Boy cartridge header). True
// when a layout (or a given linear base) is now the image's mapping.
bool SearchHeader(RomSlot& slot, ImageReader& reader) {
    // A second call reads nothing and answers from the stored mapping. The forced flag is tested
    // as well because a linear base from the command line has no layout but still counts as found.
    if (slot.headerSearched) {
        return slot.mapping.hasLayout() || slot.mapping.forced;
    }
    if (const std::optional<RomMapping>& given = GivenMapping()) {
        slot.mapping = CompleteGivenMapping(slot, reader, *given);
        slot.mapping.signals = "given on the command line";
        slot.headerSearched = true;
        return true;
    }
    bool unreadable = false;
    std::optional<RomMapping> found;
    switch (slot.system_type) {
    case SystemType::Snes:
        found = FindHeaderMapping(slot.size, [&](std::int64_t offset, std::span<std::uint8_t> out) {
            // The flag latches: after one failed read, later calls return false without trying the
            // file again. It lets the code below tell an unreadable image from one that simply has
            // no valid header.
            unreadable = unreadable || !reader.read(offset, out);
            return !unreadable;
        });
        break;
    case SystemType::Nes: {
        std::array<std::uint8_t, 16> ines{};
        if (slot.header_size >= 16) {
            unreadable = !reader.readFile(0, ines);
            found = NesMapping(ines, slot.size);
        }
        break;
    }
    case SystemType::GameBoy: {
        std::array<std::uint8_t, 0x150> start{};
        if (slot.size >= std::int32_t(start.size())) {
            unreadable = !reader.read(0, start);
            found = GameBoyMapping(start);
        }
        break;
    }
    default:
        break;
    }
    // An image that could not be read is looked at again next time.
    slot.headerSearched = !unreadable;
    // A mapping found while a read failed is thrown away, since the NES and Game Boy cases pass
    // their buffer on even then and it may still hold only zeros. The slot's mapping is left as it
    // was.
    if (!found || unreadable) {
        return false;
    }
    slot.mapping = *found;
    return true;
}

void LogMapping(const RomMapping& mapping) {
    LogDetail("mapping", DescribeMapping(mapping));
    if (!mapping.signals.empty()) {
        LogDetail("signals", mapping.signals);
    }
}

} // namespace

std::int32_t GetMappingBase() {
    RomSlot* slot = TheRomImage().current();
    if (!slot || slot->mapping.layout != MappingLayout::Linear) {
        return -1;
    }
    return slot->mapping.base;
}

void SetMappingBase(std::int32_t base) {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return;
    }
    // A negative base forgets the mapping. headerSearched has to be cleared with it, or
    // SearchHeader would answer from the emptied mapping and never look at the command line or the
    // header again.
    if (base < 0) {
        slot->mapping = RomMapping{};
        slot->headerSearched = false;
        return;
    }
    // The cartridge's own header names its layout, or the command line
    // gave one: a base set by hand does not replace it.
    ImageReader reader(*slot);
    // The search itself stores any layout it finds in the slot, so returning here leaves that
    // layout in force and drops the base.
    if (SearchHeader(*slot, reader)) {
        return;
    }
    slot->mapping.layout = MappingLayout::Linear;
    slot->mapping.base = base;
}

const RomMapping* CurrentRomMapping() {
    RomSlot* slot = TheRomImage().current();
    return slot ? &slot->mapping : nullptr;
}

void CountLongCalls(std::span<const std::uint8_t> bytes, BankClassCounts& counts) {
    // The length is unsigned, so for an input of one or no bytes the start value of the loop below
    // would wrap to a huge index.
    if (bytes.size() < 4) {
        return;
    }
    // Runs from the last position with three bytes after it down to 0: for 6 bytes, i takes 2, 1,
    // 0. The bytes 22 00 80 C2 count in class 3, as C2h >> 6 is 3. Every 22h counts, whether it is
    // an instruction or data, so the totals are a vote and not a list of calls.
    for (std::size_t i = bytes.size() - 4 + 1; i-- > 0;) {
        if (bytes[i] == 0x22) {
            ++counts[bytes[i + 3] >> 6];
        }
    }
}

std::int32_t MappingBaseFromCounts(const BankClassCounts& counts) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < counts.size(); ++c) {
        // The strict comparison keeps the lower class on a tie. Counts of 5, 0, 9, 9 choose class
        // 2, and 2 << 22 is base 800000h; with no long calls at all the result is 0.
        if (counts[c] > counts[best]) {
            best = c;
        }
    }
    return std::int32_t(best << 22);
}

namespace rom {

Status DetectMapping() {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return NoImage();
    }
    ImageReader reader(*slot);
    if (SearchHeader(*slot, reader)) {
        LogMapping(slot->mapping);
        return {};
    }
    // Only Super NES code is searched for long calls. Any other system without a header layout
    // gets base 0, so its CPU addresses and image offsets are the same numbers.
    if (slot->system_type != SystemType::Snes) {
        slot->mapping = RomMapping{};
        slot->mapping.base = 0;
        return {};
    }
    BankClassCounts counts{};
    std::vector<std::uint8_t> scratch;
    for (std::int32_t page = 0; page < slot->pageCount(); ++page) {
        std::int64_t start = std::int64_t(page) * kRomPageSize;
        // The last page may be short: an image of 18000h bytes has 8000h bytes on page 1. The
        // limit applies to cached pages too, so nothing past the end of the image is counted.
        std::size_t n = std::size_t(std::min<std::int64_t>(slot->size - start, kRomPageSize));
        const std::vector<std::uint8_t>* cached = slot->cachedPage(page);
        if (cached) {
            CountLongCalls(std::span(cached->data(), n), counts);
            continue;
        }
        scratch.assign(n, 0);
        if (!reader.read(start, scratch)) {
            return Diagnostic::of(KVERR_FILE_NOREAD, slot->file_name);
        }
        CountLongCalls(scratch, counts);
    }
    // The mapping is stored only after every page was counted. A read failure above returns first
    // and leaves it unknown, so the next caller tries again.
    slot->mapping.layout = MappingLayout::Linear;
    slot->mapping.base = MappingBaseFromCounts(counts);
    LogDetail("mapping", DescribeMapping(slot->mapping));
    return {};
}

Result<const RomMapping*> KnownMapping() {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return NoImage();
    }
    // The pointer returned below leads to the slot's own mapping, not to a copy: a later
    // SetMappingBase changes what the holder sees.
    if (!slot->mapping.known()) {
        if (Status detected = DetectMapping(); !detected) {
            return detected.diagnostic();
        }
    }
    return static_cast<const RomMapping*>(&slot->mapping);
}

Result<std::int64_t> ArgumentOffset(std::int32_t address) {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return NoImage();
    }
    // The comparison is signed and includes the size itself, so negative values and the position
    // just past the end count as offsets. With an image of 100000h bytes, 00FFFFh is returned as
    // it is, while 808000h goes through the mapping. Values taken as offsets need no mapping, so
    // they start no detection.
    if (address <= slot->size) {
        return std::int64_t(address);
    }
    const Result<const RomMapping*> mapping = KnownMapping();
    if (!mapping) {
        return mapping.diagnostic();
    }
    // NES and Game Boy CPU addresses are never above an image's size: a
    // plain number there is an offset, as on every image without a layout.
    if (mapping.value()->smallAddresses()) {
        return std::int64_t(address);
    }
    return mapping.value()->toOffset(std::uint32_t(address));
}

Result<std::int64_t> BankedOffset(BankedAddress address) {
    const Result<const RomMapping*> mapping = KnownMapping();
    if (!mapping) {
        return mapping.diagnostic();
    }
    return BankedOffsetIn(*mapping.value(), address);
}

std::int64_t BankedOffsetIn(const RomMapping& mapping, BankedAddress address) {
    if (!mapping.hasLayout()) {
        // Without a layout the two parts are joined into one linear address: 05:8800h becomes
        // 058800h, from which the mapping then takes its base.
        return mapping.toOffset(address.bank << 16 | address.within);
    }
    return mapping.fromBanked(address);
}

} // namespace rom

int DetectMappingBase() {
    const Status detected = rom::DetectMapping();
    return detected ? 1 : Report(detected.diagnostic());
}

std::optional<std::int64_t> TranslateAddress(std::int32_t address) {
    const Result<std::int64_t> offset = rom::ArgumentOffset(address);
    if (!offset) {
        Report(offset.diagnostic());
        return std::nullopt;
    }
    return offset.value();
}

std::optional<std::int64_t> BankedAddressOffset(BankedAddress address) {
    const Result<std::int64_t> offset = rom::BankedOffset(address);
    if (!offset) {
        Report(offset.diagnostic());
        return std::nullopt;
    }
    return offset.value();
}

std::string FormatImageAddress(std::int64_t offset) {
    return rom::FormatAddressIn(KnownMapping(), offset);
}

std::string rom::FormatAddressIn(const RomMapping* mapping, std::int64_t offset) {
    char text[32];
    // A byte the CPU does not see has no bank-apart form even under a layout, so it falls through
    // to the six-digit offset, as in 028800h.
    if (mapping && mapping->hasLayout()) {
        if (const std::optional<BankedAddress> cpu = mapping->banked(offset)) {
            std::snprintf(text, sizeof text, "%02X:%04Xh", unsigned(cpu->bank),
                          unsigned(cpu->within));
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%06Xh", unsigned(offset) & 0xFFFFFFFFu);
    return text;
}

std::string FormatOutsideDestination(std::uint32_t value, int bits, std::int64_t context,
                                     std::int64_t target) {
    const RomMapping* mapping = KnownMapping();
    std::int64_t cpu = -1;
    if (mapping && mapping->hasLayout()) {
        // A short pointer carries no bank, so the bank of its context is put above it: 9000h in a
        // table seen in bank 05 prints as 05:9000h. A context the CPU does not see counts as bank
        // 0, the same choice PointerOffsetIn makes.
        if (mapping->smallAddresses() || bits <= 16) {
            // The bank the CPU sees the window or the 16-bit pointer in.
            const std::optional<BankedAddress> where = mapping->banked(context);
            cpu = std::int64_t(where ? where->bank : 0) << 16 | (value & 0xFFFFu);
        } else {
            cpu = value & 0xFFFFFFu;
        }
    } else {
        // Linear images go back from the offset to the CPU address: target 412345h with base
        // 800000h gives C12345h, printed as C1:2345h. A base that is not positive adds nothing.
        cpu = target + (mapping && mapping->base > 0 ? mapping->base : 0);
    }
    char text[32];
    // The bank-apart form has room for 24 bits. A negative or larger result is printed as the
    // image offset instead.
    if (cpu >= 0 && cpu <= 0xFFFFFF) {
        std::snprintf(text, sizeof text, "%02X:%04Xh", unsigned(cpu >> 16), unsigned(cpu & 0xFFFF));
    } else {
        std::snprintf(text, sizeof text, "%06Xh", unsigned(target) & 0xFFFFFFFFu);
    }
    return text;
}

// Asking can run the detection. A failure there is stored as the last error and the answer is
// false, the same as for an image without a layout.
bool CurrentImageHasLayout() {
    const RomMapping* mapping = KnownMapping();
    return mapping && mapping->hasLayout();
}

std::optional<std::int64_t> PointerOffset(std::uint32_t value, int bits, std::int64_t context) {
    return rom::PointerOffsetIn(KnownMapping(), value, bits, context);
}

std::optional<std::int64_t> rom::PointerOffsetIn(const RomMapping* mapping, std::uint32_t value,
                                                 int bits, std::int64_t context) {
    if (!mapping || !mapping->hasLayout()) {
        return std::nullopt;
    }
    // The bits argument plays no part for these systems: the low 16 bits are the CPU address, and
    // context tells toOffset which bank a switchable window shows. nullopt means only that no
    // layout is in force, so callers have to check the range of the offset they get.
    if (mapping->smallAddresses()) {
        return mapping->toOffset(value & 0xFFFFu, context);
    }
    if (bits <= 16) {
        // A 16-bit pointer lies in the bank of its context, as the game's
        // data bank register would have it.
        const std::optional<BankedAddress> where = mapping->banked(context);
        const std::uint32_t bank = where ? where->bank : 0;
        return mapping->toOffset(bank << 16 | (value & 0xFFFFu));
    }
    return mapping->toOffset(value & 0xFFFFFFu);
}

std::optional<std::uint32_t> PointerValue(std::int64_t offset) {
    return rom::PointerValueIn(KnownMapping(), offset);
}

std::optional<std::uint32_t> rom::PointerValueIn(const RomMapping* mapping, std::int64_t offset) {
    if (!mapping || !mapping->hasLayout()) {
        return std::nullopt;
    }
    const std::int32_t address = mapping->toAddress(offset);
    if (address < 0) {
        return std::nullopt;
    }
    if (mapping->smallAddresses()) {
        // The bank byte of an NES or Game Boy pointer is its 16 KiB bank.
        const std::optional<BankedAddress> where = mapping->banked(offset);
        // Address 8123h in bank 3 becomes 038123h: the low 16 bits serve an ordinary pointer
        // table, the byte above them a separate table of bank bytes.
        return std::uint32_t(address) | (where ? where->bank << 16 : 0);
    }
    return std::uint32_t(address);
}

std::vector<ImageRange> HeaderAndVectorRanges() {
    return rom::HeaderAndVectorRangesIn(KnownMapping());
}

std::vector<ImageRange> rom::HeaderAndVectorRangesIn(const RomMapping* mapping) {
    std::vector<ImageRange> ranges;
    if (!mapping || !mapping->hasLayout()) {
        return ranges;
    }
    switch (mapping->layout) {
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked:
        // The three 16-bit NES vectors fill the last six bytes of the PRG ROM: with prgStart 0 and
        // prgSize 8000h the range is 7FFAh up to, but not including, 8000h.
        ranges.push_back({mapping->prgStart + mapping->prgSize - 6,
                          mapping->prgStart + mapping->prgSize, "the vectors"});
        break;
    case MappingLayout::GameBoy:
        ranges.push_back({0, 0x150, "the vectors and the cartridge header"});
        break;
    default:
        for (const HeaderPlace& place : HeaderPlaces()) {
            if (place.layout == mapping->layout) {
                ranges.push_back({place.offset, place.offset + kHeaderBytes,
                                  "the cartridge header and the vectors"});
            }
        }
        break;
    }
    return ranges;
}

std::optional<std::vector<std::int64_t>> VectorOffsets() {
    const RomMapping* mapping = KnownMapping();
    if (!mapping || !mapping->hasLayout()) {
        return std::nullopt;
    }
    // The current slot can be used without a test, because KnownMapping above gives nullptr when
    // no image is loaded.
    const std::int32_t size = TheRomImage().current()->size;
    std::vector<std::int64_t> targets;
    // Adds the target of one vector, or nothing. Since at + 2 must not exceed the size,
    // Kelvarin_ReadBlock takes the position as an image offset and never as a CPU address.
    // Duplicates are dropped and the first is kept, so the order of the calls below is the order
    // of the result, reset first.
    auto take = [&](std::int64_t at) {
        std::uint8_t bytes[2] = {0, 0};
        if (at < 0 || at + 2 > size || !Kelvarin_ReadBlock(bytes, std::int32_t(at), 2)) {
            return;
        }
        const std::uint32_t vector = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
        if (vector == 0 || vector == 0xFFFF) {
            return;
        }
        // Vectors lead into bank 0 (the NES's fixed bank).
        const std::int64_t target = mapping->toOffset(vector);
        if (target >= 0 && target < size &&
            std::find(targets.begin(), targets.end(), target) == targets.end()) {
            targets.push_back(target);
        }
    };
    switch (mapping->layout) {
    case MappingLayout::NesFixed:
    case MappingLayout::NesBanked: {
        const std::int64_t end = mapping->prgStart + mapping->prgSize;
        take(end - 4); // reset
        take(end - 6); // NMI
        take(end - 2); // IRQ
        break;
    }
    case MappingLayout::GameBoy:
        // Game Boy vectors are fixed places that hold code, not a table of addresses, so the
        // result is an empty list and not nullopt.
        break;
    default:
        for (const HeaderPlace& place : HeaderPlaces()) {
            if (place.layout != mapping->layout) {
                continue;
            }
            // The vectors are reached from the start of the header: for one at 7FC0h the reset
            // vector is at 7FFCh, which the CPU sees at FFFCh in bank 0.
            take(place.offset + 0x3C); // reset
            take(place.offset + 0x2A); // native NMI
            take(place.offset + 0x2E); // native IRQ
            take(place.offset + 0x3A); // emulation NMI
            take(place.offset + 0x3E); // emulation IRQ and BRK
        }
        break;
    }
    return targets;
}

std::int64_t WindowEnd(std::int64_t offset) {
    return rom::WindowEndIn(KnownMapping(), offset);
}

std::int64_t rom::WindowEndIn(const RomMapping* mapping, std::int64_t offset) {
    return mapping ? mapping->windowEnd(offset) : INT64_MAX;
}

namespace {

// Image offset of a CPU address of code or a patch. An NES or Game Boy
// CPU address has 16 bits: a larger value can only be an image offset.
std::int64_t CpuAddressOffset(const RomMapping& mapping, std::int32_t address) {
    // The cast makes a negative address a large number, so under these layouts it also comes back
    // unchanged.
    if (mapping.smallAddresses() && std::uint32_t(address) > 0xFFFF) {
        return address;
    }
    return mapping.toOffset(std::uint32_t(address));
}

} // namespace

namespace rom {

Result<std::int64_t> CpuOffset(std::int32_t address) {
    const Result<const RomMapping*> mapping = KnownMapping();
    if (!mapping) {
        return mapping.diagnostic();
    }
    return CpuAddressOffset(*mapping.value(), address);
}

Result<std::optional<std::uint8_t>> ReadImageByte(std::int32_t address) {
    const Result<std::int64_t> offset = ArgumentOffset(address);
    if (!offset) {
        return offset.diagnostic();
    }
    RomSlot& slot = *TheRomImage().current();
    // Catches the address equal to the image size, which ArgumentOffset lets through as an offset,
    // along with any mapped address that leads outside. The empty optional keeps this case apart
    // from a failed read.
    if (offset.value() < 0 || offset.value() >= slot.size) {
        return std::optional<std::uint8_t>();
    }
    const Result<const std::uint8_t*> page = PageBytes(slot, offset.value() >> 16);
    if (!page) {
        return page.diagnostic();
    }
    return std::optional<std::uint8_t>(page.value()[offset.value() & 0xFFFF]);
}

Status ReadImageBytes(std::span<std::uint8_t> destination, std::int32_t address) {
    const Result<std::int64_t> translated = ArgumentOffset(address);
    if (!translated) {
        return translated.diagnostic();
    }
    // Tested after the translation, so even an empty read fails when no image is loaded.
    if (destination.empty()) {
        return {};
    }
    RomSlot& slot = *TheRomImage().current();
    const std::int64_t start = translated.value();
    const std::int64_t end = start + std::int64_t(destination.size());
    // Bytes outside the image read as 00.
    std::fill(destination.begin(), destination.end(), std::uint8_t(0));
    // Clips the request to the image: 10 bytes from offset -4 copy from offset 0 to index 4 on,
    // and the first four stay 00. A request wholly outside leaves the loop with nothing to do.
    const std::int64_t inside = std::max<std::int64_t>(start, 0);
    const std::int64_t insideEnd = std::min<std::int64_t>(end, slot.size);
    for (std::int64_t offset = inside; offset < insideEnd;) {
        const Result<const std::uint8_t*> page = PageBytes(slot, offset >> 16);
        if (!page) {
            return page.diagnostic();
        }
        const std::int64_t within = offset & 0xFFFF;
        // Each pass copies up to the end of a page: 20h bytes at 1FFF0h take 10h from page 1, then
        // 10h from page 2. If a later page fails, the bytes already copied remain in the
        // destination.
        const std::int64_t count =
            std::min<std::int64_t>(kRomPageSize - within, insideEnd - offset);
        std::copy_n(page.value() + within, std::size_t(count),
                    destination.begin() + std::ptrdiff_t(offset - start));
        offset += count;
    }
    return {};
}

Status QueueImageWrite(std::span<const std::uint8_t> bytes, std::int32_t address) {
    PendingPatch patch;
    patch.data.assign(bytes.begin(), bytes.end());
    patch.address = address;
    // The patch keeps the address exactly as it was passed. The offset serves to mark a page as
    // touched, and a failed translation returns before anything is queued.
    const Result<std::int64_t> offset = ArgumentOffset(address);
    if (!offset) {
        return offset.diagnostic();
    }
    RomSlot& slot = *TheRomImage().current();
    if (offset.value() >= 0) {
        // A patch of 4 bytes at -2 ends at 2 and marks page 0; at -4 it ends where the image
        // begins, so no page is marked, though the patch is still queued.
        slot.setTouched(offset.value() >> 16);
    } else if (offset.value() + patch.length() > 0) {
        // Starts before the image and reaches into it: its bytes inside
        // begin on page 0.
        slot.setTouched(0);
    }
    slot.pending.push_back(std::move(patch));
    return {};
}

} // namespace rom

std::optional<std::int64_t> TranslateCpuAddress(std::int32_t address) {
    const Result<std::int64_t> offset = rom::CpuOffset(address);
    if (!offset) {
        Report(offset.diagnostic());
        return std::nullopt;
    }
    return offset.value();
}

std::int32_t Kelvarin_AddressToOffset(std::int32_t address) {
    const RomMapping* mapping = KnownMapping();
    return mapping ? std::int32_t(CpuAddressOffset(*mapping, address)) : address;
}

std::int32_t Kelvarin_OffsetToAddress(std::int32_t offset) {
    const RomMapping* mapping = KnownMapping();
    return mapping ? mapping->toAddress(offset) : offset;
}

int Kelvarin_ReadByte(std::int32_t address) {
    const Result<std::optional<std::uint8_t>> byte = rom::ReadImageByte(address);
    if (!byte) {
        Report(byte.diagnostic());
        return -1;
    }
    return byte.value() ? int(*byte.value()) : -1;
}

int Kelvarin_ReadBlock(std::uint8_t* destination, std::int32_t address, std::int32_t length) {
    // A zero or negative length becomes an empty span: the call writes nothing to destination and
    // succeeds as long as the address can be translated.
    const std::span<std::uint8_t> out(destination, length > 0 ? std::size_t(length) : 0);
    const Status read = rom::ReadImageBytes(out, address);
    return read ? 1 : Report(read.diagnostic());
}

std::int32_t Kelvarin_ReadDword(std::int32_t address) {
    std::uint8_t bytes[4];
    if (!Kelvarin_ReadBlock(bytes, address, 4)) {
        return address;
    }
    return std::int32_t(ReadLittle32(bytes));
}

int Kelvarin_QueuePatch(const std::uint8_t* bytes, std::int32_t address, std::int32_t length) {
    // A null pointer or a length below 1 queues an empty patch and still returns 1, provided the
    // address can be translated.
    const std::span<const std::uint8_t> data =
        bytes && length > 0 ? std::span<const std::uint8_t>(bytes, std::size_t(length))
                            : std::span<const std::uint8_t>();
    const Status queued = rom::QueueImageWrite(data, address);
    return queued ? 1 : Report(queued.diagnostic());
}
