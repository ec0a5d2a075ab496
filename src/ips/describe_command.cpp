// kelvarin <patchfile> v [rom]: what an IPS, BPS or UPS file holds and,
// given an image, whether the patch fits it, with or without its copier
// header. Neither file is written.
#include "ips/describe_command.h"
#include "console/console.h"
#include "ips/digests.h"
#include "ips/patch_codec.h"
#include "ips/patch_description.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <array>
#include <optional>
#include <string>

namespace {

// Ranges listed before the rest are only counted.
constexpr std::size_t kRangesShown = 32;

// A line of the description with its own values (and the file it names,
// if any); the last error stays as it is.
void PrintLine(MessageId id, std::array<std::string, 4> data = {},
               std::optional<std::string> file = std::nullopt) {
    // Hands the caller's values on as data, unused ones being empty strings; `file` is filled only
    // for lines that name a file.
    PrintNotice(Diagnostic::of(id, std::move(file), std::move(data)));
}

std::string Decimal(std::uint64_t value) {
    return std::to_string(value);
}

std::string Crc(std::uint32_t value) {
    // Fixed width with leading zeros and capital letters, so 0x1A2B is shown as 00001A2B.
    return FormatText("%08X", value);
}

std::string Offset(std::uint64_t value) {
    // At least six digits, and more when the value needs them: 0x200 gives 000200h.
    return FormatText("%06llXh", (unsigned long long)value);
}

// Metadata as one line: control bytes shown as '.', at most 200.
std::string MetadataText(const std::vector<std::uint8_t>& metadata) {
    std::string text;
    // Longer metadata is cut without a mark; the size line that PrintPatch prints before this text
    // still gives the full length. Bytes from 0x80 up pass through unchanged.
    for (std::size_t i = 0; i < metadata.size() && i < 200; ++i) {
        const std::uint8_t b = metadata[i];
        text.push_back(b < 0x20 || b == 0x7F ? '.' : char(b));
    }
    return text;
}

const char* FormatName(patchinfo::Format format) {
    switch (format) {
    case patchinfo::Format::Ips:
        return "IPS";
    case patchinfo::Format::Bps:
        return "BPS";
    case patchinfo::Format::Ups:
        return "UPS";
    }
    return "";
}

std::string ActionText(const patchinfo::Description& d, int kind) {
    // `kind` indexes both arrays, so the count and the byte total shown belong to the same kind of
    // action.
    return FormatText("%llu (%llu bytes)", (unsigned long long)d.actions[std::size_t(kind)],
                      (unsigned long long)d.actionBytes[std::size_t(kind)]);
}

// Prints the lines of the patch's own format and then, whatever the format, its ranges. BPS and
// UPS share the source and target lines; UPS leaves the switch after its record counts, before the
// metadata and action lines that are printed for BPS alone.
void PrintPatch(const patchinfo::Description& d) {
    switch (d.format) {
    case patchinfo::Format::Ips:
        PrintLine(KVMSG_DESCRIBE_IPS_RECORDS,
                  {Decimal(d.dataRecords + d.runRecords), Decimal(d.dataRecords),
                   Decimal(d.runRecords), Decimal(d.bytesWritten)});
        break;
    case patchinfo::Format::Bps:
    case patchinfo::Format::Ups:
        PrintLine(KVMSG_DESCRIBE_SOURCE, {Decimal(d.sourceSize), Crc(d.sourceCrc)});
        PrintLine(KVMSG_DESCRIBE_TARGET, {Decimal(d.targetSize), Crc(d.targetCrc)});
        if (d.format == patchinfo::Format::Ups) {
            PrintLine(KVMSG_DESCRIBE_UPS_RECORDS, {Decimal(d.upsRecords), Decimal(d.upsBytes)});
            break;
        }
        PrintLine(KVMSG_DESCRIBE_METADATA, {Decimal(d.metadata.size())});
        if (!d.metadata.empty()) {
            PrintLine(KVMSG_DESCRIBE_METADATA_TEXT, {MetadataText(d.metadata)});
        }
        PrintLine(KVMSG_DESCRIBE_BPS_ACTIONS,
                  {ActionText(d, 0), ActionText(d, 1), ActionText(d, 2), ActionText(d, 3)});
        break;
    }
    for (std::size_t i = 0; i < d.ranges.size() && i < kRangesShown; ++i) {
        const patchinfo::Range& r = d.ranges[i];
        // `end` is exclusive, so the last byte shown is end - 1: a range from 0x200 to 0x210
        // prints 000200h, 00020Fh and 16. This counts on each range holding at least one byte.
        PrintLine(KVMSG_DESCRIBE_RANGE,
                  {Offset(r.start), Offset(r.end - 1), Decimal(r.end - r.start)});
    }
    // With 40 ranges the loop lists 32 and this line reports the other 8; with exactly 32 it is
    // left out.
    if (d.ranges.size() > kRangesShown) {
        PrintLine(KVMSG_DESCRIBE_MORE_RANGES, {Decimal(d.ranges.size() - kRangesShown)});
    }
}

void PrintDigests(MessageId id, std::span<const std::uint8_t> bytes) {
    PrintLine(id, {Crc(patchcodec::Crc32(bytes)), digests::ToHex(digests::ComputeMd5(bytes)),
                   digests::ToHex(digests::ComputeSha1(bytes))});
}

bool Matches(std::span<const std::uint8_t> bytes, std::uint64_t size, std::uint32_t crc) {
    // The size is compared first, so the CRC32 pass over all the bytes runs only when the sizes
    // agree.
    return bytes.size() == size && patchcodec::Crc32(bytes) == crc;
}

// Whether the patch applies to the image, and to which part of it.
void PrintFit(const patchinfo::Description& d, std::span<const std::uint8_t> file,
              std::size_t header) {
    if (d.format == patchinfo::Format::Ips) {
        // The last range's end is taken as the furthest write, which relies on the ranges being in
        // ascending order. With a last end of 0x1200 and an image of 4096 bytes the patch grows
        // the file, and the last byte written is shown as 0011FFh. A patch without ranges reaches
        // 0 and so stays inside any image.
        const std::uint64_t reach = d.ranges.empty() ? 0 : d.ranges.back().end;
        if (reach <= file.size()) {
            PrintLine(KVMSG_DESCRIBE_IPS_INSIDE, {Decimal(file.size())});
        } else {
            PrintLine(KVMSG_DESCRIBE_IPS_GROWS, {Offset(reach - 1), Decimal(file.size())});
        }
        return;
    }
    const std::span<const std::uint8_t> bare = file.subspan(header);
    // The order of the tests decides the answer: the source before the target, and the whole file
    // before the image without its header. Matching the target means that a BPS patch has already
    // been applied, while a UPS patch, being an XOR of both files, would turn the image back.
    if (Matches(file, d.sourceSize, d.sourceCrc)) {
        PrintLine(KVMSG_DESCRIBE_FITS_WHOLE);
    } else if (header > 0 && Matches(bare, d.sourceSize, d.sourceCrc)) {
        PrintLine(KVMSG_DESCRIBE_FITS_BARE, {Decimal(header)});
    } else if (Matches(file, d.targetSize, d.targetCrc) ||
               (header > 0 && Matches(bare, d.targetSize, d.targetCrc))) {
        PrintLine(d.format == patchinfo::Format::Ups ? KVMSG_DESCRIBE_FITS_REVERSE
                                                     : KVMSG_DESCRIBE_ALREADY_PATCHED);
    } else {
        PrintLine(KVMSG_DESCRIBE_NO_FIT, {Decimal(d.sourceSize), Crc(d.sourceCrc)});
    }
}

} // namespace

// Describes the patch first and compares it with an image only when one was named, so a damaged
// patch ends the command before the image is read. The command line's image() is the patch file
// here, and parameter 0 is the optional ROM.
Status HandlePatchDescribe(const CommandLine& line) {
    const char* patchName = line.image().c_str();
    LogEntry("Kelvarin_DescribePatch", {patchName, line.parameter(0)});
    std::optional<platform::Bytes> patch = platform::ReadWholeFile(patchName);
    if (!patch) {
        return Diagnostic::of(KVERR_FILE_NOREAD, patchName);
    }
    patchinfo::Description d;
    bool recognised = false;
    const Status read = patchinfo::DescribePatch(patchName, *patch, d, recognised);
    if (!read) {
        // Stored (and logged) before the format line is printed, as the
        // run log has always shown it.
        Report(read.diagnostic());
    }
    if (recognised) {
        // What the file is, even when it then turns out damaged.
        PrintLine(KVMSG_DESCRIBE_FORMAT, {FormatName(d.format), Decimal(d.patchSize)}, patchName);
    }
    // The failure was already stored by Report above, so it is passed on as reported instead of
    // being returned as a new diagnostic.
    if (!read) {
        return ReportedLastError();
    }
    PrintPatch(d);
    if (!line.has(0)) {
        return {};
    }
    const char* imageName = line.parameter(0);
    std::optional<platform::Bytes> image = platform::ReadWholeFile(imageName);
    if (!image) {
        return Diagnostic::of(KVERR_FILE_NOREAD, imageName);
    }
    // Used as an offset into the image here and in PrintFit, so it must not exceed the image's
    // size. When it is 0, the digests without a header are left out.
    const std::size_t header =
        std::size_t(CopierHeaderOfFile(imageName, std::int64_t(image->size()), false));
    PrintLine(KVMSG_DESCRIBE_IMAGE, {Decimal(image->size()), Decimal(header)}, imageName);
    PrintDigests(KVMSG_DESCRIBE_DIGESTS_WHOLE, *image);
    if (header > 0) {
        PrintDigests(KVMSG_DESCRIBE_DIGESTS_BARE,
                     std::span<const std::uint8_t>(*image).subspan(header));
    }
    PrintFit(d, *image, header);
    return {};
}
