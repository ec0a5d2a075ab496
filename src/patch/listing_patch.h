// A listing written as a patch file of this tool's own language: one
// block per run of listed bytes, labels for the branches within a block,
// .ASSUME where the listed widths differ from those the assembler
// follows, and .BYTE for data and for what the language cannot write so
// that it assembles back to the same bytes. `p` of the text gives back
// the listed bytes exactly.
#pragma once

#include "patch/cpu_description.h"
#include "patch/decompiler.h"

#include <span>
#include <string>

namespace patch {

// The patch text of `lines` (a listing of `image` in address order, as
// Decompiler::listing gives it); lines end with "\n".
std::string WritePatchListing(std::span<const ListingLine> lines, CodeImage& image,
                              const InstructionTable& table);

} // namespace patch
