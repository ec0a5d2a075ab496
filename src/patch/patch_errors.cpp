#include "patch/patch_errors.h"

#include "console/console.h"
#include "patch/patch_file.h"

namespace {

// Errors of one run after which it stops without saving.
constexpr int kErrorLimit = 20;

} // namespace

Status CompileOpenPatchFile() {
    int errors = 0;
    MessageId last = KVERR_NONE;
    for (Status compiled = ProcessPatchFile(); !compiled; compiled = ProcessPatchFile()) {
        // Printed as every error is: stored as the last error (so the run
        // log shows it) and expanded from there.
        Report(compiled.diagnostic());
        last = compiled.diagnostic().id;
        PrintLastError();
        if (++errors == kErrorLimit) {
            PrintMessage(KVERR_TOO_MANY_ERRORS);
            return Diagnostic::alreadyPrinted(KVERR_TOO_MANY_ERRORS);
        }
    }
    if (errors != 0) {
        return Diagnostic::alreadyPrinted(last);
    }
    return {};
}

bool StoppedByTooManyErrors(const Status& status) {
    return !status && status.diagnostic().id == KVERR_TOO_MANY_ERRORS;
}
