/*
 * Turns a slot's queued patches into new file bytes in memory, then folds the result back into the
 * slot. PlanSave gives each patch a working state and walks the pages upward, building a page from
 * cache or file, applying patches and copying it into the plan. Header checksums follow, and the
 * Game Boy global checksum comes last because it sums over the others. The slot stays untouched
 * during planning; CommitSave changes it, and must run with the queue still in the order PlanSave
 * saw.
 */
#include "rom/save_plan.h"

#include "messages/run_log.h"
#include "rom/rom_checksums.h"

#include <algorithm>

namespace rom {

namespace {

// Offset of the Game Boy global checksum in the image.
constexpr std::int64_t kGameBoyChecksumOffset = 0x14E;

// A queued patch while it is being saved: where its remaining bytes go.
struct PatchInWork {
    // Points into the slot's queue, which must not change while the work list is in use.
    const PendingPatch* record = nullptr;
    PatchRemainder state;
    bool outside = false; // lies wholly before the image: never written
    [[nodiscard]] std::int64_t remaining() const {
        return std::int64_t(record->data.size() - state.consumed);
    }
};

// Makes `bytes` long enough to hold `end` bytes, as a write there would.
void Reach(platform::Bytes& bytes, std::int64_t end) {
    if (std::int64_t(bytes.size()) < end) {
        bytes.resize(std::size_t(end), 0);
    }
}

void MarkTouched(std::vector<bool>& touched, std::int64_t page) {
    // The flags can be fewer than the pages, so a missing flag counts as false and the vector
    // grows on demand.
    if (std::uint64_t(page) >= touched.size()) {
        touched.resize(std::size_t(page) + 1, false);
    }
    touched[std::size_t(page)] = true;
}

// The queue as the walk sees it: each patch with its translated target;
// the bytes of a patch that lie before the image are dropped, and the
// page each patch starts in is touched.
std::vector<PatchInWork> StartWork(const RomSlot& slot, const std::vector<std::int64_t>& targets,
                                   std::vector<bool>& touched) {
    std::vector<PatchInWork> work;
    std::size_t index = 0;
    for (const PendingPatch& record : slot.pending) {
        // Targets pair with patches by position; at() throws if there are fewer targets than
        // patches.
        PatchInWork patch{&record, {false, 0, targets.at(index++)}};
        if (patch.state.target < 0) {
            // A 5-byte patch at -5 ends at 0 and is wholly outside. At -3 it has two bytes left:
            // consumed becomes 3 and target 0.
            if (patch.state.target + patch.remaining() <= 0) {
                patch.outside = true;
            } else {
                patch.state.consumed = std::size_t(-patch.state.target);
                patch.state.target = 0;
            }
        }
        // A patch starting at or past the image's end touches no page, so it is not applied and
        // stays queued.
        if (!patch.outside && patch.state.target < slot.size) {
            // The shift is the page number and must agree with kRomPageSize: target 12345h lies in
            // page 1.
            MarkTouched(touched, patch.state.target >> 16);
        }
        work.push_back(patch);
    }
    return work;
}

// Copies every patch that starts in page p (image offsets s to s + n - 1)
// into `page`: a patch inside the page whole, one running to or past its
// end up to the end, with its rest carried into the next page.
void ApplyToPage(std::vector<PatchInWork>& work, std::int32_t p, std::int64_t s, std::int64_t n,
                 std::vector<std::uint8_t>& page, SavePlan& plan) {
    // Queue order matters: where two patches overlap, the later one overwrites the earlier.
    for (PatchInWork& patch : work) {
        PatchRemainder& state = patch.state;
        if (state.done || patch.outside || state.target < s || state.target >= s + n) {
            continue;
        }
        // Taken before consumed moves on, so it points at the first byte not yet written.
        const std::uint8_t* data = patch.record->data.data() + state.consumed;
        const std::int64_t within = state.target - s;
        if (state.target + patch.remaining() < s + n) {
            plan.log.push_back(FormatText("  Applying patch: %d bytes @ %06Xh",
                                          int(patch.remaining()), unsigned(state.target)));
            std::copy_n(data, patch.remaining(), page.begin() + within);
            state.done = true;
        } else {
            // With a page ending at 10000h, 5 bytes at FFFEh give c = 2: consumed grows by 2,
            // target becomes 10000h and 3 bytes remain for the next page.
            const std::int64_t c = s + n - state.target;
            plan.log.push_back(FormatText("  Applying partial patch: %d bytes @ %06Xh", int(c),
                                          unsigned(state.target)));
            std::copy_n(data, c, page.begin() + within);
            state.consumed += std::size_t(c);
            state.target = s + n;
            // Without this flag the walk could skip the next page and leave the rest unwritten.
            // After the last page the flag lies beyond the walk, and the rest stays queued.
            MarkTouched(plan.touched, p + 1);
        }
    }
}

// Recomputes the checksums the image's header carries, over the image as
// saved; a changed byte is written and counted as a change. Game Boy
// images keep `sum` (the global checksum's running sum) in step.
void FixHeaderChecksums(const RomSlot& slot, platform::Bytes& bytes, SavePlan& plan,
                        std::uint32_t& sum) {
    const std::size_t start = std::size_t(slot.header_size);
    const std::size_t size = std::size_t(std::max(slot.size, 0));
    // The span below needs the whole image present, and a later resize could leave it dangling, so
    // the growth comes first.
    Reach(bytes, std::int64_t(start + size));
    const std::span<std::uint8_t> image(bytes.data() + start, size);
    // Compares the bytes saved before the fix with those now in the image; the range and log text
    // are recorded even when they are equal.
    auto record = [&](std::size_t at, std::size_t length, const platform::Bytes& before,
                      std::string text) {
        if (!std::equal(before.begin(), before.end(), image.begin() + std::ptrdiff_t(at))) {
            plan.changed = true;
        }
        plan.written.push_back({std::int64_t(start + at), std::int64_t(length)});
        plan.fixed.push_back(std::move(text));
    };
    auto copy = [&](std::size_t at, std::size_t length) {
        return platform::Bytes(image.begin() + std::ptrdiff_t(at),
                               image.begin() + std::ptrdiff_t(at + length));
    };
    switch (slot.system_type) {
    case SystemType::Snes: {
        const std::size_t header = std::size_t(slot.mapping.headerOffset);
        const std::size_t at = header + kSnesComplementAt;
        // A negative offset wraps in the casts above, so its sign is tested before the bound is
        // relied on.
        if (slot.mapping.headerOffset < 0 || at + 4 > size) {
            return;
        }
        // The fix writes through the span in place, so the old bytes must be copied first.
        const platform::Bytes before = copy(at, 4);
        const std::uint16_t checksum = FixSnesChecksum(image, header);
        record(at, 4, before,
               FormatText("SNES checksum %04Xh, complement %04Xh at %06Xh", unsigned(checksum),
                          unsigned(checksum ^ 0xFFFF), unsigned(at)));
        break;
    }
    case SystemType::Genesis: {
        if (size < kGenesisChecksumOffset + 2) {
            return;
        }
        const platform::Bytes before = copy(kGenesisChecksumOffset, 2);
        const std::uint16_t checksum = FixGenesisChecksum(image);
        record(kGenesisChecksumOffset, 2, before,
               FormatText("Genesis checksum %04Xh at %06Xh", unsigned(checksum),
                          unsigned(kGenesisChecksumOffset)));
        break;
    }
    case SystemType::GameBoy: {
        if (size < std::size_t(kGameBoyChecksumOffset) + 2) {
            return;
        }
        const platform::Bytes before = copy(kGameBoyHeaderChecksumOffset, 1);
        const std::uint8_t checksum = FixGameBoyHeaderChecksum(image);
        // The walk already added the old byte. Changing it from 10h to 0Eh lowers the sum by 2,
        // which saves summing the image again.
        sum = sum - before[0] + checksum;
        record(kGameBoyHeaderChecksumOffset, 1, before,
               FormatText("Game Boy header checksum %02Xh at %06Xh", unsigned(checksum),
                          unsigned(kGameBoyHeaderChecksumOffset)));
        break;
    }
    default:
        break;
    }
}

} // namespace

SavePlan PlanSave(const RomSlot& slot, const std::vector<std::int64_t>& targets,
                  platform::Bytes file) {
    SavePlan plan;
    plan.file = std::move(file);
    // Starts from the flags the slot already has, so pages touched earlier are rewritten even
    // without a patch.
    plan.touched = slot.touched;
    std::vector<PatchInWork> work = StartWork(slot, targets, plan.touched);

    const bool gameBoy = slot.system_type == SystemType::GameBoy;
    platform::Bytes& bytes = plan.file;
    std::vector<std::uint8_t> page(kRomPageSize);
    std::uint32_t sum = 0;
    for (std::int32_t p = 0; p < slot.pageCount(); ++p) {
        const std::int64_t s = std::int64_t(p) * kRomPageSize;
        const std::int64_t n = std::min<std::int64_t>(slot.size - s, kRomPageSize);
        const std::int64_t fileStart = slot.header_size + s;
        // Read afresh for each page, because applying patches to the previous page may just have
        // set this flag.
        const bool pageTouched =
            std::uint64_t(p) < plan.touched.size() && plan.touched[std::size_t(p)];
        // The Game Boy sum needs every page, touched or not.
        if (!pageTouched && !gameBoy) {
            continue;
        }
        if (const std::vector<std::uint8_t>* cached = slot.cachedPage(p)) {
            std::copy_n(cached->begin(), n, page.begin());
        } else {
            // The buffer is reused between pages, so it is cleared; where the file is shorter than
            // the image the page reads as zeros.
            std::fill(page.begin(), page.end(), 0);
            std::int64_t available =
                std::clamp<std::int64_t>(std::int64_t(bytes.size()) - fileStart, 0, n);
            if (available > 0) {
                std::copy_n(bytes.begin() + fileStart, available, page.begin());
            }
        }
        if (pageTouched) {
            ApplyToPage(work, p, s, n, page, plan);
            // The length test comes first, so the comparison cannot read past the file's end; a
            // file that must grow counts as changed.
            if (std::int64_t(bytes.size()) < fileStart + n ||
                !std::equal(page.begin(), page.begin() + n, bytes.begin() + fileStart)) {
                plan.changed = true;
            }
            Reach(bytes, fileStart + n);
            std::copy_n(page.begin(), n, bytes.begin() + fileStart);
            plan.written.push_back({fileStart, n});
        }
        if (gameBoy) {
            for (std::int64_t i = 0; i < n; ++i) {
                sum += page[std::size_t(i)];
            }
        }
    }
    if (slot.fixChecksums) {
        FixHeaderChecksums(slot, bytes, plan, sum);
    }
    // An image too short to hold a cartridge header has no checksum.
    if (gameBoy && slot.size >= kGameBoyChecksumOffset + 2) {
        const std::int64_t at = slot.header_size + kGameBoyChecksumOffset;
        // Tested before Reach, which would hide that the file was too short.
        if (std::int64_t(bytes.size()) < at + 2) {
            plan.changed = true;
        }
        Reach(bytes, at + 2);
        // The checksum leaves out its own two bytes, which the walk included.
        sum -= bytes[std::size_t(at)];
        sum -= bytes[std::size_t(at) + 1];
        plan.checksum = sum;
        // Only the low 16 bits are stored, high byte first: a sum of 12345h is written as 23h,
        // 45h.
        const std::uint8_t high = std::uint8_t(sum >> 8), low = std::uint8_t(sum);
        if (bytes[std::size_t(at)] != high || bytes[std::size_t(at) + 1] != low) {
            plan.changed = true;
        }
        bytes[std::size_t(at)] = high;
        bytes[std::size_t(at) + 1] = low;
        plan.written.push_back({at, 2});
    }
    for (const PatchInWork& patch : work) {
        plan.remainders.push_back(patch.state);
    }
    return plan;
}

void CommitSave(RomSlot& slot, SavePlan& plan) {
    const platform::Bytes& bytes = plan.file;
    for (std::int32_t p = 0; p < slot.pageCount(); ++p) {
        // Pages not cached need no update.
        if (!slot.cachedPage(p)) {
            continue;
        }
        std::vector<std::uint8_t>& cached = slot.pages[std::size_t(p)];
        const std::int64_t s = std::int64_t(p) * kRomPageSize;
        const std::int64_t fileStart = slot.header_size + s;
        const std::int64_t n =
            std::clamp<std::int64_t>(std::int64_t(bytes.size()) - fileStart, 0,
                                     std::min<std::int64_t>(slot.size - s, kRomPageSize));
        // Only bytes the file holds are copied; a cached page's tail beyond them stays as it was.
        if (n > 0) {
            std::copy_n(bytes.begin() + fileStart, n, cached.begin());
        }
    }
    std::size_t index = 0;
    for (auto it = slot.pending.begin(); it != slot.pending.end();) {
        // The index advances for erased patches too, which keeps it in step with the queue as
        // planned.
        const PatchRemainder& state = plan.remainders.at(index++);
        if (state.done) {
            it = slot.pending.erase(it);
            continue;
        }
        // A patch with 2 of 5 bytes consumed keeps the last 3 and takes the image offset of the
        // first as its address. One with nothing consumed keeps its address.
        if (state.consumed > 0) {
            it->data.erase(it->data.begin(), it->data.begin() + std::ptrdiff_t(state.consumed));
            it->address = std::int32_t(state.target);
        }
        ++it;
    }
    // The flags are moved out and the remainders fit only the old queue, so a plan can be
    // committed once.
    slot.touched = std::move(plan.touched);
}

} // namespace rom
