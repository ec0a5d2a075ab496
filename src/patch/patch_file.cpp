#include "patch/patch_file.h"

#include "ips/patch_formats.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "patch/text_line_source.h"
#include "platform/file_system.h"
#include "rom/image_view.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The loaded image, where the session's writes go.
rom::LoadedImageView& TheSessionImage() {
    static rom::LoadedImageView image;
    return image;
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
            std::move(cpu), std::make_unique<patch::TextLineSource>(), TheSessionImage());
    }
    return 1;
}

bool IsBinaryPatch(std::span<const std::uint8_t> start, std::span<const std::uint8_t> end) {
    if (std::find(start.begin(), start.end(), std::uint8_t(0)) != start.end()) {
        return true;
    }
    const PatchFormat* format = PatchFormatOfBytes(start);
    if (format == nullptr) {
        return false;
    }
    if (format->kind != PatchFormatKind::Ips) {
        return true;
    }
    // An IPS file ends with "EOF"; a text that happens to begin with the
    // letters PATCH (a name being defined, say) does not.
    const std::string_view eof = "EOF";
    return end.size() >= eof.size() &&
           std::equal(eof.begin(), eof.end(), end.end() - std::ptrdiff_t(eof.size()),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

namespace {

// Bytes at the start of a patch file that are looked at for signs of a
// binary file.
constexpr std::size_t kTextCheckLength = 0x10000;

// True when the file `name` can be read and is no text: such a file is
// refused rather than read line by line.
bool IsBinaryFile(const char* name) {
    platform::RandomAccessFile file;
    if (!file.open(name, platform::RandomAccessFile::Mode::Read)) {
        return false;
    }
    std::vector<std::uint8_t> start(kTextCheckLength);
    start.resize(file.readAt(0, start.data(), start.size()));
    std::vector<std::uint8_t> end(3);
    std::int64_t length = file.length();
    end.resize(length >= 3 ? file.readAt(length - 3, end.data(), end.size()) : 0);
    return IsBinaryPatch(start, end);
}

} // namespace

Status OpenPatchFile(const char* name) {
    LogEntry("Kelvarin_PatchFile_Open", {name});
    CreatePatchSession();
    if (name && IsBinaryFile(name)) {
        return Diagnostic::of(KVERR_FILE_INVALID, name, {"patch file"});
    }
    if (!name || !SessionSlot()->open(name)) {
        return Diagnostic::of(KVERR_FILE_NOREAD,
                              name ? std::optional<std::string>(name) : std::nullopt);
    }
    // A NUL past the bytes looked at above would end the file silently.
    return SessionSlot()->refuseNulByte();
}

Status ProcessPatchFile() {
    LogEntry("Kelvarin_PatchFile_Process", {});
    CreatePatchSession();
    return SessionSlot()->compile();
}

int Kelvarin_PatchFile_Open(const char* name) {
    const Status opened = OpenPatchFile(name);
    return opened ? 1 : Report(opened.diagnostic());
}

int Kelvarin_PatchFile_Process() {
    const Status compiled = ProcessPatchFile();
    return compiled ? 1 : Report(compiled.diagnostic());
}

int Kelvarin_PatchFile_Close() {
    LogEntry("Kelvarin_PatchFile_Close", {});
    DiscardPatchSession();
    return 1;
}

void DiscardPatchSession() {
    SessionSlot().reset();
}
