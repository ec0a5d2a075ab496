/*
 * Summarises a patch without needing the image it applies to. DescribePatch picks the format from
 * the bytes, then walks the records or actions to fill a Description with counts, byte totals and
 * the ranges written. For BPS and UPS the header is read first, because its sizes and end position
 * bound the walk. A fault met during such a walk comes back as the Status, while whatever was
 * gathered before it stays in the Description.
 */
#include "ips/patch_description.h"
#include "ips/patch_formats.h"

#include "ips/bps_patch.h"
#include "ips/ips_patch.h"
#include "ips/ups_patch.h"
#include "messages/message_ids.h"

#include <algorithm>
#include <optional>

namespace patchinfo {

namespace {

using patchcodec::Outcome;
using patchcodec::ReadNumber;

// Both parse errors return before anything is counted, so a refused IPS file leaves the counts at
// zero.
Status DescribeIps(const char* name, std::span<const std::uint8_t> patch, Description& out) {
    const ips::ParseResult parsed = ips::ParsePatch(patch);
    if (parsed.error == ips::ParseError::NoHeader) {
        return Diagnostic::of(KVERR_FILE_INVALID, patchcodec::NamedFile(name), {"IPS file"});
    }
    if (parsed.error == ips::ParseError::NoEof) {
        return Diagnostic::of(KVERR_IPS_NO_EOF, patchcodec::NamedFile(name));
    }
    for (const ips::Record& record : parsed.records) {
        const std::uint64_t length = record.runLength() ? record.count : record.size;
        (record.runLength() ? out.runRecords : out.dataRecords) += 1;
        // Records that overlap are counted each time here, whereas the joined ranges cover such
        // bytes once. The total can therefore exceed the sum of the ranges.
        out.bytesWritten += length;
        // A run-length record may have a count of 0; it still counts as a record but touches
        // nothing.
        if (length > 0) {
            out.ranges.push_back({record.offset, record.offset + length});
        }
    }
    return {};
}

// The BPS actions walked without a source: what each writes of the
// target, and the checks that need no buffer.
Outcome WalkBps(std::span<const std::uint8_t> patch, const bps::Header& header, Description& out) {
    // Cut at the end only, so `at` remains a position in the patch and can be reported as it is,
    // while no read can stray into the trailer.
    const std::span<const std::uint8_t> actions = patch.first(header.actionsEnd);
    std::uint64_t written = 0;
    std::size_t at = header.actionsAt;
    while (at < actions.size()) {
        const std::size_t actionAt = at;
        const std::optional<std::uint64_t> action = ReadNumber(actions, at);
        if (!action) {
            return Outcome::malformed("action cut short", actionAt);
        }
        // The low two bits choose the action and the rest hold the length less one: 13 means kind
        // 1 and length 4.
        const std::size_t kind = std::size_t(*action & 3);
        const std::uint64_t length = (*action >> 2) + 1;
        // `written` never passes targetSize, because this test runs before each addition, so the
        // subtraction cannot wrap.
        if (length > header.targetSize - written) {
            return Outcome::malformed("action past the end of the target", actionAt);
        }
        // TargetRead carries its bytes in the patch, so they are stepped over. The two copy kinds
        // carry a second number instead, read here only to get past it; where it points is not
        // checked.
        if (kind == bps::TargetRead) {
            if (length > actions.size() - at) {
                return Outcome::malformed("bytes cut short", actionAt);
            }
            at += std::size_t(length);
        } else if (kind != bps::SourceRead && !ReadNumber(actions, at)) {
            return Outcome::malformed("action cut short", actionAt);
        }
        out.actions[kind] += 1;
        out.actionBytes[kind] += length;
        // SourceRead takes bytes from the same position in the source and so changes nothing. The
        // other kinds count as written even if the bytes turn out equal.
        if (kind != bps::SourceRead) {
            out.ranges.push_back({written, written + length});
        }
        written += length;
    }
    // Overruns were refused in the loop, so this catches a shortfall: actions adding up to 8 bytes
    // for a target of 10.
    if (written != header.targetSize) {
        return Outcome::malformed("actions end before the target", at);
    }
    return {};
}

// The walk spans the larger of the two sizes, so records past the end of the smaller file are
// still covered. The two empty callbacks discard what they are given; only the start and end of a
// record matter here.
Outcome WalkUps(std::span<const std::uint8_t> patch, const ups::Header& header, Description& out) {
    const std::span<const std::uint8_t> records = patch.first(header.recordsEnd);
    const std::uint64_t span = std::max(header.sourceSize, header.targetSize);
    return ups::WalkRecords(
        records, header.recordsAt, span, [](std::uint64_t) {}, [](std::uint64_t, std::uint8_t) {},
        [&](std::uint64_t start, std::uint64_t end) {
            out.upsRecords += 1;
            out.upsBytes += end - start;
            if (end > start) {
                out.ranges.push_back({start, end});
            }
        });
}

} // namespace

// Sorting by start means each range need only be compared with the last joined one. Touching
// ranges merge too: [0,4), [4,6) and [8,9) become [0,6) and [8,9).
std::vector<Range> JoinRanges(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> joined;
    for (const Range& range : ranges) {
        if (!joined.empty() && range.start <= joined.back().end) {
            // The maximum matters when a range lies inside the previous one: [2,4) after [0,10)
            // must not shorten it.
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

Status DescribePatch(const char* name, std::span<const std::uint8_t> patch, Description& out,
                     bool& recognised) {
    // Clears what an earlier call left, since the walks add to the counts and ranges.
    out = Description{};
    out.patchSize = patch.size();
    recognised = true;
    Status result;
    const PatchFormat* format = PatchFormatOfBytes(patch);
    // Ips is only a filler when no format was found, which is why each branch also tests `format`.
    // Without that test an unknown file would be described as IPS.
    const PatchFormatKind kind = format ? format->kind : PatchFormatKind::Ips;
    if (format != nullptr && kind == PatchFormatKind::Ips) {
        out.format = Format::Ips;
        result = DescribeIps(name, patch, out);
    } else if (format != nullptr && kind == PatchFormatKind::Bps) {
        out.format = Format::Bps;
        bps::Header header;
        Outcome o = bps::ReadHeader(patch, header);
        if (o.ok()) {
            out.sourceSize = header.sourceSize;
            out.targetSize = header.targetSize;
            out.sourceCrc = header.sourceCrc;
            out.targetCrc = header.targetCrc;
            out.metadata.assign(header.metadata.begin(), header.metadata.end());
            o = WalkBps(patch, header, out);
        }
        // `o` holds either the header's fault or the walk's, so one test covers both.
        if (!o.ok()) {
            result = patchcodec::RefusalOf(o, name, "BPS file");
        }
    } else if (format != nullptr && kind == PatchFormatKind::Ups) {
        out.format = Format::Ups;
        ups::Header header;
        Outcome o = ups::ReadHeader(patch, header);
        if (o.ok()) {
            out.sourceSize = header.sourceSize;
            out.targetSize = header.targetSize;
            out.sourceCrc = header.sourceCrc;
            out.targetCrc = header.targetCrc;
            o = WalkUps(patch, header, out);
        }
        if (!o.ok()) {
            result = patchcodec::RefusalOf(o, name, "UPS file");
        }
    } else {
        // Tells the caller that the bytes match no known format, as opposed to a known format with
        // a fault, where `recognised` stays true.
        recognised = false;
        return Diagnostic::of(KVERR_FILE_INVALID, patchcodec::NamedFile(name),
                              {"IPS, BPS or UPS file"});
    }
    // Runs after a failed walk as well, so a partial description also has sorted, separate ranges.
    out.ranges = JoinRanges(std::move(out.ranges));
    return result;
}

} // namespace patchinfo
