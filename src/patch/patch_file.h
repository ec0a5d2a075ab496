// The process-wide patch session and the operations that open, process
// and close patch files: each returns its failure, and the library-level
// calls over them store it as the last error.
#pragma once

#include "messages/diagnostic.h"
#include "patch/patch_session.h"

#include <cstdint>
#include <span>

// The session, or null when there is none.
patch::PatchSession* CurrentPatchSession();
// Creates the session if there is none, with the 65816 description for
// Super NES images and "none" for all others. Returns 1.
int CreatePatchSession();

// True when a file that begins with `start` (its first 64 KiB) and ends
// with `end` (its last 3 bytes) is no patch source: it holds a NUL byte,
// or it is a BPS, UPS or IPS patch.
[[nodiscard]] bool IsBinaryPatch(std::span<const std::uint8_t> start,
                                 std::span<const std::uint8_t> end);

// Opens the patch file `name` (creating the session first). Fails with
// KVERR_FILE_NOREAD, with KVERR_FILE_INVALID ("... a valid patch file")
// for a binary file, which is never read as patch source, or with
// KVERR_NUL_BYTE for a text that a NUL byte would cut short.
Status OpenPatchFile(const char* name);
// Compiles lines until the end of the input or a failing statement, whose
// failure it returns; the next call goes on after the failing line.
Status ProcessPatchFile();
// The same as library-level calls: 1, or 0 with the failure stored as the
// last error.
int Kelvarin_PatchFile_Open(const char* name);
int Kelvarin_PatchFile_Process();
// Destroys the session if there is one. Returns 1.
int Kelvarin_PatchFile_Close();
// Destroys the session without a log line (the reset of the process state).
void DiscardPatchSession();
