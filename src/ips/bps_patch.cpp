/*
 * Reads, applies and writes BPS patches, which rebuild a target image from a source image through
 * a list of copy and read actions. ReadHeader turns the frame of a patch into a Header; Apply
 * checks the source against it, then RunActions replays the actions into a target object, held in
 * memory or passed through a working file. The file-level functions add file access, logging and
 * leading bytes that the patch does not cover, and the exported entry points turn their Status
 * into an int. A Header belongs to the patch bytes it was read from, because it holds offsets and
 * a view into them.
 */
#include "ips/bps_patch.h"
#include "ips/ips_patch.h"

#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace bps {

namespace {

constexpr std::uint8_t kMagic[] = {'B', 'P', 'S', '1'};
// Three 32-bit values end a BPS patch: the CRC32 of the source, of the target and of the patch
// itself. ReadHeader takes the first two from here.
constexpr std::size_t kTrailer = 12;
// Copy distances never need to be larger than this: buffers stay below
// 2 GiB, so any farther copy is outside its buffer anyway.
constexpr std::uint64_t kFarthestDistance = std::uint64_t(1) << 40;

using patchcodec::Fault;
using patchcodec::ReadNumber;

} // namespace

// Fills `header` only after the last check has passed, so a refused patch leaves it as it was.
// Faults carry the offset at which the offending number or block starts. `header.metadata` points
// into `patch`, which must therefore outlive it.
Outcome ReadHeader(std::span<const std::uint8_t> patch, Header& header) {
    // The magic, three one-byte numbers and the trailer.
    if (Outcome frame =
            patchcodec::CheckFrame(patch, kMagic, sizeof kMagic + 3 + kTrailer, kTrailer);
        !frame.ok()) {
        return frame;
    }
    // Cannot wrap: CheckFrame was given the smallest allowed length, which already includes the
    // trailer.
    const std::size_t end = patch.size() - kTrailer;
    const std::span<const std::uint8_t> body = patch.first(end);
    // The numbers have no fixed width, so `at` moves on with each ReadNumber. Reading from `body`
    // instead of `patch` keeps a number that is cut short from running on into the trailer.
    std::size_t at = sizeof kMagic;
    std::optional<std::uint64_t> sizes[3];
    for (auto& size : sizes) {
        const std::size_t numberAt = at;
        size = ReadNumber(body, at);
        if (!size) {
            return Outcome::malformed("header cut short", numberAt);
        }
        // This limit also makes the later casts of these sizes to std::size_t lossless.
        if (*size > patchcodec::kMaxSize) {
            return Outcome::malformed("size of 2 GiB or more", numberAt);
        }
    }
    // Compared with the room left instead of adding to `at`, so a huge size cannot overflow the
    // sum.
    if (*sizes[2] > end - at) {
        return Outcome::malformed("metadata past the end", at);
    }
    header.sourceSize = *sizes[0];
    header.targetSize = *sizes[1];
    header.metadata = body.subspan(at, std::size_t(*sizes[2]));
    header.actionsAt = at + std::size_t(*sizes[2]);
    header.actionsEnd = end;
    header.sourceCrc = patchcodec::ReadLittleEndian32(patch, end);
    header.targetCrc = patchcodec::ReadLittleEndian32(patch, end + 4);
    return Outcome{};
}

namespace {

// The target as the actions write it, held in memory.
class MemoryTarget {
  public:
    // `reserve` is only a first guess at the capacity; the vector still grows past it when the
    // actions write more.
    explicit MemoryTarget(std::size_t reserve) { out_.reserve(reserve); }
    [[nodiscard]] std::size_t size() const { return out_.size(); }
    bool append(const std::uint8_t* data, std::size_t n) {
        out_.insert(out_.end(), data, data + n);
        return true;
    }
    // Copies `n` bytes from `from` on; the copy may run into what it
    // writes itself, one byte at a time.
    bool copyWithin(std::size_t from, std::size_t n) {
        const std::size_t written = out_.size();
        // Resizing may move the buffer, so the loop below indexes `out_` afresh and holds no
        // pointer from before. With "AB" written, from = 0 and n = 5, the loop reads its own
        // output from the third byte on and leaves "ABABABA".
        out_.resize(written + n);
        for (std::size_t k = 0; k < n; ++k) {
            out_[written + k] = out_[from + k];
        }
        return true;
    }
    [[nodiscard]] std::uint32_t crc() const { return patchcodec::Crc32(out_); }
    // Gives the buffer away without copying it, so this has to be the last use of the object.
    Bytes take() { return std::move(out_); }

  private:
    Bytes out_;
};

// The target as the actions write it, passed through a working file so
// that only a piece of it is in memory at a time; its CRC32 is computed
// as it goes. append and copyWithin return false when the file fails.
class FileTarget {
  public:
    bool open(const std::string& beside) { return file_.openScratch(beside); }
    // Counts the bytes still in memory too, so RunActions sees the same positions as with a
    // MemoryTarget.
    [[nodiscard]] std::size_t size() const { return flushed_ + pending_.size(); }
    // `data` must not point into `pending_`, which changes during the loop; copyWithin reads into
    // a buffer of its own first for that reason. After a false return the CRC already covers bytes
    // that were not stored, so the object is of no further use.
    bool append(const std::uint8_t* data, std::size_t n) {
        crc_ = patchcodec::Crc32(crc_, std::span<const std::uint8_t>(data, n));
        while (n > 0) {
            // Fills `pending_` up to exactly one piece. Appending 2.5 MiB to an empty target
            // writes 1 MiB at offset 0 and 1 MiB at offset 1 MiB, then keeps 0.5 MiB in memory.
            // That rest is never flushed at the end, since only the size and the CRC are wanted
            // from this object.
            const std::size_t k = std::min(n, kPiece - pending_.size());
            pending_.insert(pending_.end(), data, data + k);
            data += k;
            n -= k;
            if (pending_.size() == kPiece) {
                if (!file_.writeAt(std::int64_t(flushed_), pending_.data(), pending_.size())) {
                    return false;
                }
                flushed_ += pending_.size();
                pending_.clear();
            }
        }
        return true;
    }
    // `from` must lie before size(), which RunActions checks. A distance of 0 would give an empty
    // pattern, and the loops here would never end.
    bool copyWithin(std::size_t from, std::size_t n) {
        // Stays the same as the copy goes: the copy reads the bytes
        // written `distance` before those it writes.
        const std::size_t distance = size() - from;
        Bytes piece;
        if (distance < n && distance <= kCopyPiece) {
            // A copy that runs into itself repeats the `distance` bytes
            // before the end: whole repeats of them are written at once.
            Bytes pattern(distance);
            if (!read(from, pattern.data(), distance)) {
                return false;
            }
            // Holds whole repeats only, so each full piece ends where the pattern starts again and
            // the next can follow without a shift. With a distance of 3 the piece is 21845
            // repeats, 65535 bytes; a copy of 100000 bytes then appends 65535 and 34465. Just the
            // last append may stop inside a repeat.
            while (piece.size() + distance <= kCopyPiece) {
                piece.insert(piece.end(), pattern.begin(), pattern.end());
            }
            while (n > 0) {
                const std::size_t k = std::min(n, piece.size());
                if (!append(piece.data(), k)) {
                    return false;
                }
                n -= k;
            }
            return true;
        }
        piece.resize(std::min(n, kCopyPiece));
        while (n > 0) {
            // A piece no longer than `distance` reads only bytes that exist before it is appended.
            // A copy that overlaps itself from farther back than kCopyPiece thus still finds its
            // later input, written by the earlier rounds.
            const std::size_t k = std::min({n, kCopyPiece, distance});
            if (!read(from, piece.data(), k) || !append(piece.data(), k)) {
                return false;
            }
            from += k;
            n -= k;
        }
        return true;
    }
    [[nodiscard]] std::uint32_t crc() const { return crc_; }

  private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    static constexpr std::size_t kCopyPiece = std::size_t(1) << 16;

    // Reads `n` bytes written before, from `from` on.
    bool read(std::size_t from, std::uint8_t* out, std::size_t n) {
        // A range may straddle the border between file and memory. With 1048576 bytes flushed,
        // reading 10 bytes from 1048570 takes 6 from the file and the other 4 from the start of
        // `pending_`.
        if (from < flushed_) {
            const std::size_t k = std::min(n, flushed_ - from);
            if (file_.readAt(std::int64_t(from), out, k) != k) {
                return false;
            }
            from += k;
            out += k;
            n -= k;
        }
        std::copy_n(pending_.begin() + std::ptrdiff_t(from - flushed_), n, out);
        return true;
    }

    platform::RandomAccessFile file_;
    Bytes pending_; // the bytes after the first `flushed_`, not yet in the file
    std::size_t flushed_ = 0;
    std::uint32_t crc_ = 0;
};

// Runs the actions into `out` and checks the result's CRC32 (unless
// `crcChecked` says an earlier run did). A failure of `out` itself ends
// the run with an ok outcome and `failed` set.
template <class Target>
Outcome RunActions(const Header& header, std::span<const std::uint8_t> actions,
                   std::span<const std::uint8_t> source, Target& out, bool& failed,
                   bool crcChecked = false) {
    // `actions` starts at the first byte of the patch, not at the first action, so `at` and the
    // offsets in faults are positions in the patch file.
    const std::size_t targetSize = std::size_t(header.targetSize);
    failed = false;
    std::int64_t sourceOffset = 0;
    std::int64_t targetOffset = 0;
    std::size_t at = header.actionsAt;
    while (at < actions.size()) {
        const std::size_t written = out.size();
        const std::size_t actionAt = at;
        const std::optional<std::uint64_t> action = ReadNumber(actions, at);
        if (!action) {
            return Outcome::malformed("action cut short", actionAt);
        }
        // The low two bits choose the kind and the rest is the length less one, so no action is
        // empty. The number 22 is kind 2, a source copy, with length (22 >> 2) + 1 = 6.
        const auto kind = ActionKind(*action & 3);
        const std::uint64_t length = (*action >> 2) + 1;
        // Each action passes this test before it writes, so `written` never exceeds `targetSize`
        // and the subtraction cannot wrap.
        if (length > targetSize - written) {
            return Outcome::malformed("action past the end of the target", actionAt);
        }
        const std::size_t len = std::size_t(length);
        std::int64_t* offset = kind == SourceCopy ? &sourceOffset : &targetOffset;
        if (kind == SourceCopy || kind == TargetCopy) {
            const std::optional<std::uint64_t> distance = ReadNumber(actions, at);
            if (!distance) {
                return Outcome::malformed("action cut short", actionAt);
            }
            // Checked before the signed addition below: an offset left by an earlier copy is
            // small, so adding at most 2^40 to it cannot overflow.
            if ((*distance >> 1) > kFarthestDistance) {
                return Outcome::malformed(kind == SourceCopy ? "copy outside the source"
                                                             : "copy outside the target",
                                          actionAt);
            }
            // The lowest bit is the sign: 6 moves the offset forward by 3, 7 moves it back by 3.
            // The move starts from where the previous copy of the same kind ended, and each of the
            // two kinds keeps its own offset.
            const auto magnitude = std::int64_t(*distance >> 1);
            *offset += (*distance & 1) ? -magnitude : magnitude;
        }
        bool stored = true;
        switch (kind) {
        case SourceRead:
            // This kind carries no offset: it takes the source bytes at the same position as the
            // output has reached.
            if (written + len > source.size()) {
                return Outcome::malformed("read past the end of the source", actionAt);
            }
            stored = out.append(source.data() + written, len);
            break;
        case TargetRead:
            // The bytes to write stand in the patch itself, right after the action's number, and
            // `at` has to step over them to reach the next action.
            if (len > actions.size() - at) {
                return Outcome::malformed("bytes cut short", actionAt);
            }
            stored = out.append(actions.data() + at, len);
            at += len;
            break;
        case SourceCopy:
            // The sign is tested first, because a negative offset would turn into a huge value in
            // the cast.
            if (sourceOffset < 0 || std::uint64_t(sourceOffset) + len > source.size()) {
                return Outcome::malformed("copy outside the source", actionAt);
            }
            stored = out.append(source.data() + sourceOffset, len);
            sourceOffset += std::int64_t(len);
            break;
        case TargetCopy:
            // Only bytes already written may be copied.
            if (targetOffset < 0 || std::uint64_t(targetOffset) >= written) {
                return Outcome::malformed("copy outside the target", actionAt);
            }
            // Only the start has to be written already; the length may run past it. With 4 bytes
            // written, offset 3 and length 5, the last byte is repeated five times.
            stored = out.copyWithin(std::size_t(targetOffset), len);
            targetOffset += std::int64_t(len);
            break;
        }
        if (!stored) {
            failed = true;
            return Outcome{};
        }
    }
    // Too many bytes were refused action by action, so a difference here means too few. A target
    // of size 0 with no actions passes.
    if (out.size() != targetSize) {
        return Outcome::malformed("actions end before the target", at);
    }
    if (crcChecked) {
        return Outcome{};
    }
    const std::uint32_t targetCrc = out.crc();
    if (targetCrc != header.targetCrc) {
        Outcome o;
        o.fault = Fault::WrongResult;
        o.expectedCrc = header.targetCrc;
        o.foundCrc = targetCrc;
        return o;
    }
    return Outcome{};
}

} // namespace

// `header` must come from ReadHeader on this same `patch`. `target` is assigned only on success.
// An empty `workingBeside` turns the working file off and leaves the run in memory alone.
Outcome Apply(const Header& header, std::span<const std::uint8_t> patch,
              std::span<const std::uint8_t> source, Bytes& target,
              const std::string& workingBeside) {
    // Computed even when the sizes differ, so that the refusal can report both the size and the
    // CRC32 found.
    const std::uint32_t sourceCrc = patchcodec::Crc32(source);
    if (source.size() != header.sourceSize || sourceCrc != header.sourceCrc) {
        Outcome o;
        o.fault = Fault::WrongSource;
        o.expectedSize = header.sourceSize;
        o.expectedCrc = header.sourceCrc;
        o.foundSize = source.size();
        o.foundCrc = sourceCrc;
        return o;
    }
    const std::span<const std::uint8_t> actions = patch.first(header.actionsEnd);
    bool failed = false;
    bool crcChecked = false;
    if (!workingBeside.empty() && patchcodec::CheckResultFirst(header.targetSize, source.size())) {
        // A target much larger than its source is checked first through a
        // working file; where none can be made or written, it is checked
        // in memory below.
        FileTarget checked;
        if (checked.open(workingBeside)) {
            // A bad patch ends here, before the large target takes any memory. An ok outcome is
            // not enough to count as checked: `failed` tells whether the file gave out midway, and
            // then the run below checks the CRC32 itself.
            if (Outcome outcome = RunActions(header, actions, source, checked, failed);
                !outcome.ok()) {
                return outcome;
            }
            crcChecked = !failed;
        }
    }
    // The output grows as the actions write it, so that a patch that only
    // claims a large target is refused before memory is taken for it.
    MemoryTarget out(std::min(std::size_t(header.targetSize), source.size() + patch.size()));
    // Repeats the same actions on the same source, so a CRC32 verified through the file holds for
    // this output as well. `failed` needs no look afterwards, since a MemoryTarget never returns
    // false.
    if (Outcome outcome = RunActions(header, actions, source, out, failed, crcChecked);
        !outcome.ok()) {
        return outcome;
    }
    target = out.take();
    return Outcome{};
}

namespace {

// Metadata as one log value: control bytes shown as '.', at most 200.
std::string MetadataForLog(std::span<const std::uint8_t> metadata) {
    std::string text;
    for (std::uint8_t b : metadata.first(std::min<std::size_t>(metadata.size(), 200))) {
        // A line break in the metadata becomes '.', so the value stays on one log line. Bytes from
        // 0x80 up pass unchanged.
        text.push_back(b < 0x20 || b == 0x7F ? '.' : char(b));
    }
    return text;
}

} // namespace

Status CreatePatchFile(const char* bps, const char* original, const char* modified,
                       std::size_t originalHeader, std::size_t modifiedHeader) {
    LogEntry("Kelvarin_CreateBPS", {bps, original, modified});
    const Result<ips::HeaderlessImages> images =
        ips::ReadHeaderlessImages(original, modified, originalHeader, modifiedHeader, "BPS");
    if (!images) {
        return images.diagnostic();
    }
    // Both spans are views of data reached through `images`, which has to stay alive until Create
    // is done.
    const std::span<const std::uint8_t> base = images.value().original();
    const std::span<const std::uint8_t> changed = images.value().modified();
    ActionCounts counts;
    const Bytes patch = Create(base, changed, &counts);
    // The order must follow the numbers of the action kinds, because the loop uses `kind` to index
    // the names and the counts alike.
    static constexpr const char* kNames[] = {"source_read", "target_read", "source_copy",
                                             "target_copy"};
    for (int kind = 0; kind < 4; ++kind) {
        LogDetail(kNames[kind],
                  FormatText("%llu, length=%llu", (unsigned long long)counts.actions[kind],
                             (unsigned long long)counts.bytes[kind]));
    }
    LogDetailDecimal("bps_file_size", (long long)patch.size());
    // The length is known only once the patch is built, so this test comes after Create but before
    // anything is written.
    if (patch.size() > patchcodec::kMaxSize) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"BPS patches of 2 GiB or more"});
    }
    if (!bps || !platform::WriteFileAtomically(bps, patch)) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, patchcodec::NamedFile(bps));
    }
    return {};
}

Status ApplyPatchFile(const char* bps, const char* target, std::size_t headerSize,
                      std::size_t* skipped) {
    LogEntry("Kelvarin_ApplyBPS", {bps, target});
    // A null name and an unreadable file both end as an empty optional and give the same
    // diagnostic.
    std::optional<platform::Bytes> patch = bps ? platform::ReadWholeFile(bps) : std::nullopt;
    if (!patch) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchcodec::NamedFile(bps));
    }
    LogDetailDecimal("bps_file_size", (long long)patch->size());
    Header header;
    // `header.metadata` refers to the bytes in `patch`, so `patch` must be neither changed nor
    // released while `header` is in use.
    if (Outcome read = ReadHeader(*patch, header); !read.ok()) {
        return patchcodec::RefusalOf(read, bps, "BPS file");
    }
    LogDetailDecimal("source_size", (long long)header.sourceSize);
    LogDetailDecimal("target_size", (long long)header.targetSize);
    LogDetailDecimal("metadata_size", (long long)header.metadata.size());
    if (!header.metadata.empty()) {
        LogDetail("metadata", MetadataForLog(header.metadata)); // shown, otherwise ignored
    }
    LogDetail("source_crc32", FormatText("%08X", header.sourceCrc));
    LogDetail("target_crc32", FormatText("%08X", header.targetCrc));
    // Tested before the target file is opened, so a declared size that is refused costs no read of
    // the image.
    if (Status fits = patchcodec::CheckDeclaredImageSize(header.targetSize, bps); !fits) {
        return fits;
    }

    std::optional<platform::Bytes> original;
    // Writability is tested up front, so that no patch is worked through for a file that could not
    // take the result. A null name or a failed read leaves `original` empty and is reported in the
    // same way.
    if (target && platform::IsWritable(target)) {
        original = platform::ReadWholeFile(target);
    }
    if (!original) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    // Chooses how many leading bytes of the file stay out of the patching. If no part matches the
    // size and CRC32 in the header, the fallback still gives Apply a part to examine, and its own
    // source check then supplies the sizes and CRCs for the refusal.
    const std::size_t skip =
        patchcodec::MatchingPart(*original, headerSize, header.sourceSize, header.sourceCrc)
            .value_or(patchcodec::PartToReport(*original, headerSize, header.sourceSize));
    Bytes result;
    if (Outcome applied = Apply(
            header, *patch, std::span<const std::uint8_t>(*original).subspan(skip), result, target);
        !applied.ok()) {
        return patchcodec::RefusalOf(applied, bps, "BPS file");
    }
    patchcodec::LogHeaderUse(headerSize, skip);
    // Puts the skipped bytes back in front unchanged: with a skip of 512, the new file is the
    // first 512 bytes of the old one followed by the patched image.
    result.insert(result.begin(), original->begin(), original->begin() + std::ptrdiff_t(skip));
    if (skipped) {
        *skipped = skip;
    }
    // A result equal to the file is not written again and still counts as success. `*skipped` is
    // set before this point, so the caller has it even if the write fails.
    if (result != *original && !platform::WriteFileAtomically(target, result)) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    return {};
}

} // namespace bps

int Kelvarin_CreateBPS(const char* bps, const char* original, const char* modified,
                       std::size_t originalHeader, std::size_t modifiedHeader) {
    return patchcodec::Reported(
        bps::CreatePatchFile(bps, original, modified, originalHeader, modifiedHeader));
}

int Kelvarin_ApplyBPS(const char* bps, const char* target, std::size_t headerSize,
                      std::size_t* skipped) {
    return patchcodec::Reported(bps::ApplyPatchFile(bps, target, headerSize, skipped));
}
