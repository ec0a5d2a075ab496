#include "rom/rom_save.h"

#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "rom/save_plan.h"

namespace rom {

Status SaveImage(const char* path) {
    LogEntry("Kelvarin_SaveROM", {path});
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown");
    }
    const std::optional<std::string> named = path ? std::optional<std::string>(path) : std::nullopt;
    std::optional<platform::Bytes> original;
    if (path && platform::IsWritable(path)) {
        original = platform::ReadWholeFile(path);
    }
    if (!original) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, named);
    }
    LogDetailDecimal("headersize", slot->header_size);

    // Every address is translated before anything is written, so that a
    // failing base detection leaves the file and the queue as they were.
    std::vector<std::int64_t> targets;
    for (const PendingPatch& record : slot->pending) {
        const Result<std::int64_t> target = ArgumentOffset(record.address);
        if (!target) {
            return target.diagnostic();
        }
        targets.push_back(target.value());
    }

    // A Super NES checksum belongs to the internal header the mapping
    // was found by; an image without one has no checksum to fix.
    if (slot->fixChecksums && slot->system_type == SystemType::Snes) {
        if (Status detected = DetectMapping(); !detected) {
            return detected;
        }
        if (slot->mapping.headerOffset < 0) {
            return Diagnostic::of(KVERR_NO_INTERNAL_HEADER, named);
        }
    }

    SavePlan plan = PlanSave(*slot, targets, std::move(*original));
    for (const std::string& line : plan.log) {
        LogLine(line);
    }
    for (const std::string& fixed : plan.fixed) {
        LogDetail("fixed", fixed);
    }
    if (plan.checksum) {
        LogDetailHex("checksum", *plan.checksum);
    }
    // A save that changes no byte leaves the file alone.
    if (plan.changed) {
        platform::WriteOutcome outcome = platform::WriteFile(path, plan.file, &plan.written);
        if (outcome == platform::WriteOutcome::Failed) {
            return Diagnostic::of(KVERR_FILE_NOWRITE, named);
        }
        if (outcome == platform::WriteOutcome::InPlace) {
            LogDetail("written", "in place");
        }
    }
    CommitSave(*slot, plan);
    return {};
}

} // namespace rom

int Kelvarin_SaveROM(const char* path) {
    const Status saved = rom::SaveImage(path);
    return saved ? 1 : Report(saved.diagnostic());
}
