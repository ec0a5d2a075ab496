// The checksummed patch formats (BPS and UPS) chosen by a patch file's
// extension, for the `p` command, before the file is read.
#pragma once

#include "messages/diagnostic.h"

#include <cstddef>
#include <string_view>

// True when `patchFile` ends in ".bps" or ".ups", ignoring case.
[[nodiscard]] bool IsChecksummedPatchName(std::string_view patchFile);

// Applies the BPS or UPS file `patchFile` to `image` in place; an image
// with a copier header of `header` bytes is matched whole or without it
// (`skipped` receives the bytes left out). On failure the image is as it
// was.
[[nodiscard]] Status ApplyChecksummedPatchFile(const char* patchFile, const char* image,
                                               std::size_t header, std::size_t& skipped);
