// How the commands that read patch files report their errors.
#pragma once

#include "messages/diagnostic.h"

// Compiles the open patch file to its end, printing the error of every
// failing statement. The 20th error prints "Too many errors - stopping"
// and stops there. Fails (a failure already printed) when any statement
// failed: nothing the file queued may then be saved.
Status CompileOpenPatchFile();

// Whether `status` is the failure of the 20th error, after which the run
// ends at once (the patch file is left open).
bool StoppedByTooManyErrors(const Status& status);
