// The process-wide patch session and the library-level operations that
// open, process and close patch files.
#pragma once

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

// Opens the patch file `name` (creating the session first). Returns 1, or
// 0 with KVERR_FILE_NOREAD, or with KVERR_FILE_INVALID ("... a valid patch
// file") for a binary file, which is never read as patch source.
int Kelvarin_PatchFile_Open(const char* name);
// Compiles lines until the end of the input (1) or a failing statement
// (0, last error set; the next call goes on after the failing line).
int Kelvarin_PatchFile_Process();
// Destroys the session if there is one. Returns 1.
int Kelvarin_PatchFile_Close();
