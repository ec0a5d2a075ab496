#include "ips/bps_patch.h"
#include "ips/ips_patch.h"

#include "messages/error_record.h"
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
constexpr std::size_t kTrailer = 12;
// Copy distances never need to be larger than this: buffers stay below
// 2 GiB, so any farther copy is outside its buffer anyway.
constexpr std::uint64_t kFarthestDistance = std::uint64_t(1) << 40;

using patchcodec::Fault;
using patchcodec::ReadNumber;

} // namespace

Outcome ReadHeader(std::span<const std::uint8_t> patch, Header& header) {
    // The magic, three one-byte numbers and the trailer.
    if (Outcome frame =
            patchcodec::CheckFrame(patch, kMagic, sizeof kMagic + 3 + kTrailer, kTrailer);
        !frame.ok()) {
        return frame;
    }
    const std::size_t end = patch.size() - kTrailer;
    const std::span<const std::uint8_t> body = patch.first(end);
    std::size_t at = sizeof kMagic;
    std::optional<std::uint64_t> sizes[3];
    for (auto& size : sizes) {
        const std::size_t numberAt = at;
        size = ReadNumber(body, at);
        if (!size) {
            return Outcome::malformed("header cut short", numberAt);
        }
        if (*size > patchcodec::kMaxSize) {
            return Outcome::malformed("size of 2 GiB or more", numberAt);
        }
    }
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

Outcome Apply(const Header& header, std::span<const std::uint8_t> patch,
              std::span<const std::uint8_t> source, Bytes& target) {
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
    const std::size_t targetSize = std::size_t(header.targetSize);
    // The output grows as the actions write it, so that a patch that only
    // claims a large target is refused before memory is taken for it.
    Bytes out;
    out.reserve(std::min(targetSize, source.size() + patch.size()));
    std::size_t written = 0;
    std::int64_t sourceOffset = 0;
    std::int64_t targetOffset = 0;
    std::size_t at = header.actionsAt;
    while (at < actions.size()) {
        const std::size_t actionAt = at;
        const std::optional<std::uint64_t> action = ReadNumber(actions, at);
        if (!action) {
            return Outcome::malformed("action cut short", actionAt);
        }
        const auto kind = ActionKind(*action & 3);
        const std::uint64_t length = (*action >> 2) + 1;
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
            if ((*distance >> 1) > kFarthestDistance) {
                return Outcome::malformed(kind == SourceCopy ? "copy outside the source"
                                                             : "copy outside the target",
                                          actionAt);
            }
            const auto magnitude = std::int64_t(*distance >> 1);
            *offset += (*distance & 1) ? -magnitude : magnitude;
        }
        switch (kind) {
        case SourceRead:
            if (written + len > source.size()) {
                return Outcome::malformed("read past the end of the source", actionAt);
            }
            out.resize(written + len);
            std::copy_n(source.begin() + std::ptrdiff_t(written), len,
                        out.begin() + std::ptrdiff_t(written));
            break;
        case TargetRead:
            if (len > actions.size() - at) {
                return Outcome::malformed("bytes cut short", actionAt);
            }
            out.resize(written + len);
            std::copy_n(actions.begin() + std::ptrdiff_t(at), len,
                        out.begin() + std::ptrdiff_t(written));
            at += len;
            break;
        case SourceCopy:
            if (sourceOffset < 0 || std::uint64_t(sourceOffset) + len > source.size()) {
                return Outcome::malformed("copy outside the source", actionAt);
            }
            out.resize(written + len);
            std::copy_n(source.begin() + std::ptrdiff_t(sourceOffset), len,
                        out.begin() + std::ptrdiff_t(written));
            sourceOffset += std::int64_t(len);
            break;
        case TargetCopy:
            // Only bytes already written may be copied; the copy may run
            // into what it writes itself, one byte at a time.
            if (targetOffset < 0 || std::uint64_t(targetOffset) >= written) {
                return Outcome::malformed("copy outside the target", actionAt);
            }
            out.resize(written + len);
            for (std::size_t k = 0; k < len; ++k) {
                out[written + k] = out[std::size_t(targetOffset) + k];
            }
            targetOffset += std::int64_t(len);
            break;
        }
        written += len;
    }
    if (written != targetSize) {
        return Outcome::malformed("actions end before the target", at);
    }
    const std::uint32_t targetCrc = patchcodec::Crc32(out);
    if (targetCrc != header.targetCrc) {
        Outcome o;
        o.fault = Fault::WrongResult;
        o.expectedCrc = header.targetCrc;
        o.foundCrc = targetCrc;
        return o;
    }
    target = std::move(out);
    return Outcome{};
}

} // namespace bps

namespace {

// Metadata as one log value: control bytes shown as '.', at most 200.
std::string MetadataForLog(std::span<const std::uint8_t> metadata) {
    std::string text;
    for (std::uint8_t b : metadata.first(std::min<std::size_t>(metadata.size(), 200))) {
        text.push_back(b < 0x20 || b == 0x7F ? '.' : char(b));
    }
    return text;
}

} // namespace

int Kelvarin_CreateBPS(const char* bps, const char* original, const char* modified,
                       std::size_t originalHeader, std::size_t modifiedHeader) {
    LogEntry("Kelvarin_CreateBPS", {bps, original, modified});
    std::optional<ips::ComparedFiles> files = ips::ReadComparedFiles(original, modified);
    if (!files) {
        return 0;
    }
    const std::span<const std::uint8_t> base =
        ips::WithoutHeader(files->original, originalHeader, "original_header");
    const std::span<const std::uint8_t> changed =
        ips::WithoutHeader(files->modified, modifiedHeader, "modified_header");
    ips::NoteHeaderChanges(*files, originalHeader, modifiedHeader);
    if (base.size() > patchcodec::kMaxSize || changed.size() > patchcodec::kMaxSize) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     "BPS patches of 2 GiB or more");
    }
    bps::ActionCounts counts;
    const bps::Bytes patch = bps::Create(base, changed, &counts);
    static constexpr const char* kNames[] = {"source_read", "target_read", "source_copy",
                                             "target_copy"};
    for (int kind = 0; kind < 4; ++kind) {
        LogDetail(kNames[kind],
                  FormatText("%llu, length=%llu", (unsigned long long)counts.actions[kind],
                             (unsigned long long)counts.bytes[kind]));
    }
    LogDetailDecimal("bps_file_size", (long long)patch.size());
    if (patch.size() > patchcodec::kMaxSize) {
        return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "unknown", 0, 0,
                                     "BPS patches of 2 GiB or more");
    }
    if (!bps || !platform::WriteFileAtomically(bps, patch)) {
        return Kelvarin_SetLastError(KVERR_FILE_NOCREATE, bps);
    }
    return 1;
}

int Kelvarin_ApplyBPS(const char* bps, const char* target, std::size_t headerSize,
                      std::size_t* skipped) {
    LogEntry("Kelvarin_ApplyBPS", {bps, target});
    std::optional<platform::Bytes> patch = bps ? platform::ReadWholeFile(bps) : std::nullopt;
    if (!patch) {
        return Kelvarin_SetLastError(KVERR_FILE_NOREAD, bps);
    }
    LogDetailDecimal("bps_file_size", (long long)patch->size());
    bps::Header header;
    if (patchcodec::Outcome read = bps::ReadHeader(*patch, header); !read.ok()) {
        return patchcodec::SetLastErrorFor(read, bps, "BPS file");
    }
    LogDetailDecimal("source_size", (long long)header.sourceSize);
    LogDetailDecimal("target_size", (long long)header.targetSize);
    LogDetailDecimal("metadata_size", (long long)header.metadata.size());
    if (!header.metadata.empty()) {
        LogDetail("metadata", MetadataForLog(header.metadata)); // shown, otherwise ignored
    }
    LogDetail("source_crc32", FormatText("%08X", header.sourceCrc));
    LogDetail("target_crc32", FormatText("%08X", header.targetCrc));
    if (!patchcodec::CheckDeclaredImageSize(header.targetSize, bps)) {
        return 0;
    }

    std::optional<platform::Bytes> original;
    if (target && platform::IsWritable(target)) {
        original = platform::ReadWholeFile(target);
    }
    if (!original) {
        return Kelvarin_SetLastError(KVERR_FILE_NOWRITE, target);
    }
    const std::size_t skip =
        patchcodec::MatchingPart(*original, headerSize, header.sourceSize, header.sourceCrc)
            .value_or(patchcodec::PartToReport(*original, headerSize, header.sourceSize));
    bps::Bytes result;
    if (patchcodec::Outcome applied = bps::Apply(
            header, *patch, std::span<const std::uint8_t>(*original).subspan(skip), result);
        !applied.ok()) {
        return patchcodec::SetLastErrorFor(applied, bps, "BPS file");
    }
    patchcodec::LogHeaderUse(headerSize, skip);
    result.insert(result.begin(), original->begin(), original->begin() + std::ptrdiff_t(skip));
    if (skipped) {
        *skipped = skip;
    }
    if (result != *original && !platform::WriteFileAtomically(target, result)) {
        return Kelvarin_SetLastError(KVERR_FILE_NOWRITE, target);
    }
    return 1;
}
