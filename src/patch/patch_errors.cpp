#include "patch/patch_errors.h"

#include "driver/handler_support.h"
#include "patch/patch_file.h"
#include "rom/rom_image.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Errors of one run after which it stops without saving.
constexpr int kErrorLimit = 20;

} // namespace

int CompileOpenPatchFile() {
    int errors = 0;
    while (!Kelvarin_PatchFile_Process()) {
        PrintLastError();
        if (++errors == kErrorLimit) {
            PrintMessage(KVERR_TOO_MANY_ERRORS);
            EndPatchRunWithoutSaving();
        }
    }
    return errors;
}

void EndPatchRunWithoutSaving() {
    Kelvarin_ReleaseROM(CurrentRomHandle());
    CurrentRomHandle() = 0;
    std::fflush(stdout);
    std::exit(-1);
}
