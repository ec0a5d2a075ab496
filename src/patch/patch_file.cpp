#include "patch/patch_file.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "patch/text_line_source.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <memory>

namespace {

// The pending patches of the loaded image.
class RomPatchTarget final : public patch::PatchTarget {
  public:
    bool queuePatch(std::span<const std::uint8_t> bytes, std::int32_t address) override {
        static const std::uint8_t kNothing = 0;
        return Kelvarin_QueuePatch(bytes.empty() ? &kNothing : bytes.data(), address,
                                   std::int32_t(bytes.size())) != 0;
    }
    std::int32_t addressToOffset(std::int32_t address) override {
        return Kelvarin_AddressToOffset(address);
    }
    void setMappingBase(std::int32_t base) override { SetMappingBase(base); }
};

RomPatchTarget& TheRomPatchTarget() {
    static RomPatchTarget target;
    return target;
}

std::unique_ptr<patch::PatchSession>& SessionSlot() {
    static std::unique_ptr<patch::PatchSession> session;
    return session;
}

} // namespace

patch::PatchSession* CurrentPatchSession() {
    return SessionSlot().get();
}

int CreatePatchSession() {
    if (!SessionSlot()) {
        patch::CpuDescription cpu = CurrentSystemType() == SystemType::Snes
                                        ? patch::Make65816Description()
                                        : patch::MakeNoneDescription();
        SessionSlot() = std::make_unique<patch::PatchSession>(
            std::move(cpu), std::make_unique<patch::TextLineSource>(), TheRomPatchTarget());
    }
    return 1;
}

int Kelvarin_PatchFile_Open(const char* name) {
    LogEntry("Kelvarin_PatchFile_Open", {name});
    CreatePatchSession();
    if (!name || !SessionSlot()->open(name)) {
        return Kelvarin_SetLastError(KVERR_FILE_NOREAD, name, 0, 0);
    }
    return 1;
}

int Kelvarin_PatchFile_Process() {
    LogEntry("Kelvarin_PatchFile_Process", {});
    CreatePatchSession();
    return SessionSlot()->compileLines() == patch::PatchSession::Result::End ? 1 : 0;
}

int Kelvarin_PatchFile_Close() {
    LogEntry("Kelvarin_PatchFile_Close", {});
    SessionSlot().reset();
    return 1;
}
