// The `p` command: apply an IPS, BPS or UPS file or a patch file to an image.
#include "console/console.h"
#include "ips/checksummed_patch.h"
#include "ips/patch_formats.h"
#include "messages/error_record.h"
#include "patch/patch_commands.h"
#include "patch/patch_errors.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"

#include <string>

Status HandlePatchApply(const CommandLine& line) {
    if (!line.has(0)) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"p without a patch file"});
    }
    const char* image = line.image().c_str();
    const char* patchFile = line.parameter(0);
    const PatchFormat* format = PatchFormatOfName(patchFile);
    if (format != nullptr && !format->checksummed) {
        return format->applyFile(patchFile, image, 0, nullptr);
    }
    if (format != nullptr) {
        // A copier header may or may not have been part of what the patch
        // was made from: both are tried.
        const std::int64_t length = platform::FileLength(image).value_or(0);
        const std::size_t header = std::size_t(CopierHeaderOfFile(image, length, false));
        std::size_t skipped = 0;
        if (Status applied = ApplyChecksummedPatchFile(patchFile, image, header, skipped);
            !applied) {
            return applied;
        }
        // A patch of the whole file applies as it always did; one of the
        // image without its header says so (the run log tells both).
        if (skipped > 0) {
            PrintNotice(
                Diagnostic::of(KVMSG_PATCH_HEADER_LEFT_OUT, patchFile, {std::to_string(skipped)}));
        }
        PrintNotice(Diagnostic::of(KVMSG_PATCH_SUCCESS, patchFile));
        return {};
    }
    if (Status loaded = LoadCurrentImage(image); !loaded) {
        return loaded;
    }
    if (Status opened = OpenPatchFile(patchFile); !opened) {
        return opened;
    }
    const Status compiled = CompileOpenPatchFile();
    if (StoppedByTooManyErrors(compiled)) {
        return compiled;
    }
    Kelvarin_PatchFile_Close();
    if (!compiled) {
        // A patch with errors changes nothing: its errors are printed and
        // the image stays as it was.
        return compiled;
    }
    if (!Kelvarin_SaveROM(image)) {
        return ReportedLastError();
    }
    PrintNotice(Diagnostic::of(KVMSG_PATCH_SUCCESS, patchFile));
    return {};
}
