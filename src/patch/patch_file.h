// The process-wide patch session and the library-level operations that
// open, process and close patch files.
#pragma once

#include "patch/patch_session.h"

// The session, or null when there is none.
patch::PatchSession* CurrentPatchSession();
// Creates the session if there is none, with the 65816 description for
// Super NES images and "none" for all others. Returns 1.
int CreatePatchSession();

// Opens the patch file `name` (creating the session first). Returns 1, or
// 0 with KVERR_FILE_NOREAD.
int Kelvarin_PatchFile_Open(const char* name);
// Compiles lines until the end of the input (1) or a failing statement
// (0, last error set; the next call goes on after the failing line).
int Kelvarin_PatchFile_Process();
// Destroys the session if there is one. Returns 1.
int Kelvarin_PatchFile_Close();
// Destroys the session without a log line (the reset of the process state).
void DiscardPatchSession();
