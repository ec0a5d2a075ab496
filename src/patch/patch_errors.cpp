#include "patch/patch_errors.h"

#include "console/console.h"
#include "patch/patch_file.h"

namespace {

// Errors of one run after which it stops without saving.
constexpr int kErrorLimit = 20;

} // namespace

int CompileOpenPatchFile() {
    int errors = 0;
    for (Status compiled = ProcessPatchFile(); !compiled; compiled = ProcessPatchFile()) {
        // Printed as every error is: stored as the last error (so the run
        // log shows it) and expanded from there.
        Report(compiled.diagnostic());
        PrintLastError();
        if (++errors == kErrorLimit) {
            FailWithMessage(KVERR_TOO_MANY_ERRORS);
        }
    }
    return errors;
}
