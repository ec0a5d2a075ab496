// How the commands that read patch files report their errors.
#pragma once

// Compiles the open patch file to its end, printing the error of every
// failing statement. The 20th error prints "Too many errors - stopping",
// releases the image and ends the run with status -1, so nothing the
// file queued is saved. Returns the number of errors printed.
int CompileOpenPatchFile();
