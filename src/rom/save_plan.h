// The saving algorithm over one slot and the bytes of its file, without
// files or process-wide state: what a save writes, what it logs, and how
// the slot looks afterwards.
#pragma once

#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rom {

// What a queued patch has left after a save.
struct PatchRemainder {
    bool done = false;        // applied whole: it leaves the queue
    std::size_t consumed = 0; // leading bytes written or dropped
    std::int64_t target = 0;  // image offset of the first remaining byte
};

struct SavePlan {
    platform::Bytes file;         // the file's bytes after the save
    bool changed = false;         // whether they differ from the file's bytes before
    std::vector<std::string> log; // the "  Applying ..." lines, in order
    // The Game Boy checksum sum (all 32 bits), when one was written.
    std::optional<std::uint32_t> checksum;
    // The header checksums recomputed on request, as the run log names
    // them ("SNES checksum 1234h, complement EDCBh at 007FDCh").
    std::vector<std::string> fixed;
    // The file ranges the save rewrites: the touched pages and the
    // checksum, in file order of the walk.
    std::vector<platform::ByteRange> written;
    // One entry per queued patch, in queue order.
    std::vector<PatchRemainder> remainders;
    std::vector<bool> touched; // the slot's touched flags after the save
};

// Plans the save of `slot` into a file that now holds `file`. With
// `slot.fixChecksums` the header checksums are recomputed over the saved
// image: for a Super NES image the one of the internal header at
// `slot.mapping.headerOffset` (which must have been found), for Genesis
// the header checksum, for Game Boy the header checksum (before the
// global one). `targets`
// holds the image offset of each queued patch, in queue order, translated
// by the address rule. Pages the slot has cached give their bytes; all
// others come from `file`.
[[nodiscard]] SavePlan PlanSave(const RomSlot& slot, const std::vector<std::int64_t>& targets,
                                platform::Bytes file);

// Brings `slot` in line with a file that now holds `plan.file`: cached
// pages take the saved bytes, applied patches leave the queue, partly
// applied ones keep their rest, and the touched flags are those of the plan.
void CommitSave(RomSlot& slot, SavePlan& plan);

} // namespace rom
