// The `p` command: apply an IPS, BPS or UPS file or a patch file to an image.
#include "console/console.h"
#include "ips/checksummed_patch.h"
#include "ips/ips_patch.h"
#include "messages/error_record.h"
#include "patch/patch_commands.h"
#include "patch/patch_errors.h"
#include "patch/patch_file.h"
#include "rom/rom_save.h"

int HandlePatchApply(int argc, char** argv) {
    if (argc < 4) {
        FailWith(KVERR_UNSUPPORTED, "p without a patch file");
    }
    const char* image = argv[1];
    const char* patchFile = argv[3];
    if (ips::IsIpsFileName(patchFile)) {
        if (!Kelvarin_ApplyIPS(patchFile, image)) {
            FailAndExit();
        }
        return 0;
    }
    if (IsChecksummedPatchName(patchFile)) {
        if (!ApplyChecksummedPatch(patchFile, image)) {
            FailAndExit();
        }
        Kelvarin_SetErrorFile(patchFile);
        PrintMessage(KVMSG_PATCH_SUCCESS);
        return 0;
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
    return 0;
}
