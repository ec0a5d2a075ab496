// The `p` command's branch for BPS and UPS patches, chosen by the patch
// file's extension before the file is read.
#pragma once

#include <string_view>

// True when `patchFile` ends in ".bps" or ".ups", ignoring case.
[[nodiscard]] bool IsChecksummedPatchName(std::string_view patchFile);

// Applies the BPS or UPS patch to `image` and prints the success line, or
// ends the run with the error (the image then as it was).
void ApplyChecksummedPatch(const char* patchFile, const char* image);
