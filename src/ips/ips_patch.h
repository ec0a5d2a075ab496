// IPS patches: the differences between two files as a list of byte runs
// to write at given file offsets. Both operations work on whole files as
// they lie on disk, copier headers included.
//
// Layout (numbers big-endian): "PATCH", then records of a 3-byte offset,
// a 2-byte size and that many bytes (size 0: a 2-byte count and a fill
// byte to repeat), then "EOF" where the next offset would stand.
#pragma once

#include "messages/diagnostic.h"
#include "platform/file_system.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ips {

using Bytes = std::vector<std::uint8_t>;

// Largest data chunk a created record carries.
inline constexpr std::size_t kMaxChunk = 32768;
// The offset whose three bytes read "EOF": no record may start there.
inline constexpr std::size_t kEofOffset = 0x454F46;
// Largest offset three bytes hold.
inline constexpr std::size_t kMaxOffset = 0xFFFFFF;

// True when `modified` changes nothing in `base`: it is non-empty and
// equal to the first bytes of `base` (an IPS patch cannot shrink a file).
// Two empty files are identical too.
[[nodiscard]] bool IsIdentical(std::span<const std::uint8_t> base,
                               std::span<const std::uint8_t> modified);

// One record of a created patch: positions [start, end) of the modified
// file.
struct DifferenceRun {
    std::size_t start = 0;
    std::size_t end = 0;
    [[nodiscard]] std::size_t length() const { return end - start; }
};

// The records that turn `base` into `modified`. A position differs when
// `base` has no byte there or the bytes differ; differences fewer than 9
// equal bytes apart share one record. A record that would start at
// kEofOffset starts one byte earlier.
[[nodiscard]] std::vector<DifferenceRun> FindDifferenceRuns(std::span<const std::uint8_t> base,
                                                            std::span<const std::uint8_t> modified);

// The IPS file for `runs` over `modified`, each run cut into chunks of at
// most kMaxChunk bytes, no chunk starting at kEofOffset. nullopt when a
// chunk's offset does not fit in three bytes.
[[nodiscard]] std::optional<Bytes> EncodePatch(std::span<const std::uint8_t> modified,
                                               const std::vector<DifferenceRun>& runs);

// One record read from an IPS file.
struct Record {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // data bytes; 0 for a run-length record
    std::size_t data_at = 0; // position of the data in the IPS file
    std::uint32_t count = 0; // run-length records: times to write `fill`
    std::uint8_t fill = 0;
    [[nodiscard]] bool runLength() const { return size == 0; }
};

enum class ParseError { None, NoHeader, NoEof };

struct ParseResult {
    ParseError error = ParseError::None;
    std::vector<Record> records;
};

// Reads every record of `patch` up to its end marker. `onRecord` sees each
// record as soon as its header (and for run-length records its count and
// fill byte) is read, before its data are checked to be there.
[[nodiscard]] ParseResult ParsePatch(std::span<const std::uint8_t> patch,
                                     const std::function<void(const Record&)>& onRecord = {});

// Writes `records` of `patch` into `target` in order, growing it where a
// record reaches past its end.
void ApplyRecords(Bytes& target, std::span<const std::uint8_t> patch,
                  const std::vector<Record>& records);

// True when a patch-file name names an IPS file: the text after its last
// full stop holds no '/' or '\' and reads "ips", ignoring case.
[[nodiscard]] bool IsIpsFileName(std::string_view name);

// The IPS name the `i` command writes when none is given: `romPath` cut at
// the last full stop of its last path component, then ".ips".
[[nodiscard]] std::string DefaultIpsName(std::string_view romPath);

// The two files a patch is made from, read whole, their sizes logged
// (original_size, modified_size). KVERR_FILE_NOREAD for the first that
// cannot be read.
struct ComparedFiles {
    platform::Bytes original;
    platform::Bytes modified;
};
[[nodiscard]] Result<ComparedFiles> ReadComparedFiles(const char* original, const char* modified);

// The two images a checksummed patch is made of: both files read (as
// ReadComparedFiles reads them), each taken after its copier header of
// the given size (logged under original_header= and modified_header=),
// and a change of the headers noted. Fails when either file cannot be
// read or either image is 2 GiB or more (`format`, "BPS" say, names the
// patches in that message).
struct HeaderlessImages {
    ComparedFiles files;
    std::size_t originalSkipped = 0;
    std::size_t modifiedSkipped = 0;
    [[nodiscard]] std::span<const std::uint8_t> original() const {
        return std::span<const std::uint8_t>(files.original).subspan(originalSkipped);
    }
    [[nodiscard]] std::span<const std::uint8_t> modified() const {
        return std::span<const std::uint8_t>(files.modified).subspan(modifiedSkipped);
    }
};
[[nodiscard]] Result<HeaderlessImages>
ReadHeaderlessImages(const char* original, const char* modified, std::size_t originalHeader,
                     std::size_t modifiedHeader, const char* format);

// Writes the IPS file `ips` that turns `original` into `modified`. No file
// is written on failure.
[[nodiscard]] Status CreatePatchFile(const char* ips, const char* original, const char* modified);

// Applies the IPS file `ips` to `target` in place. Every record is checked
// before the target is touched, and the target is replaced whole; on
// failure the target is as it was.
[[nodiscard]] Status ApplyPatchFile(const char* ips, const char* target);

} // namespace ips

// The library-level calls over ips::CreatePatchFile and ips::ApplyPatchFile:
// 1, or 0 with the failure stored as the last error.
int Kelvarin_CreateIPS(const char* ips, const char* original, const char* modified);
int Kelvarin_ApplyIPS(const char* ips, const char* target);
