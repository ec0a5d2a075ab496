// BPS patches: a target file described as actions over the source file
// and the target written so far, tied to both by their CRC32s.
//
// Layout: "BPS1"; the source size, the target size and the metadata size
// as variable-length numbers; the metadata bytes; actions up to the last
// 12 bytes; then the CRC32 of the source, of the target and of the patch
// up to that point, each 4 bytes little-endian. An action is a number
// (length - 1) * 4 + kind:
//   0 SourceRead  the source's bytes at the current output offset;
//   1 TargetRead  the bytes that follow in the patch;
//   2 SourceCopy  source bytes from the source copy offset, and
//   3 TargetCopy  bytes already written from the target copy offset, each
//                 moved first by the number that follows the action (bit 0
//                 the sign, the rest the distance) and then past the copy.
// A TargetCopy may overlap what it writes: it copies a byte at a time.
#pragma once

#include "ips/patch_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bps {

using patchcodec::Bytes;
using patchcodec::Outcome;

enum ActionKind : std::uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

// What a patch's header and trailer say.
struct Header {
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    std::span<const std::uint8_t> metadata;
    std::size_t actionsAt = 0;  // first byte of the actions
    std::size_t actionsEnd = 0; // where the three CRC32s begin
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;
};

// Checks the magic and the patch's own CRC32, then reads the header.
// Sizes of 2 GiB or more, and metadata running into the trailer, are
// malformed.
[[nodiscard]] Outcome ReadHeader(std::span<const std::uint8_t> patch, Header& header);

// Builds the target from `source`: the source's size and CRC32 are checked
// first, then every action against its buffer, then the result's CRC32.
// `target` holds the result only when the outcome is ok. With
// `workingBeside` (a file's name), a target much larger than the source is
// first checked through a working file in that file's folder, so that a
// wrong one is refused without being held in memory.
[[nodiscard]] Outcome Apply(const Header& header, std::span<const std::uint8_t> patch,
                            std::span<const std::uint8_t> source, Bytes& target,
                            const std::string& workingBeside = {});

// How a created patch is made up: actions and bytes of each kind.
struct ActionCounts {
    std::array<std::uint64_t, 4> actions{};
    std::array<std::uint64_t, 4> bytes{};
};

// The BPS patch that turns `source` into `target`, with empty metadata.
// Both must be below 2 GiB. Long matches are looked for in the whole
// source and in the target written so far.
[[nodiscard]] Bytes Create(std::span<const std::uint8_t> source,
                           std::span<const std::uint8_t> target, ActionCounts* counts = nullptr);

// Writes the BPS file `bps` that turns `original` into `modified`, each
// without its first `originalHeader` or `modifiedHeader` bytes (their
// copier headers). No file is written on failure.
[[nodiscard]] Status CreatePatchFile(const char* bps, const char* original, const char* modified,
                                     std::size_t originalHeader = 0,
                                     std::size_t modifiedHeader = 0);

// Applies the BPS file `bps` to `target` in place, after checking the
// patch, the target's size and CRC32 and the result's CRC32. When the
// target has a copier header of `header` bytes, the patch applies to the
// whole file or to the image after the header, whichever it was made
// from; the header is then kept. `skipped` receives the bytes left out (0
// or `header`). On failure the target is as it was.
[[nodiscard]] Status ApplyPatchFile(const char* bps, const char* target, std::size_t header = 0,
                                    std::size_t* skipped = nullptr);

} // namespace bps

// The library-level calls over bps::CreatePatchFile and bps::ApplyPatchFile:
// 1, or 0 with the failure stored as the last error.
int Kelvarin_CreateBPS(const char* bps, const char* original, const char* modified,
                       std::size_t originalHeader = 0, std::size_t modifiedHeader = 0);
int Kelvarin_ApplyBPS(const char* bps, const char* target, std::size_t header = 0,
                      std::size_t* skipped = nullptr);
