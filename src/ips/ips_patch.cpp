/*
 * Creates and applies IPS patches, which are lists of records saying which bytes to write at which
 * offset. Creating reads both files, finds the runs of differing bytes, cuts them into records and
 * writes the patch; applying parses the whole patch, changes a copy of the target in memory and
 * then writes it back. The format marks its end with the letters EOF where an offset would stand,
 * so the run finder and the encoder both keep records from starting at the offset that reads the
 * same. ReadHeaderlessImages also loads a pair of images without their copier headers for patches
 * limited to patchcodec::kMaxSize.
 */
#include "ips/ips_patch.h"
#include "ips/patch_codec.h"
#include "ips/patch_formats.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "messages/error_record.h"
#include "messages/lock_wait.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ips {

namespace {

// An array of characters without a terminating zero, so that sizeof is the exact length compared
// and skipped in ParsePatch.
constexpr std::uint8_t kHeader[] = {'P', 'A', 'T', 'C', 'H'};
constexpr std::uint8_t kEndMarker[] = {'E', 'O', 'F'};

// Positions looked at past an equal byte before a record ends there.
constexpr std::size_t kLookAhead = 8;

// Most significant byte first: 01 02 03 reads as 0x010203. `count` may be at most 4, and the
// bounds are not checked here, so ParsePatch compares with the patch's size before each call.
std::uint32_t ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[at + std::size_t(i)];
    }
    return value;
}

void AppendBigEndian(Bytes& out, std::size_t value, int count) {
    // Only the low `count` bytes are written and higher ones are dropped, which is why EncodePatch
    // checks the offset before calling this.
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// The first position from `i` on at which the two files hold the same
// bytes no longer, or the end of the shorter one: 64 and then 8 bytes
// compared at a time, since long equal stretches are what the files
// mostly hold.
std::size_t EndOfEqualWords(std::span<const std::uint8_t> base,
                            std::span<const std::uint8_t> modified, std::size_t i) {
    const std::size_t common = std::min(base.size(), modified.size());
    while (i + 64 <= common && std::memcmp(base.data() + i, modified.data() + i, 64) == 0) {
        i += 64;
    }
    // Stops at the first 8-byte step that differs or would pass the shorter file, so up to 7 equal
    // bytes may still lie ahead of the result. FindDifferenceRuns steps over those one at a time.
    while (i + 8 <= common && std::memcmp(base.data() + i, modified.data() + i, 8) == 0) {
        i += 8;
    }
    return i;
}

} // namespace

bool IsIdentical(std::span<const std::uint8_t> base, std::span<const std::uint8_t> modified) {
    std::size_t i = 0;
    while (i < base.size() && i < modified.size() && base[i] == modified[i]) {
        ++i;
    }
    // True when `modified` is wholly matched by the start of `base`, even if `base` goes on: "AB"
    // against a base of "ABCD" counts as identical, since no byte would have to be written. An
    // empty `modified` is identical only to an empty `base`.
    return i == modified.size() && (!modified.empty() || base.empty());
}

std::vector<DifferenceRun> FindDifferenceRuns(std::span<const std::uint8_t> base,
                                              std::span<const std::uint8_t> modified) {
    const std::size_t nm = modified.size();
    // Bytes past the end of `base` count as different, so everything a longer modified file adds
    // lands in a run. Positions past the end of `modified` are never looked at.
    auto differs = [&](std::size_t p) { return p >= base.size() || base[p] != modified[p]; };
    std::vector<DifferenceRun> runs;
    std::size_t i = 0;
    for (;;) {
        i = EndOfEqualWords(base, modified, i);
        while (i < nm && !differs(i)) {
            ++i;
        }
        if (i >= nm) {
            break;
        }
        DifferenceRun run{i, i};
        std::size_t j = i;
        while (j < nm) {
            if (differs(j)) {
                ++j;
                continue;
            }
            // An equal byte: the record goes on only when another
            // difference follows within the look-ahead.
            std::size_t next = j + 1;
            // Up to 8 equal bytes between two differences are taken into the run. With differences
            // at 10 and 19, j is 11 and the limit 20, so 19 is found and the run goes on; with the
            // second one at 20 the search reaches the limit and the run ends at 11.
            std::size_t limit = std::min(nm, j + 1 + kLookAhead);
            while (next < limit && !differs(next)) {
                ++next;
            }
            if (next >= limit) {
                break;
            }
            j = next;
        }
        run.end = j;
        // The byte before the run is equal in both files, or the run would have begun earlier, so
        // writing it again does no harm. It cannot fall into the previous run either, which ended
        // at an equal byte with more equal bytes after it.
        if (run.start == kEofOffset) {
            run.start -= 1; // an offset reading "EOF" would end the file
        }
        runs.push_back(run);
        // `j` is either the end of the file or an equal byte, so the next search starts behind
        // this run and the loop always moves on.
        i = j;
    }
    return runs;
}

// Turns each run into one or more records of a 3-byte offset, a 2-byte size and the bytes
// themselves; it writes no fill records. A run must not start at kEofOffset: FindDifferenceRuns
// sees to that, and here only the chunks after the first are kept off it.
std::optional<Bytes> EncodePatch(std::span<const std::uint8_t> modified,
                                 const std::vector<DifferenceRun>& runs) {
    Bytes out(std::begin(kHeader), std::end(kHeader));
    for (const DifferenceRun& run : runs) {
        std::size_t at = run.start;
        while (at < run.end) {
            std::size_t size = std::min(kMaxChunk, run.end - at);
            // The next chunk would start exactly at the offset that reads as the end marker.
            // Giving up one byte here makes it start at kEofOffset - 1. The last chunk of a run
            // has no successor and needs no change.
            if (at + size < run.end && at + size == kEofOffset) {
                size -= 1; // the next chunk starts one byte earlier
            }
            // Checked for each chunk and not only for each run, since a long run can begin within
            // reach and have later chunks beyond it. The whole patch is then given up.
            if (at > kMaxOffset) {
                return std::nullopt;
            }
            AppendBigEndian(out, at, 3);
            AppendBigEndian(out, size, 2);
            out.insert(out.end(), modified.begin() + std::ptrdiff_t(at),
                       modified.begin() + std::ptrdiff_t(at + size));
            at += size;
        }
    }
    out.insert(out.end(), std::begin(kEndMarker), std::end(kEndMarker));
    return out;
}

// Reads records until the end marker and checks that each one lies inside the patch, so
// ApplyRecords can use the offsets without checking them again. A patch that ends early gives
// NoEof, with the records completed so far still in the result.
ParseResult ParsePatch(std::span<const std::uint8_t> patch,
                       const std::function<void(const Record&)>& onRecord) {
    ParseResult result;
    if (patch.size() < sizeof kHeader || std::memcmp(patch.data(), kHeader, sizeof kHeader) != 0) {
        result.error = ParseError::NoHeader;
        return result;
    }
    const std::size_t n = patch.size();
    std::size_t at = sizeof kHeader;
    for (;;) {
        if (at + 3 > n) {
            result.error = ParseError::NoEof;
            return result;
        }
        // The marker is looked for before the three bytes are read as an offset, because the two
        // share the same place. Bytes after the marker are not read.
        if (std::memcmp(patch.data() + at, kEndMarker, sizeof kEndMarker) == 0) {
            return result;
        }
        if (at + 5 > n) {
            result.error = ParseError::NoEof;
            return result;
        }
        Record record;
        record.offset = ReadBigEndian(patch, at, 3);
        record.size = ReadBigEndian(patch, at + 3, 2);
        at += 5;
        if (record.size > 0) {
            // The callback hears of the record before its data is known to be complete, so a
            // record cut short is still reported to it but never reaches `records`.
            record.data_at = at;
            if (onRecord) {
                onRecord(record);
            }
            if (at + record.size > n) {
                result.error = ParseError::NoEof;
                return result;
            }
            at += record.size;
        } else {
            if (at + 3 > n) {
                result.error = ParseError::NoEof;
                return result;
            }
            // A size of 0 marks a fill record: a 2-byte count and the byte to repeat. The bytes 00
            // 01 00, 00 00, 00 10, FF write 16 bytes of 0xFF at offset 0x100.
            record.count = ReadBigEndian(patch, at, 2);
            record.fill = patch[at + 2];
            at += 3;
            if (onRecord) {
                onRecord(record);
            }
        }
        result.records.push_back(record);
    }
}

// Writes the records in patch order, so where two overlap the later one wins. `records` must come
// from parsing this same `patch`, since data_at points into it. The target can grow but never
// shrinks.
void ApplyRecords(Bytes& target, std::span<const std::uint8_t> patch,
                  const std::vector<Record>& records) {
    for (const Record& record : records) {
        std::size_t length = record.runLength() ? record.count : record.size;
        if (length == 0) {
            continue; // a run of no bytes writes nothing, not even the length
        }
        // A target of 100 bytes and a record of 10 bytes at offset 200 give a size of 210, with
        // zeros from 100 to 199.
        std::size_t end = std::size_t(record.offset) + length;
        if (target.size() < end) {
            target.resize(end, 0); // a write past the end extends the file
        }
        auto to = target.begin() + std::ptrdiff_t(record.offset);
        if (record.runLength()) {
            std::fill_n(to, length, record.fill);
        } else {
            std::copy_n(patch.begin() + std::ptrdiff_t(record.data_at), length, to);
        }
    }
}

bool IsIpsFileName(std::string_view name) {
    const PatchFormat* format = PatchFormatOfName(name);
    return format != nullptr && format->kind == PatchFormatKind::Ips;
}

std::string DefaultIpsName(std::string_view romPath) {
    // Only a found extension is cut off; a name without one simply gets ".ips" added.
    if (std::optional<std::size_t> dot = LastExtensionDot(romPath)) {
        romPath = romPath.substr(0, *dot);
    }
    return std::string(romPath) + ".ips";
}

// The original is read first, so when neither file can be read the error names the original. A
// null name is treated like a file that cannot be read.
Result<ComparedFiles> ReadComparedFiles(const char* original, const char* modified) {
    std::optional<platform::Bytes> base =
        original ? platform::ReadWholeFile(original) : std::nullopt;
    if (!base) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchcodec::NamedFile(original));
    }
    LogDetailDecimal("original_size", (long long)base->size());
    std::optional<platform::Bytes> changed =
        modified ? platform::ReadWholeFile(modified) : std::nullopt;
    if (!changed) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchcodec::NamedFile(modified));
    }
    LogDetailDecimal("modified_size", (long long)changed->size());
    return ComparedFiles{std::move(*base), std::move(*changed)};
}

namespace {

// Logs "header_changes=not in the patch" when both files have a copier
// header of those sizes and the headers differ: a patch of the images
// alone does not carry them.
void NoteHeaderChanges(const ComparedFiles& files, std::size_t originalHeader,
                       std::size_t modifiedHeader) {
    // Besides headers of different sizes, files no longer than their header are passed over, which
    // also keeps the comparison below inside both buffers.
    if (originalHeader == 0 || originalHeader != modifiedHeader ||
        files.original.size() <= originalHeader || files.modified.size() <= modifiedHeader) {
        return;
    }
    if (!std::equal(files.original.begin(), files.original.begin() + std::ptrdiff_t(originalHeader),
                    files.modified.begin())) {
        LogDetail("header_changes", "not in the patch");
    }
}

// `file` after its first `header` bytes (a copier header), logged under
// `key` when there is one; the whole file when it is not longer.
std::span<const std::uint8_t> WithoutHeader(const platform::Bytes& file, std::size_t header,
                                            const char* key) {
    // Treating a file no longer than its header as having none means the result is never made
    // empty by the cut.
    if (header == 0 || header >= file.size()) {
        return file;
    }
    LogDetailDecimal(key, (long long)header);
    return std::span<const std::uint8_t>(file).subspan(header);
}

} // namespace

// Loads both files and checks the sizes of what remains after their headers. The `format` name is
// used only in the message for images that are too large.
Result<HeaderlessImages> ReadHeaderlessImages(const char* original, const char* modified,
                                              std::size_t originalHeader,
                                              std::size_t modifiedHeader, const char* format) {
    Result<ComparedFiles> files = ReadComparedFiles(original, modified);
    if (!files) {
        return files.diagnostic();
    }
    HeaderlessImages images;
    images.files = std::move(files).value();
    // Both spans look into `images.files`, so the files have to be moved there before the spans
    // are taken.
    const std::span<const std::uint8_t> base =
        WithoutHeader(images.files.original, originalHeader, "original_header");
    const std::span<const std::uint8_t> changed =
        WithoutHeader(images.files.modified, modifiedHeader, "modified_header");
    // Worked out from the spans and not copied from the arguments, because WithoutHeader may have
    // kept the whole file; the value is then 0. A file of 524800 bytes with a 512-byte header
    // gives 512.
    images.originalSkipped = images.files.original.size() - base.size();
    images.modifiedSkipped = images.files.modified.size() - changed.size();
    NoteHeaderChanges(images.files, originalHeader, modifiedHeader);
    if (base.size() > patchcodec::kMaxSize || changed.size() > patchcodec::kMaxSize) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown",
                              {FormatText("%s patches of 2 GiB or more", format)});
    }
    return images;
}

// Nothing is written until both files are read, found to differ and encoded, so any earlier
// failure leaves an existing patch file untouched.
Status CreatePatchFile(const char* ips, const char* original, const char* modified) {
    LogEntry("Kelvarin_CreateIPS", {ips, original, modified});
    Result<ComparedFiles> files = ReadComparedFiles(original, modified);
    if (!files) {
        return files.diagnostic();
    }
    const platform::Bytes& base = files.value().original;
    const platform::Bytes& changed = files.value().modified;

    if (changed.empty() && !base.empty()) {
        // A patch can only write bytes: it cannot turn a file into nothing.
        return Diagnostic::of(KVERR_FILE_INVALID, patchcodec::NamedFile(modified), {"ROM image"});
    }
    if (IsIdentical(base, changed)) {
        return Diagnostic::of(KVERR_IPS_IDENTICAL, "unknown");
    }
    // The runs hold positions only; EncodePatch takes the bytes from `changed`, so both calls must
    // be given the same modified file.
    std::vector<DifferenceRun> runs = FindDifferenceRuns(base, changed);
    for (const DifferenceRun& run : runs) {
        // The value shown is the offset just past the record.
        LogDetail("address", FormatText("0x%X, length=%d", unsigned(run.end), int(run.length())));
    }
    std::optional<Bytes> patch = EncodePatch(changed, runs);
    if (!patch) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"IPS patches beyond 16 MiB"});
    }
    if (!ips || !platform::WriteFileAtomically(ips, *patch)) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, patchcodec::NamedFile(ips));
    }
    return {};
}

// The patch is read and fully parsed before the target is locked or opened, so a damaged patch
// cannot affect it. All changes are made to a copy in memory.
Status ApplyPatchFile(const char* ips, const char* target) {
    LogEntry("Kelvarin_ApplyIPS", {ips, target});
    std::optional<platform::Bytes> patch = ips ? platform::ReadWholeFile(ips) : std::nullopt;
    if (!patch) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchcodec::NamedFile(ips));
    }
    LogDetailDecimal("ips_file_size", (long long)patch->size());

    // Each record is logged while parsing goes on, so the log of a damaged patch shows how far it
    // could be read.
    ParseResult parsed = ParsePatch(*patch, [](const Record& record) {
        if (record.runLength()) {
            LogDetail("address", FormatText("0x%X, count=%d, byte=0x%X", record.offset,
                                            int(record.count), unsigned(record.fill)));
        } else {
            LogDetail("address", FormatText("0x%X, length=%d", record.offset, int(record.size)));
        }
    });
    if (parsed.error == ParseError::NoHeader) {
        return Diagnostic::of(KVERR_FILE_INVALID, patchcodec::NamedFile(ips), {"IPS file"});
    }
    if (parsed.error == ParseError::NoEof) {
        return Diagnostic::of(KVERR_IPS_NO_EOF, patchcodec::NamedFile(ips));
    }

    // Another run changing the same file finishes first.
    platform::FileLock lock;
    // Taken before the target is read and held until the function returns: a change made by
    // another run between the read and the write would otherwise be lost.
    if (target && !LockFileForRun(lock, target)) {
        return ReportedLastError();
    }
    std::optional<platform::Bytes> original;
    // A target that is null, not writable or not readable ends in the same error, and one that is
    // not writable is not even read.
    if (target && platform::IsWritable(target)) {
        original = platform::ReadWholeFile(target);
    }
    if (!original) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    platform::Bytes result = *original;
    ApplyRecords(result, *patch, parsed.records);
    // Compares sizes as well as bytes, so a patch that only adds zeros at the end still counts as
    // a change.
    if (result == *original) {
        return {}; // a patch that changes nothing leaves the target alone
    }
    // Where the target must be written in place, only the records' bytes are.
    std::vector<platform::ByteRange> changed;
    // Each range is an offset and a length, chosen as in ApplyRecords: the count for a fill
    // record, the size for a data record.
    for (const Record& record : parsed.records) {
        changed.push_back({record.offset, record.runLength() ? record.count : record.size});
    }
    platform::WriteOutcome outcome = platform::WriteFile(target, result, &changed);
    if (outcome == platform::WriteOutcome::Failed) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    if (outcome == platform::WriteOutcome::InPlace) {
        LogDetail("written", "in place");
    }
    return {};
}

} // namespace ips

// The global counterpart of ips::CreatePatchFile, with the Status passed through
// patchcodec::Reported to give an int.
int Kelvarin_CreateIPS(const char* ips, const char* original, const char* modified) {
    return patchcodec::Reported(ips::CreatePatchFile(ips, original, modified));
}

int Kelvarin_ApplyIPS(const char* ips, const char* target) {
    return patchcodec::Reported(ips::ApplyPatchFile(ips, target));
}
