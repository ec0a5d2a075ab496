#include "rom/rom_access.h"

#include "common/little_endian.h"
#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <cstring>

namespace {

// The mapping of the current image, detected when not yet known; nullptr
// when no image is loaded or detection fails (last error set).
const RomMapping* KnownMapping() {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
        return nullptr;
    }
    if (!slot->mapping.known() && !DetectMappingBase()) {
        return nullptr;
    }
    return &slot->mapping;
}

// Makes sure `page` of `slot` is cached and returns its bytes; nullptr
// (last error set) when it cannot be read.
const std::uint8_t* PageBytes(RomSlot& slot, std::int64_t page) {
    if (!slot.cachedPage(page) && !LoadPage(std::int32_t(page))) {
        return nullptr;
    }
    return slot.pages[std::size_t(page)].data();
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
        if (cached && within + std::int64_t(out.size()) <= kRomPageSize) {
            std::copy_n(cached->begin() + within, out.size(), out.begin());
            return true;
        }
        if (!file_.isOpen() &&
            !file_.open(slot_.file_name, platform::RandomAccessFile::Mode::Read)) {
            return false;
        }
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        (void)file_.readAt(slot_.header_size + offset, out.data(), out.size());
        return true;
    }

  private:
    RomSlot& slot_;
    platform::RandomAccessFile file_;
};

// Looks for the internal header once per image; true when one was found
// and is now the image's mapping.
bool SearchHeader(RomSlot& slot, ImageReader& reader) {
    if (slot.headerSearched) {
        return slot.mapping.layout != MappingLayout::Linear;
    }
    bool unreadable = false;
    const std::optional<RomMapping> found = FindHeaderMapping(
        slot.size, [&](std::int64_t offset, std::span<std::uint8_t, kHeaderBytes> out) {
            unreadable = unreadable || !reader.read(offset, out);
            return !unreadable;
        });
    // An image that could not be read is looked at again next time.
    slot.headerSearched = !unreadable;
    if (!found) {
        return false;
    }
    slot.mapping = *found;
    return true;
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
    if (base < 0) {
        slot->mapping = RomMapping{};
        slot->headerSearched = false;
        return;
    }
    // The cartridge's own header names its layout: a base set by hand
    // does not replace it.
    if (slot->system_type == SystemType::Snes) {
        ImageReader reader(*slot);
        if (SearchHeader(*slot, reader)) {
            return;
        }
    }
    slot->mapping.layout = MappingLayout::Linear;
    slot->mapping.base = base;
}

std::int32_t LayoutAddress(std::int32_t address) {
    RomSlot* slot = TheRomImage().current();
    if (!slot || slot->system_type != SystemType::Snes) {
        return address;
    }
    const RomMapping* mapping = KnownMapping();
    if (!mapping || mapping->layout == MappingLayout::Linear) {
        return address;
    }
    const std::int64_t offset =
        address <= slot->size ? address : mapping->toOffset(std::uint32_t(address));
    if (offset < 0 || offset >= slot->size) {
        return address;
    }
    return mapping->toAddress(offset);
}

const RomMapping* CurrentRomMapping() {
    RomSlot* slot = TheRomImage().current();
    return slot ? &slot->mapping : nullptr;
}

void CountLongCalls(std::span<const std::uint8_t> bytes, BankClassCounts& counts) {
    if (bytes.size() < 4) {
        return;
    }
    for (std::size_t i = bytes.size() - 4 + 1; i-- > 0;) {
        if (bytes[i] == 0x22) {
            ++counts[bytes[i + 3] >> 6];
        }
    }
}

std::int32_t MappingBaseFromCounts(const BankClassCounts& counts) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < counts.size(); ++c) {
        if (counts[c] > counts[best]) {
            best = c;
        }
    }
    return std::int32_t(best << 22);
}

int DetectMappingBase() {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    if (slot->system_type != SystemType::Snes) {
        slot->mapping = RomMapping{};
        slot->mapping.base = 0;
        return 1;
    }
    ImageReader reader(*slot);
    if (SearchHeader(*slot, reader)) {
        LogDetail("mapping", DescribeMapping(slot->mapping));
        return 1;
    }
    BankClassCounts counts{};
    std::vector<std::uint8_t> scratch;
    for (std::int32_t page = 0; page < slot->pageCount(); ++page) {
        std::int64_t start = std::int64_t(page) * kRomPageSize;
        std::size_t n = std::size_t(std::min<std::int64_t>(slot->size - start, kRomPageSize));
        const std::vector<std::uint8_t>* cached = slot->cachedPage(page);
        if (cached) {
            CountLongCalls(std::span(cached->data(), n), counts);
            continue;
        }
        scratch.assign(n, 0);
        if (!reader.read(start, scratch)) {
            return Kelvarin_SetLastError(KVERR_FILE_NOREAD, slot->file_name);
        }
        CountLongCalls(scratch, counts);
    }
    slot->mapping.layout = MappingLayout::Linear;
    slot->mapping.base = MappingBaseFromCounts(counts);
    LogDetail("mapping", DescribeMapping(slot->mapping));
    return 1;
}

std::optional<std::int64_t> TranslateAddress(std::int32_t address) {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
        return std::nullopt;
    }
    if (address <= slot->size) {
        return address;
    }
    const RomMapping* mapping = KnownMapping();
    if (!mapping) {
        return std::nullopt;
    }
    return mapping->toOffset(std::uint32_t(address));
}

std::optional<std::int64_t> TranslateCpuAddress(std::int32_t address) {
    const RomMapping* mapping = KnownMapping();
    if (!mapping) {
        return std::nullopt;
    }
    return mapping->toOffset(std::uint32_t(address));
}

std::int32_t Kelvarin_AddressToOffset(std::int32_t address) {
    const RomMapping* mapping = KnownMapping();
    return mapping ? std::int32_t(mapping->toOffset(std::uint32_t(address))) : address;
}

std::int32_t Kelvarin_OffsetToAddress(std::int32_t offset) {
    const RomMapping* mapping = KnownMapping();
    return mapping ? mapping->toAddress(offset) : offset;
}

int Kelvarin_ReadByte(std::int32_t address) {
    std::optional<std::int64_t> offset = TranslateAddress(address);
    if (!offset) {
        return -1;
    }
    RomSlot& slot = *TheRomImage().current();
    if (*offset < 0 || *offset >= slot.size) {
        return -1;
    }
    const std::uint8_t* page = PageBytes(slot, *offset >> 16);
    if (!page) {
        return -1;
    }
    return page[*offset & 0xFFFF];
}

int Kelvarin_ReadBlock(std::uint8_t* destination, std::int32_t address, std::int32_t length) {
    std::optional<std::int64_t> start = TranslateAddress(address);
    if (!start) {
        return 0;
    }
    if (length <= 0) {
        return 1;
    }
    RomSlot& slot = *TheRomImage().current();
    std::int64_t end = *start + length;
    // Bytes outside the image read as 00.
    std::int64_t inside = std::max<std::int64_t>(*start, 0);
    std::int64_t insideEnd = std::min<std::int64_t>(end, slot.size);
    if (inside >= insideEnd) {
        std::memset(destination, 0, std::size_t(length));
        return 1;
    }
    std::memset(destination, 0, std::size_t(inside - *start));
    std::memset(destination + (insideEnd - *start), 0, std::size_t(end - insideEnd));
    for (std::int64_t offset = inside; offset < insideEnd;) {
        const std::uint8_t* page = PageBytes(slot, offset >> 16);
        if (!page) {
            return 0;
        }
        std::int64_t within = offset & 0xFFFF;
        std::int64_t count = std::min<std::int64_t>(kRomPageSize - within, insideEnd - offset);
        std::memcpy(destination + (offset - *start), page + within, std::size_t(count));
        offset += count;
    }
    return 1;
}

std::int32_t Kelvarin_ReadDword(std::int32_t address) {
    std::uint8_t bytes[4];
    if (!Kelvarin_ReadBlock(bytes, address, 4)) {
        return address;
    }
    return std::int32_t(ReadLittle32(bytes));
}

int Kelvarin_QueuePatch(const std::uint8_t* bytes, std::int32_t address, std::int32_t length) {
    PendingPatch patch;
    if (bytes && length > 0) {
        patch.data.assign(bytes, bytes + length);
    }
    patch.address = address;
    std::optional<std::int64_t> offset = TranslateAddress(address);
    if (!offset) {
        return 0;
    }
    RomSlot& slot = *TheRomImage().current();
    if (*offset >= 0) {
        slot.setTouched(*offset >> 16);
    } else if (*offset + patch.length() > 0) {
        // Starts before the image and reaches into it: its bytes inside
        // begin on page 0.
        slot.setTouched(0);
    }
    slot.pending.push_back(std::move(patch));
    return 1;
}
