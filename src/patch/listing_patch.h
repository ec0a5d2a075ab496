// A listing written as a patch file of this tool's own language: one
// block per run of listed bytes, labels for the branches within a block,
// .ASSUME where the listed widths differ from those the assembler
// follows, and .BYTE for data and for what the language cannot write so
// that it assembles back to the same bytes. `p` of the text gives back
// the listed bytes exactly.
#pragma once

#include "patch/cpu_description.h"
#include "patch/decompiler.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace patch {

// Writes the patch text of a listing of `image` given line by line in
// address order, as Decompiler::list gives them; each finished block's
// text goes to `sink` (lines end with "\n").
class PatchListingWriter {
  public:
    PatchListingWriter(rom::ImageView& image, const InstructionTable& table,
                       std::function<void(std::string_view)> sink);
    ~PatchListingWriter();
    PatchListingWriter(const PatchListingWriter&) = delete;
    PatchListingWriter& operator=(const PatchListingWriter&) = delete;

    void add(const ListingLine& line);
    // Writes the last block.
    void finish();

  private:
    class Writer;
    std::unique_ptr<Writer> writer_;
};

// The patch text of `lines` at once.
std::string WritePatchListing(std::span<const ListingLine> lines, rom::ImageView& image,
                              const InstructionTable& table);

} // namespace patch
