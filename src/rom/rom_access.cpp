#include "rom/rom_access.h"

#include "common/little_endian.h"
#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <cstring>

namespace {

std::int32_t& MappingBase() {
    static std::int32_t base = -1;
    return base;
}

// The base, detected when not yet known; nullopt when detection fails.
std::optional<std::int32_t> KnownMappingBase() {
    if (MappingBase() < 0 && !DetectMappingBase()) {
        return std::nullopt;
    }
    return MappingBase();
}

// Makes sure `page` of `slot` is cached and returns its bytes; nullptr
// (last error set) when it cannot be read.
const std::uint8_t* PageBytes(RomSlot& slot, std::int64_t page) {
    if (!slot.cachedPage(page) && !LoadPage(std::int32_t(page))) {
        return nullptr;
    }
    return slot.pages[std::size_t(page)].data();
}

} // namespace

std::int32_t GetMappingBase() {
    return MappingBase();
}

void SetMappingBase(std::int32_t base) {
    MappingBase() = base < 0 ? -1 : base;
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
        MappingBase() = 0;
        return 1;
    }
    BankClassCounts counts{};
    platform::RandomAccessFile file;
    std::vector<std::uint8_t> scratch;
    for (std::int32_t page = 0; page < slot->pageCount(); ++page) {
        std::int64_t start = std::int64_t(page) * kRomPageSize;
        std::size_t n = std::size_t(std::min<std::int64_t>(slot->size - start, kRomPageSize));
        const std::vector<std::uint8_t>* cached = slot->cachedPage(page);
        if (cached) {
            CountLongCalls(std::span(cached->data(), n), counts);
            continue;
        }
        if (!file.isOpen() && !file.open(slot->file_name, platform::RandomAccessFile::Mode::Read)) {
            return Kelvarin_SetLastError(KVERR_FILE_NOREAD, slot->file_name);
        }
        scratch.assign(n, 0);
        (void)file.readAt(slot->header_size + start, scratch.data(), n);
        CountLongCalls(scratch, counts);
    }
    MappingBase() = MappingBaseFromCounts(counts);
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
    std::optional<std::int32_t> base = KnownMappingBase();
    if (!base) {
        return std::nullopt;
    }
    return std::int64_t(address) - *base;
}

std::int32_t Kelvarin_AddressToOffset(std::int32_t address) {
    std::optional<std::int32_t> base = KnownMappingBase();
    return base ? std::int32_t(std::uint32_t(address) - std::uint32_t(*base)) : address;
}

std::int32_t Kelvarin_OffsetToAddress(std::int32_t offset) {
    std::optional<std::int32_t> base = KnownMappingBase();
    return base ? std::int32_t(std::uint32_t(offset) + std::uint32_t(*base)) : offset;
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
