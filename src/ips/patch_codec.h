// What the checksummed patch formats (BPS and UPS) share: the CRC32 that
// ties a patch to its source and target, the variable-length numbers, and
// the outcome of reading or applying a patch.
//
// A variable-length number is written 7 bits at a time, lowest first, with
// bit 7 set on its last byte; after each byte that is not the last, one
// is subtracted from what remains (so every value has one spelling).
#pragma once

#include "messages/diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patchcodec {

using Bytes = std::vector<std::uint8_t>;

// Largest source, target or patch the formats handle here: sizes must
// stay below 2 GiB.
inline constexpr std::uint64_t kMaxSize = 0x7FFFFFFF;

// The CRC32 of zip files and PNG images (reflected polynomial EDB88320).
[[nodiscard]] std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
// The CRC32 of the bytes whose CRC32 is `previous` followed by `bytes`,
// for a file checked piece by piece.
[[nodiscard]] std::uint32_t Crc32(std::uint32_t previous, std::span<const std::uint8_t> bytes);

void AppendNumber(Bytes& out, std::uint64_t value);
// Bytes AppendNumber writes for `value`.
[[nodiscard]] std::size_t NumberSize(std::uint64_t value);
// Reads a number at `at` and moves `at` past it. nullopt when the bytes end
// before its last byte, or when it runs past nine bytes (no size or
// distance of a patch needs more).
[[nodiscard]] std::optional<std::uint64_t> ReadNumber(std::span<const std::uint8_t> bytes,
                                                      std::size_t& at);

void AppendLittleEndian32(Bytes& out, std::uint32_t value);
[[nodiscard]] std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at);

// Why a patch was refused.
enum class Fault {
    None,
    NotThisFormat, // the magic is missing
    Damaged,       // the patch's own CRC32 does not match its bytes
    Malformed,     // cut short, a size over the limit, an action outside its buffer
    WrongSource,   // the ROM is not the one the patch was made from
    WrongResult,   // the result's CRC32 is not the target's
};

struct Outcome {
    Fault fault = Fault::None;
    const char* what = ""; // Malformed: what is wrong, in the catalogue's words
    std::size_t at = 0;    // Malformed: the patch byte where it was found
    // Damaged, WrongSource and WrongResult: what the patch expects and what
    // was found (sizes only for WrongSource).
    std::uint32_t expectedCrc = 0;
    std::uint32_t foundCrc = 0;
    std::uint64_t expectedSize = 0;
    std::uint64_t foundSize = 0;
    [[nodiscard]] bool ok() const { return fault == Fault::None; }

    static Outcome malformed(const char* what, std::size_t at) {
        Outcome o;
        o.fault = Fault::Malformed;
        o.what = what;
        o.at = at;
        return o;
    }
};

// What every checksummed patch starts and ends with: its `magic`, at
// least `minimum` bytes in all, and in its last four bytes the CRC32 of
// the bytes before them. ok() when all hold; `trailer` is the length of
// the three CRC32s at the end.
[[nodiscard]] Outcome CheckFrame(std::span<const std::uint8_t> patch,
                                 std::span<const std::uint8_t> magic, std::size_t minimum,
                                 std::size_t trailer);

// Where in an image file a checksummed patch reads: the whole file, or
// the file after its first `header` bytes (a copier header, kept as it
// is). Returns the bytes to step over (0 or `header`): the part that has
// `size` bytes and the CRC32 `crc`, or nullopt when neither has.
[[nodiscard]] std::optional<std::size_t> MatchingPart(std::span<const std::uint8_t> file,
                                                      std::size_t header, std::uint64_t size,
                                                      std::uint32_t crc);

// The part a refusal names when neither part matches: the one of `size`
// bytes (so that a wrong version of the same game shows its CRC32 beside
// the expected one), else the whole file. Returns the bytes to step over.
[[nodiscard]] std::size_t PartToReport(std::span<const std::uint8_t> file, std::size_t header,
                                       std::uint64_t size);

// The run log's line for the part a patch was applied to: "whole file"
// or "left out, N bytes kept" (not written when the image has no header).
void LogHeaderUse(std::size_t header, std::size_t skipped);

// The largest image a BPS or UPS patch may declare, in bytes: 64 MiB
// (room for every cartridge of the systems the tool knows, twice over),
// or the number of MiB the environment variable KELVARIN_MAX_IMAGE_MIB
// gives (1 to 2047; any other value leaves 64). A patch that declares more
// is refused before any memory is taken for what it would build.
inline constexpr std::uint64_t kDefaultImageLimitMiB = 64;

// A result may be this much larger than the image it is made from and
// still be built in memory straight away. A larger one is first checked
// against its CRC32 without being held (UPS: byte by byte; BPS: through a
// working file beside the image), so that a patch that merely claims a
// large result is refused without taking memory for it.
inline constexpr std::uint64_t kResultBuiltAtOnce = std::uint64_t(4) << 20;
[[nodiscard]] inline bool CheckResultFirst(std::uint64_t resultSize, std::uint64_t imageSize) {
    return resultSize > imageSize + kResultBuiltAtOnce;
}
[[nodiscard]] std::uint64_t DeclaredImageLimit();
// KVERR_PATCH_IMAGE_LIMIT for `file` when `size` passes the limit.
[[nodiscard]] Status CheckDeclaredImageSize(std::uint64_t size, const char* file);

// The file a message names: `file`, or none where no name was given.
[[nodiscard]] std::optional<std::string> NamedFile(const char* file);

// A refusal as the failure the user reads, `file` naming the patch and
// `format` ("BPS file", "UPS file") the kind it should have been.
[[nodiscard]] Diagnostic RefusalOf(const Outcome& outcome, const char* file, const char* format);

// What the library-level calls return for `status`: 1 when it succeeded,
// else 0 with its failure stored as the last error.
int Reported(const Status& status);

} // namespace patchcodec
