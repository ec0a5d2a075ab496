/*
 * Translates between image offsets and CPU addresses, and reads bytes and queues writes, for an
 * image held in memory or for the loaded one. The shared translations ask mapping() for the
 * address layout and give no result when a mapping they need is null; the reset address also goes
 * through size() and read(). In both kinds a read outside the image yields zeros rather than an
 * error, so code that must tell real bytes from padding checks size() first. Queued writes stay
 * apart from the bytes: the memory image lists them and applies them only in saved(), while the
 * loaded image passes them to the image's write queue.
 */
#include "rom/image_view.h"

#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <array>
#include <climits>

namespace rom {

std::optional<std::int64_t> ImageView::cpuToOffset(std::int32_t address) {
    const RomMapping* known = mapping();
    if (!known) {
        return std::nullopt;
    }
    // With small addresses a value above FFFFh can't be a CPU address, so it passes through as an
    // offset: 18000h stays 18000h. The unsigned cast sends negative values the same way.
    if (known->smallAddresses() && std::uint32_t(address) > 0xFFFF) {
        return address;
    }
    return known->toOffset(std::uint32_t(address));
}

std::optional<std::int32_t> ImageView::offsetToCpu(std::int64_t offset) {
    const RomMapping* known = mapping();
    if (!known) {
        return std::nullopt;
    }
    return known->toAddress(offset);
}

std::optional<std::int64_t> ImageView::argumentToOffset(std::int32_t address) {
    // Values up to and including the image size are taken as offsets before the mapping is asked
    // for, so they work even when there is none. In a 80000h-byte image, 8000h is therefore an
    // offset, not a CPU address.
    if (address <= size()) {
        return address;
    }
    const RomMapping* known = mapping();
    if (!known) {
        return std::nullopt;
    }
    if (known->smallAddresses()) {
        return address;
    }
    return known->toOffset(std::uint32_t(address));
}

std::optional<std::int32_t> ImageView::resetAddress() {
    return resetAddressOf(mapping());
}

std::optional<std::int64_t> ImageView::pointerTarget(std::uint32_t value, int bits,
                                                     std::int64_t context) {
    return PointerOffsetIn(mapping(), value, bits, context);
}

std::optional<std::uint32_t> ImageView::pointerValue(std::int64_t offset) {
    return PointerValueIn(mapping(), offset);
}

std::int64_t ImageView::windowEnd(std::int64_t offset) {
    return WindowEndIn(mapping(), offset);
}

std::vector<ImageRange> ImageView::protectedRanges() {
    return HeaderAndVectorRangesIn(mapping());
}

std::optional<std::int64_t> ImageView::bankedOffset(BankedAddress address) {
    const RomMapping* known = mapping();
    if (!known) {
        return std::nullopt;
    }
    const std::int64_t offset = BankedOffsetIn(*known, address);
    // The computed offset may be negative or lie past a short image; the size itself is refused
    // too, as no byte stands there.
    if (offset < 0 || offset >= size()) {
        return std::nullopt;
    }
    return offset;
}

std::string ImageView::addressText(std::int64_t offset) {
    return FormatAddressIn(mapping(), offset);
}

std::optional<std::int32_t> ImageView::resetAddressOf(const RomMapping* known) {
    if (!known || known->layout == MappingLayout::Linear || known->headerOffset < 0) {
        return std::nullopt;
    }
    // The emulation-mode reset vector, the last word of the header,
    // points into bank 0.
    constexpr std::int64_t kResetVector = 0x3C;
    std::array<std::uint8_t, 2> vector{};
    const std::int64_t at = known->headerOffset + kResetVector;
    // The size is checked first because a read past the end succeeds with zeros, which would pass
    // for a reset address of 0.
    if (at + 2 > size() || !read(at, vector)) {
        return std::nullopt;
    }
    // Low byte first: a header at 7FC0h puts the vector at 7FFCh, and bytes 00h 80h there give
    // 8000h.
    return std::int32_t(vector[0] | (vector[1] << 8));
}

bool MemoryImageView::read(std::int64_t offset, std::span<std::uint8_t> out) {
    // Failing reads are counted and recorded too, and leave `out` untouched. Queued writes don't
    // show in what is read.
    ++reads;
    readOffsets.push_back(offset);
    if (failReads) {
        Report(Diagnostic::of(KVERR_FILE_NOREAD, "memory image"));
        return false;
    }
    const std::int64_t n = size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t at = offset + std::int64_t(i);
        out[i] = at >= 0 && at < n ? bytes_[std::size_t(at)] : std::uint8_t{0};
    }
    return true;
}

bool MemoryImageView::queue(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    if (failQueues) {
        Report(Diagnostic::of(KVERR_FILE_NOWRITE, "memory image"));
        return false;
    }
    writes.push_back({offset, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    return true;
}

void MemoryImageView::setMappingBase(std::int32_t base) {
    // A mapping that already has a layout is kept, and the base is ignored.
    if (mapping_.hasLayout()) {
        return;
    }
    mapping_ = LinearMapping(base);
}

std::vector<std::uint8_t> MemoryImageView::saved() const {
    std::vector<std::uint8_t> out = bytes_;
    const std::int64_t n = std::int64_t(out.size());
    // Writes are applied in queue order, so the later of two overlapping ones wins. Bytes falling
    // outside the image are dropped one by one, and the length never changes.
    for (const QueuedWrite& write : writes) {
        for (std::size_t i = 0; i < write.bytes.size(); ++i) {
            const std::int64_t at = write.offset + std::int64_t(i);
            if (at >= 0 && at < n) {
                out[std::size_t(at)] = write.bytes[i];
            }
        }
    }
    return out;
}

namespace {

// The loaded image's slot; nullptr with "ROM not loaded" set when there
// is none.
RomSlot* LoadedSlot() {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        Report(Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown"));
    }
    return slot;
}

} // namespace

std::int64_t LoadedImageView::size() {
    return Kelvarin_GetROMSize();
}

bool LoadedImageView::read(std::int64_t offset, std::span<std::uint8_t> out) {
    RomSlot* slot = LoadedSlot();
    if (!slot) {
        return false;
    }
    // Zeros go in first, so the parts outside the image keep them. Reading 8 bytes at offset -2
    // gives start 0 and end 6: the image's bytes land from out[2] on, after two zeros.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    const std::int64_t end = std::min<std::int64_t>(offset + std::int64_t(out.size()), slot->size);
    if (start >= end) {
        return true;
    }
    // Both ends lie inside the image, where the address rule reads every
    // value as an image offset.
    const Status read = ReadImageBytes(
        out.subspan(std::size_t(start - offset), std::size_t(end - start)), std::int32_t(start));
    if (!read) {
        Report(read.diagnostic());
        return false;
    }
    return true;
}

bool LoadedImageView::queue(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    RomSlot* slot = LoadedSlot();
    if (!slot) {
        return false;
    }
    if (bytes.size() > std::size_t(INT32_MAX)) {
        Report(Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"a write larger than any image"}));
        return false;
    }
    // The queue reads a value above the image size as a CPU address: a
    // write that starts past the end (or before any 32-bit value) goes
    // where saving never writes, as it would have landed past the end.
    const bool representable = offset >= INT32_MIN && offset <= slot->size;
    // An offset equal to the size is still passed on as it is, since only values above the size
    // are read as CPU addresses.
    const std::int32_t at = representable ? std::int32_t(offset) : std::int32_t(kNotInImage);
    const Status queued = QueueImageWrite(bytes, at);
    if (!queued) {
        Report(queued.diagnostic());
        return false;
    }
    return true;
}

const RomMapping* LoadedImageView::mapping() {
    RomSlot* slot = LoadedSlot();
    if (!slot) {
        return nullptr;
    }
    // Detection runs only while the slot's mapping is unknown. The pointer returned leads into the
    // slot itself, so callers don't own it.
    if (!slot->mapping.known()) {
        if (Status detected = DetectMapping(); !detected) {
            Report(detected.diagnostic());
            return nullptr;
        }
    }
    return &slot->mapping;
}

void LoadedImageView::setMappingBase(std::int32_t base) {
    SetMappingBase(base);
}

std::optional<std::int64_t> LoadedImageView::argumentToOffset(std::int32_t address) {
    return TranslateAddress(address);
}

std::optional<std::int32_t> LoadedImageView::resetAddress() {
    return resetAddressOf(CurrentRomMapping());
}

} // namespace rom
