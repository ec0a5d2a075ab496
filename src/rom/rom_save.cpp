#include "rom/rom_save.h"

#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <cstring>

namespace {

// Offset of the Game Boy global checksum in the image.
constexpr std::int64_t kGameBoyChecksumOffset = 0x14E;

// A queued patch while it is being saved: where its remaining bytes go.
struct PatchInWork {
    std::list<PendingPatch>::iterator record;
    std::int64_t target = 0;  // image offset of the first remaining byte
    std::size_t consumed = 0; // bytes already written or dropped
    bool done = false;        // applied whole: leaves the queue
    bool outside = false;     // lies wholly before the image: never written
    [[nodiscard]] std::int64_t remaining() const {
        return std::int64_t(record->data.size() - consumed);
    }
};

// Makes `bytes` long enough to hold `end` bytes, as a write there would.
void Reach(std::vector<std::uint8_t>& bytes, std::int64_t end) {
    if (std::int64_t(bytes.size()) < end) {
        bytes.resize(std::size_t(end), 0);
    }
}

} // namespace

int Kelvarin_SaveROM(const char* path) {
    LogEntry("Kelvarin_SaveROM", {path});
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return Kelvarin_SetLastError(KVERR_ROM_NOT_LOADED, "unknown");
    }
    std::optional<platform::Bytes> original;
    if (path && platform::IsWritable(path)) {
        original = platform::ReadWholeFile(path);
    }
    if (!original) {
        return Kelvarin_SetLastError(KVERR_FILE_NOWRITE, path);
    }
    LogDetailDecimal("headersize", slot->header_size);

    // Every address is translated before anything is written, so that a
    // failing base detection leaves the file and the queue as they were.
    std::vector<PatchInWork> work;
    std::vector<bool> touched = slot->touched;
    auto markTouched = [&touched](std::int64_t page) {
        if (std::uint64_t(page) >= touched.size()) {
            touched.resize(std::size_t(page) + 1, false);
        }
        touched[std::size_t(page)] = true;
    };
    for (auto it = slot->pending.begin(); it != slot->pending.end(); ++it) {
        std::optional<std::int64_t> target = TranslateAddress(it->address);
        if (!target) {
            return 0;
        }
        PatchInWork patch{it, *target};
        if (patch.target < 0) {
            if (patch.target + patch.remaining() <= 0) {
                patch.outside = true;
            } else {
                // The bytes before the image are dropped.
                patch.consumed = std::size_t(-patch.target);
                patch.target = 0;
            }
        }
        if (!patch.outside && patch.target < slot->size) {
            markTouched(patch.target >> 16);
        }
        work.push_back(patch);
    }

    const bool gameBoy = slot->system_type == SystemType::GameBoy;
    std::vector<std::uint8_t> bytes = std::move(*original);
    std::vector<std::uint8_t> page(kRomPageSize);
    std::uint32_t sum = 0;
    for (std::int32_t p = 0; p < slot->pageCount(); ++p) {
        const std::int64_t s = std::int64_t(p) * kRomPageSize;
        const std::int64_t n = std::min<std::int64_t>(slot->size - s, kRomPageSize);
        const std::int64_t fileStart = slot->header_size + s;
        const bool pageTouched = std::uint64_t(p) < touched.size() && touched[std::size_t(p)];
        if (!pageTouched && !gameBoy) {
            continue;
        }
        if (const std::vector<std::uint8_t>* cached = slot->cachedPage(p)) {
            std::copy_n(cached->begin(), n, page.begin());
        } else {
            std::fill(page.begin(), page.end(), 0);
            std::int64_t available =
                std::clamp<std::int64_t>(std::int64_t(bytes.size()) - fileStart, 0, n);
            if (available > 0) {
                std::copy_n(bytes.begin() + fileStart, available, page.begin());
            }
        }
        if (pageTouched) {
            for (PatchInWork& patch : work) {
                if (patch.done || patch.outside || patch.target < s || patch.target >= s + n) {
                    continue;
                }
                const std::uint8_t* data = patch.record->data.data() + patch.consumed;
                const std::int64_t within = patch.target - s;
                if (patch.target + patch.remaining() < s + n) {
                    LogLine(FormatText("  Applying patch: %d bytes @ %06Xh", int(patch.remaining()),
                                       unsigned(patch.target)));
                    std::copy_n(data, patch.remaining(), page.begin() + within);
                    patch.done = true;
                } else {
                    const std::int64_t c = s + n - patch.target;
                    LogLine(FormatText("  Applying partial patch: %d bytes @ %06Xh", int(c),
                                       unsigned(patch.target)));
                    std::copy_n(data, c, page.begin() + within);
                    patch.consumed += std::size_t(c);
                    patch.target = s + n;
                    markTouched(p + 1);
                }
            }
            Reach(bytes, fileStart + n);
            std::copy_n(page.begin(), n, bytes.begin() + fileStart);
        }
        if (gameBoy) {
            for (std::int64_t i = 0; i < n; ++i) {
                sum += page[std::size_t(i)];
            }
        }
    }
    // An image too short to hold a cartridge header has no checksum.
    if (gameBoy && slot->size >= kGameBoyChecksumOffset + 2) {
        const std::int64_t at = slot->header_size + kGameBoyChecksumOffset;
        Reach(bytes, at + 2);
        sum -= bytes[std::size_t(at)];
        sum -= bytes[std::size_t(at) + 1];
        LogDetailHex("checksum", sum);
        bytes[std::size_t(at)] = std::uint8_t(sum >> 8);
        bytes[std::size_t(at) + 1] = std::uint8_t(sum);
    }

    if (!platform::WriteFileAtomically(path, bytes)) {
        return Kelvarin_SetLastError(KVERR_FILE_NOWRITE, path);
    }

    // The file now holds the saved image: the cache and the queue follow.
    for (std::int32_t p = 0; p < slot->pageCount(); ++p) {
        if (slot->cachedPage(p)) {
            std::vector<std::uint8_t>& cached = slot->pages[std::size_t(p)];
            const std::int64_t s = std::int64_t(p) * kRomPageSize;
            const std::int64_t fileStart = slot->header_size + s;
            const std::int64_t n =
                std::clamp<std::int64_t>(std::int64_t(bytes.size()) - fileStart, 0,
                                         std::min<std::int64_t>(slot->size - s, kRomPageSize));
            if (n > 0) {
                std::copy_n(bytes.begin() + fileStart, n, cached.begin());
            }
        }
    }
    for (PatchInWork& patch : work) {
        if (patch.done) {
            slot->pending.erase(patch.record);
        } else if (patch.consumed > 0) {
            patch.record->data.erase(patch.record->data.begin(),
                                     patch.record->data.begin() + std::ptrdiff_t(patch.consumed));
            patch.record->address = std::int32_t(patch.target);
        }
    }
    slot->touched = std::move(touched);
    return 1;
}
