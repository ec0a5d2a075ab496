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
        FailWith(KVERR_UNSUPPORTED, "p without a patch file");
    }
    const char* image = line.image().c_str();
    const char* patchFile = line.parameter(0);
    const PatchFormat* format = PatchFormatOfName(patchFile);
    if (format != nullptr && !format->checksummed) {
        if (!format->apply(patchFile, image, 0, nullptr)) {
            FailAndExit();
        }
        return {};
    }
    if (format != nullptr) {
        // A copier header may or may not have been part of what the patch
        // was made from: both are tried.
        const std::int64_t length = platform::FileLength(image).value_or(0);
        const std::size_t header = std::size_t(CopierHeaderOfFile(image, length, false));
        std::size_t skipped = 0;
        if (!ApplyChecksummedPatch(patchFile, image, header, skipped)) {
            FailAndExit();
        }
        Kelvarin_SetErrorFile(patchFile);
        // A patch of the whole file applies as it always did; one of the
        // image without its header says so (the run log tells both).
        if (skipped > 0) {
            PrintMessage(KVMSG_PATCH_HEADER_LEFT_OUT, {std::to_string(skipped)});
        }
        PrintMessage(KVMSG_PATCH_SUCCESS);
        return {};
    }
    LoadRomOrFail(image);
    if (!Kelvarin_PatchFile_Open(patchFile)) {
        FailAndExit();
    }
    const int errors = CompileOpenPatchFile();
    Kelvarin_PatchFile_Close();
    if (errors != 0) {
        // A patch with errors changes nothing: its errors are printed and
        // the image stays as it was.
        EndFailedRun();
    }
    if (!Kelvarin_SaveROM(image)) {
        FailAndExit();
    }
    Kelvarin_SetErrorFile(patchFile);
    PrintMessage(KVMSG_PATCH_SUCCESS);
    return {};
}
