#include "rom/rom_save.h"

#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "rom/save_plan.h"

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
    std::vector<std::int64_t> targets;
    for (const PendingPatch& record : slot->pending) {
        std::optional<std::int64_t> target = TranslateAddress(record.address);
        if (!target) {
            return 0;
        }
        targets.push_back(*target);
    }

    // A Super NES checksum belongs to the internal header the mapping
    // was found by; an image without one has no checksum to fix.
    if (slot->fixChecksums && slot->system_type == SystemType::Snes) {
        if (!DetectMappingBase()) {
            return 0;
        }
        if (slot->mapping.headerOffset < 0) {
            return Kelvarin_SetLastError(KVERR_NO_INTERNAL_HEADER, path);
        }
    }

    rom::SavePlan plan = rom::PlanSave(*slot, targets, std::move(*original));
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
            return Kelvarin_SetLastError(KVERR_FILE_NOWRITE, path);
        }
        if (outcome == platform::WriteOutcome::InPlace) {
            LogDetail("written", "in place");
        }
    }
    rom::CommitSave(*slot, plan);
    return 1;
}
