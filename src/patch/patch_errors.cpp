#include "patch/patch_errors.h"

#include "console/console.h"
#include "patch/patch_file.h"

namespace {

// Errors of one run after which it stops without saving.
constexpr int kErrorLimit = 20;

} // namespace

int CompileOpenPatchFile() {
    int errors = 0;
    while (!Kelvarin_PatchFile_Process()) {
        PrintLastError();
        if (++errors == kErrorLimit) {
            FailWithMessage(KVERR_TOO_MANY_ERRORS);
        }
    }
    return errors;
}
