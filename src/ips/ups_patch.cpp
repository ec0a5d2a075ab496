/*
 * Makes UPS patches and applies them, first on byte spans and then on files. Applying goes through
 * ReadHeader, whose Header gives Apply the sizes, the CRC32s and the bounds of the records, so
 * both must be given the same patch bytes. Apply picks the direction by matching the input against
 * both recorded files, then runs the records through WalkRecords. The file functions add reading,
 * copier header handling, logging and an atomic write, and turn an Outcome into a Status.
 */
#include "ips/ups_patch.h"
#include "ips/ips_patch.h"

#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ups {

namespace {

constexpr std::uint8_t kMagic[] = {'U', 'P', 'S', '1'};
constexpr std::size_t kTrailer = 12;

using patchcodec::Fault;
using patchcodec::ReadNumber;

// Walks the records as Apply does, with the same checks, but computes the
// output's CRC32 as its bytes go by instead of keeping them: records only
// move forward, so each output byte is known once the walk has passed it.
// Refuses the result when the CRC32 is not `expectedCrc`.
Outcome CheckResult(std::span<const std::uint8_t> records, std::size_t at, std::size_t span,
                    std::span<const std::uint8_t> input, std::size_t outputSize,
                    std::uint32_t expectedCrc) {
    // Lets a long stretch of zeros past the input's end be checksummed in blocks of 64 KiB without
    // allocating it.
    static constexpr std::uint8_t kZeros[1 << 16] = {};
    std::uint32_t crc = 0;
    std::size_t done = 0; // output bytes counted so far
    // Counts the unchanged bytes up to `end` (the input's, then zeros).
    auto unchangedUpTo = [&](std::size_t end) {
        // Records may reach past the output when it is the shorter of the two files; those
        // positions are not part of its CRC32.
        end = std::min(end, outputSize);
        while (done < end) {
            std::size_t n = end - done;
            // Each pass stays on one side of the input's end. With 5 input bytes and 8 output
            // bytes, the first pass counts 5 bytes of input and the second 3 zeros.
            if (done < input.size()) {
                n = std::min(n, input.size() - done);
                crc = patchcodec::Crc32(crc, input.subspan(done, n));
            } else {
                n = std::min(n, sizeof kZeros);
                crc = patchcodec::Crc32(crc, std::span<const std::uint8_t>(kZeros, n));
            }
            done += n;
        }
    };
    // The byte a closing 0 stands for is not counted at once but with the next unchanged stretch.
    // For a record at 3 with two XOR bytes, 0 to 2 are counted first, then the changed 3 and 4,
    // leaving `done` at 5; if the next record skips 2 it starts at 8, and 5 to 7 are counted then.
    const Outcome walked = WalkRecords(
        records, at, span, [&](std::uint64_t position) { unchangedUpTo(std::size_t(position)); },
        [&](std::uint64_t position, std::uint8_t x) {
            if (position < outputSize) {
                const std::uint8_t old = position < input.size() ? input[position] : 0;
                const std::uint8_t changed = std::uint8_t(old ^ x);
                crc = patchcodec::Crc32(crc, std::span<const std::uint8_t>(&changed, 1));
                done = std::size_t(position) + 1;
            }
        },
        [](std::uint64_t, std::uint64_t) {});
    if (!walked.ok()) {
        return walked;
    }
    // Counts what follows the last record, or the whole output when there are no records.
    unchangedUpTo(outputSize);
    if (crc != expectedCrc) {
        Outcome o;
        o.fault = Fault::WrongResult;
        o.expectedCrc = expectedCrc;
        o.foundCrc = crc;
        return o;
    }
    return Outcome{};
}

} // namespace

Outcome ReadHeader(std::span<const std::uint8_t> patch, Header& header) {
    // The magic, two one-byte numbers and the trailer.
    if (Outcome frame =
            patchcodec::CheckFrame(patch, kMagic, sizeof kMagic + 2 + kTrailer, kTrailer);
        !frame.ok()) {
        return frame;
    }
    // Relies on the frame check above: for a patch shorter than the trailer this subtraction would
    // wrap around.
    const std::size_t end = patch.size() - kTrailer;
    // Leaving the trailer out keeps a size number from running on into the CRC32 bytes.
    const std::span<const std::uint8_t> body = patch.first(end);
    std::size_t at = sizeof kMagic;
    std::uint64_t sizes[2] = {};
    for (auto& size : sizes) {
        // ReadNumber moves `at`, so the start is kept for a fault to point at the number itself.
        const std::size_t numberAt = at;
        const std::optional<std::uint64_t> value = ReadNumber(body, at);
        if (!value) {
            return Outcome::malformed("header cut short", numberAt);
        }
        if (*value > patchcodec::kMaxSize) {
            return Outcome::malformed("size of 2 GiB or more", numberAt);
        }
        size = *value;
    }
    // The header is filled only once both sizes have passed, so a failure leaves it as the caller
    // had it.
    header.sourceSize = sizes[0];
    header.targetSize = sizes[1];
    header.recordsAt = at;
    header.recordsEnd = end;
    header.sourceCrc = patchcodec::ReadLittleEndian32(patch, end);
    header.targetCrc = patchcodec::ReadLittleEndian32(patch, end + 4);
    return Outcome{};
}

Outcome Apply(const Header& header, std::span<const std::uint8_t> patch,
              std::span<const std::uint8_t> input, Bytes& output, Direction& direction) {
    const std::uint32_t inputCrc = patchcodec::Crc32(input);
    std::uint64_t outputSize = 0;
    std::uint32_t expectedCrc = 0;
    // Forward is tried first, so it wins when source and target share both size and CRC32.
    if (input.size() == header.sourceSize && inputCrc == header.sourceCrc) {
        direction = Direction::Forward;
        outputSize = header.targetSize;
        expectedCrc = header.targetCrc;
    } else if (input.size() == header.targetSize && inputCrc == header.targetCrc) {
        direction = Direction::Reverse;
        outputSize = header.sourceSize;
        expectedCrc = header.sourceCrc;
    } else {
        // The input matched neither file; the refusal quotes the source's size and CRC32 as the
        // expected ones.
        Outcome o;
        o.fault = Fault::WrongSource;
        o.expectedSize = header.sourceSize;
        o.expectedCrc = header.sourceCrc;
        o.foundSize = input.size();
        o.foundCrc = inputCrc;
        return o;
    }
    // The records cover the longer of the two files, so that either can be
    // made from the other.
    const std::size_t span = std::size_t(std::max(header.sourceSize, header.targetSize));
    const std::span<const std::uint8_t> records = patch.first(header.recordsEnd);
    // Checking first costs a second walk over the records, but a bad patch is then refused before
    // the working copy is allocated.
    const bool checkFirst = patchcodec::CheckResultFirst(outputSize, input.size());
    if (checkFirst) {
        if (Outcome checked = CheckResult(records, header.recordsAt, span, input,
                                          std::size_t(outputSize), expectedCrc);
            !checked.ok()) {
            return checked;
        }
    }
    // Grown only where records reach, so that a patch that merely claims a
    // large file takes no memory for it before its records are checked.
    Bytes work(input.begin(), input.end());
    const Outcome walked = WalkRecords(
        records, header.recordsAt, span, [](std::uint64_t) {},
        [&](std::uint64_t position, std::uint8_t x) {
            // Added bytes are 0, so the XOR below stores `x` itself. With 4 input bytes and a
            // change at position 6, the buffer grows to 7 and bytes 4 and 5 stay 0. WalkRecords
            // keeps `position` below `span`, which bounds the growth.
            if (position >= work.size()) {
                work.resize(std::size_t(position) + 1, 0);
            }
            work[std::size_t(position)] ^= x;
        },
        [](std::uint64_t, std::uint64_t) {});
    if (!walked.ok()) {
        return walked;
    }
    // Works both ways and must precede the CRC32: it cuts off positions beyond a shorter output,
    // and adds the trailing zeros of a longer one that no record reached.
    work.resize(std::size_t(outputSize), 0);
    // CheckResult has already compared the CRC32 of this same result, so it is not computed again.
    const std::uint32_t outputCrc = checkFirst ? expectedCrc : patchcodec::Crc32(work);
    if (outputCrc != expectedCrc) {
        Outcome o;
        o.fault = Fault::WrongResult;
        o.expectedCrc = expectedCrc;
        o.foundCrc = outputCrc;
        return o;
    }
    output = std::move(work);
    return Outcome{};
}

Bytes Create(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    Bytes out = {'U', 'P', 'S', '1'};
    patchcodec::AppendNumber(out, source.size());
    patchcodec::AppendNumber(out, target.size());
    const std::size_t span = std::max(source.size(), target.size());
    // Reading 0 past the end means that trailing zeros of the longer file need no record; Apply
    // restores them from the recorded size.
    auto at = [](std::span<const std::uint8_t> b, std::size_t i) {
        return i < b.size() ? b[i] : std::uint8_t(0);
    };
    std::size_t next = 0; // first position no record has covered
    for (std::size_t i = 0; i < span;) {
        if (at(source, i) == at(target, i)) {
            ++i;
            continue;
        }
        // The skip counts from the byte after the previous record's closing 0. For source 1 2 3 4
        // 5 and target 1 9 3 4 7, the first record is skip 1, XOR 11, 0, covering positions 1 and
        // 2; `next` is then 3, so the second is skip 1, XOR 2, 0.
        patchcodec::AppendNumber(out, i - next);
        while (i < span && at(source, i) != at(target, i)) {
            // The two bytes differ, so this is never 0 and cannot be mistaken for the end of the
            // record.
            out.push_back(std::uint8_t(at(source, i) ^ at(target, i)));
            ++i;
        }
        out.push_back(0); // ends the record and stands for the equal byte after it
        // When a run reaches the end of the longer file, this goes one past `span`; the loop ends
        // there, and WalkRecords accepts it because no record follows.
        next = ++i;
    }
    patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(source));
    patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(target));
    // Covers everything before it, including the two CRC32s just added, so it has to come last.
    patchcodec::AppendLittleEndian32(out, patchcodec::Crc32(out));
    return out;
}

Status CreatePatchFile(const char* ups, const char* original, const char* modified,
                       std::size_t originalHeader, std::size_t modifiedHeader) {
    LogEntry("Kelvarin_CreateUPS", {ups, original, modified});
    const Result<ips::HeaderlessImages> images =
        ips::ReadHeaderlessImages(original, modified, originalHeader, modifiedHeader, "UPS");
    if (!images) {
        return images.diagnostic();
    }
    const std::span<const std::uint8_t> base = images.value().original();
    const std::span<const std::uint8_t> changed = images.value().modified();
    const Bytes patch = Create(base, changed);
    LogDetailDecimal("ups_file_size", (long long)patch.size());
    // A patch can outgrow both files: a lone differing byte costs a skip, the byte and a 0, yet
    // covers only two positions.
    if (patch.size() > patchcodec::kMaxSize) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"UPS patches of 2 GiB or more"});
    }
    if (!ups || !platform::WriteFileAtomically(ups, patch)) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, patchcodec::NamedFile(ups));
    }
    return {};
}

Status ApplyPatchFile(const char* ups, const char* target, std::size_t headerSize,
                      std::size_t* skipped) {
    LogEntry("Kelvarin_ApplyUPS", {ups, target});
    std::optional<platform::Bytes> patch = ups ? platform::ReadWholeFile(ups) : std::nullopt;
    if (!patch) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchcodec::NamedFile(ups));
    }
    LogDetailDecimal("ups_file_size", (long long)patch->size());
    Header header;
    if (Outcome read = ReadHeader(*patch, header); !read.ok()) {
        return patchcodec::RefusalOf(read, ups, "UPS file");
    }
    LogDetailDecimal("source_size", (long long)header.sourceSize);
    LogDetailDecimal("target_size", (long long)header.targetSize);
    LogDetail("source_crc32", FormatText("%08X", header.sourceCrc));
    LogDetail("target_crc32", FormatText("%08X", header.targetCrc));
    // Either size may be the one made: the patch applies both ways.
    if (Status fits =
            patchcodec::CheckDeclaredImageSize(std::max(header.sourceSize, header.targetSize), ups);
        !fits) {
        return fits;
    }

    std::optional<platform::Bytes> original;
    // An unwritable target is refused before any patching work, with the same message as one that
    // cannot be read.
    if (target && platform::IsWritable(target)) {
        original = platform::ReadWholeFile(target);
    }
    if (!original) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    // The part of the file that is the patch's source or its target.
    std::optional<std::size_t> part =
        patchcodec::MatchingPart(*original, headerSize, header.sourceSize, header.sourceCrc);
    // The source is tried before the target, the same preference as in Apply.
    if (!part) {
        part = patchcodec::MatchingPart(*original, headerSize, header.targetSize, header.targetCrc);
    }
    // With no match, Apply is still called on a part chosen for the report, so that its own check
    // supplies the size and CRC32 for the refusal. `skip` must not exceed the file's size, or
    // subspan is undefined.
    const std::size_t skip =
        part.value_or(patchcodec::PartToReport(*original, headerSize, header.sourceSize));
    Bytes result;
    Direction direction = Direction::Forward;
    if (Outcome applied =
            Apply(header, *patch, std::span<const std::uint8_t>(*original).subspan(skip), result,
                  direction);
        !applied.ok()) {
        return patchcodec::RefusalOf(applied, ups, "UPS file");
    }
    LogDetail("direction", direction == Direction::Forward ? "forward" : "reverse");
    patchcodec::LogHeaderUse(headerSize, skip);
    // Puts the copier header back unchanged: with 512 bytes skipped, a result of 1000 bytes
    // becomes a file of 1512.
    result.insert(result.begin(), original->begin(), original->begin() + std::ptrdiff_t(skip));
    if (skipped) {
        *skipped = skip;
    }
    // `original` is kept until here so that a patch that changes nothing leaves the file
    // unwritten.
    if (result != *original && !platform::WriteFileAtomically(target, result)) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, patchcodec::NamedFile(target));
    }
    return {};
}

} // namespace ups

int Kelvarin_CreateUPS(const char* ups, const char* original, const char* modified,
                       std::size_t originalHeader, std::size_t modifiedHeader) {
    return patchcodec::Reported(
        ups::CreatePatchFile(ups, original, modified, originalHeader, modifiedHeader));
}

int Kelvarin_ApplyUPS(const char* ups, const char* target, std::size_t headerSize,
                      std::size_t* skipped) {
    return patchcodec::Reported(ups::ApplyPatchFile(ups, target, headerSize, skipped));
}
