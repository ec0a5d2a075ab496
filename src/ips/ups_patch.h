// UPS patches: the target as the source XORed with runs of bytes, tied to
// both files by their CRC32s. XOR works both ways, so a patch also turns
// its target back into its source.
//
// Layout: "UPS1"; the source size and the target size as variable-length
// numbers; records of a skip distance (a number) followed by XOR bytes
// that end at a 0 byte, which also steps over one position; then the
// CRC32 of the source, of the target and of the patch up to that point,
// each 4 bytes little-endian. Bytes past a file's end count as 0.
#pragma once

#include "ips/patch_codec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ups {

using patchcodec::Bytes;
using patchcodec::Outcome;

struct Header {
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    std::size_t recordsAt = 0;  // first byte of the records
    std::size_t recordsEnd = 0; // where the three CRC32s begin
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;
};

// Checks the magic and the patch's own CRC32, then reads the sizes (2 GiB
// or more is malformed).
[[nodiscard]] Outcome ReadHeader(std::span<const std::uint8_t> patch, Header& header);

// Walks the records from `at` to the end of `records` with the checks
// every reader of them makes: `onStart(position)` where a record's XOR
// bytes begin, `onByte(position, x)` for each of them, `onEnd(start, end)`
// after them. Returns the fault of a record that is cut short or runs
// past `span`, the longer of the two files.
template <typename OnStart, typename OnByte, typename OnEnd>
[[nodiscard]] Outcome WalkRecords(std::span<const std::uint8_t> records, std::size_t at,
                                  std::uint64_t span, OnStart onStart, OnByte onByte, OnEnd onEnd) {
    std::uint64_t position = 0;
    while (at < records.size()) {
        const std::size_t recordAt = at;
        const std::optional<std::uint64_t> skip = patchcodec::ReadNumber(records, at);
        if (!skip) {
            return Outcome::malformed("record cut short", recordAt);
        }
        if (position > span || *skip > span - position) {
            return Outcome::malformed("record past the end of the files", recordAt);
        }
        position += *skip;
        const std::uint64_t start = position;
        onStart(position);
        for (;;) {
            if (at >= records.size()) {
                return Outcome::malformed("record cut short", recordAt);
            }
            const std::uint8_t x = records[at++];
            if (x == 0) {
                break;
            }
            if (position >= span) {
                return Outcome::malformed("record past the end of the files", recordAt);
            }
            onByte(position, x);
            ++position;
        }
        onEnd(start, position);
        position += 1; // the closing 0 stands for one unchanged byte
    }
    return Outcome{};
}

enum class Direction { Forward, Reverse };

// Applies the records to `input`: forward when `input` has the source's
// size and CRC32, in reverse (giving the source) when it has the target's;
// any other input is the wrong source. Records reaching past both files
// are malformed, and the result must have the CRC32 expected of it.
// `output` and `direction` are set only when the outcome is ok.
[[nodiscard]] Outcome Apply(const Header& header, std::span<const std::uint8_t> patch,
                            std::span<const std::uint8_t> input, Bytes& output,
                            Direction& direction);

// The UPS patch that turns `source` into `target` (both below 2 GiB):
// one record for each run of differing bytes.
[[nodiscard]] Bytes Create(std::span<const std::uint8_t> source,
                           std::span<const std::uint8_t> target);

// Writes the UPS file `ups` that turns `original` into `modified`, each
// without its first `originalHeader` or `modifiedHeader` bytes (their
// copier headers). No file is written on failure.
[[nodiscard]] Status CreatePatchFile(const char* ups, const char* original, const char* modified,
                                     std::size_t originalHeader = 0,
                                     std::size_t modifiedHeader = 0);

// Applies the UPS file `ups` to `target` in place, in whichever direction
// the target's size and CRC32 call for. A target with a copier header of
// `header` bytes is matched whole or without the header, which is then
// kept; `skipped` receives the bytes left out. On failure the target is
// as it was.
[[nodiscard]] Status ApplyPatchFile(const char* ups, const char* target, std::size_t header = 0,
                                    std::size_t* skipped = nullptr);

} // namespace ups

// The library-level calls over ups::CreatePatchFile and ups::ApplyPatchFile:
// 1, or 0 with the failure stored as the last error.
int Kelvarin_CreateUPS(const char* ups, const char* original, const char* modified,
                       std::size_t originalHeader = 0, std::size_t modifiedHeader = 0);
int Kelvarin_ApplyUPS(const char* ups, const char* target, std::size_t header = 0,
                      std::size_t* skipped = nullptr);
