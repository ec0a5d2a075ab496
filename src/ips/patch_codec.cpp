/*
 * Does the shared work behind the checksummed patch formats: table-driven CRC32, the 7-bit number
 * coding, the choice between a whole image and one read after its header, and the limits on
 * declared sizes. CheckFrame settles magic, length and the patch's own CRC32, in that order. A
 * fault travels as an Outcome until RefusalOf turns it into a Diagnostic, and Reported turns a
 * Status into the return value of a library-level call.
 */
#include "ips/patch_codec.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "common/little_endian.h"
#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace patchcodec {

namespace {

// Entry i is what byte i becomes after eight shifts, with the polynomial mixed in whenever a 1 bit
// drops out. For i = 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// A number's continuation weight may not grow past this: nine bytes.
constexpr std::uint64_t kLargestShift = std::uint64_t(1) << 56;

std::string Hex32(std::uint32_t value) {
    return FormatText("%08X", value);
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    return Crc32(0, bytes);
}

// The first inversion undoes the last one of the previous call, so feeding a file in pieces gives
// the same result as feeding it whole. Starting from 0 sets the register to all ones, and empty
// `bytes` returns `previous` unchanged.
std::uint32_t Crc32(std::uint32_t previous, std::span<const std::uint8_t> bytes) {
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// 127 becomes the single byte FF. 128 leaves 1 after the shift, so 00 is written, the 1 is reduced
// to 0, and 80 ends the number.
void AppendNumber(Bytes& out, std::uint64_t value) {
    for (;;) {
        std::uint8_t low = std::uint8_t(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            out.push_back(std::uint8_t(0x80 | low));
            return;
        }
        out.push_back(low);
        // Cannot wrap, since zero has returned above. ReadNumber adds this one back, so the two
        // must change together.
        value -= 1;
    }
}

// Repeats the shift and decrement of AppendNumber and must stay in step with it: 16511 takes two
// bytes, 16512 three.
std::size_t NumberSize(std::uint64_t value) {
    std::size_t size = 1;
    while ((value >>= 7) != 0) {
        value -= 1;
        ++size;
    }
    return size;
}

// `at` moves only on success; after nullopt it still points at the start of the number.
std::optional<std::uint64_t> ReadNumber(std::span<const std::uint8_t> bytes, std::size_t& at) {
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    std::size_t i = at;
    for (;;) {
        if (i >= bytes.size()) {
            return std::nullopt;
        }
        const std::uint8_t b = bytes[i++];
        value += std::uint64_t(b & 0x7F) * shift;
        if (b & 0x80) {
            at = i;
            return value;
        }
        // This weight belongs to the ninth byte. A tenth would weigh 2^63, and its seven bits
        // would no longer fit in 64.
        if (shift == kLargestShift) {
            return std::nullopt;
        }
        shift <<= 7;
        // Restores the one taken off by the writer: for 00 80 the first byte adds 0, this step
        // adds 128, and the last byte adds 0.
        value += shift;
    }
}

void AppendLittleEndian32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// Does no range check: the caller must know that four bytes exist from `at` on.
std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return ReadLittle32(bytes.data() + at);
}

std::optional<std::size_t> MatchingPart(std::span<const std::uint8_t> file, std::size_t header,
                                        std::uint64_t size, std::uint32_t crc) {
    // The whole file first: a patch made of the headered file keeps
    // applying as it always did.
    if (file.size() == size && Crc32(file) == crc) {
        return 0;
    }
    // The header must fit in the file before it is subtracted, or the unsigned difference would
    // wrap. The size is compared before the CRC32, so a part of the wrong length is not hashed.
    if (header > 0 && header <= file.size() && file.size() - header == size &&
        Crc32(file.subspan(header)) == crc) {
        return header;
    }
    return std::nullopt;
}

// With a 512-byte header and a file of 1536 bytes, a `size` of 1024 returns 512; any other size
// returns 0.
std::size_t PartToReport(std::span<const std::uint8_t> file, std::size_t header,
                         std::uint64_t size) {
    const bool bareHasSize = header > 0 && header <= file.size() && file.size() - header == size;
    return bareHasSize && file.size() != size ? header : 0;
}

void LogHeaderUse(std::size_t header, std::size_t skipped) {
    if (header == 0) {
        return;
    }
    LogDetail("copier_header",
              skipped ? FormatText("left out, %llu bytes kept", (unsigned long long)skipped)
                      : std::string("whole file"));
}

std::optional<std::string> NamedFile(const char* file) {
    return file ? std::optional<std::string>(file) : std::nullopt;
}

// Call it only when the outcome is not ok(): Fault::None also ends in KVERR_FILE_INVALID below.
// `format` is used for that message alone.
Diagnostic RefusalOf(const Outcome& outcome, const char* file, const char* format) {
    switch (outcome.fault) {
    case Fault::None:
    case Fault::NotThisFormat:
        break;
    case Fault::Damaged:
        return Diagnostic::of(KVERR_PATCH_DAMAGED, NamedFile(file),
                              {Hex32(outcome.expectedCrc), Hex32(outcome.foundCrc)});
    case Fault::Malformed:
        return Diagnostic::of(KVERR_PATCH_MALFORMED, NamedFile(file),
                              {outcome.what, FormatText("%llu", (unsigned long long)outcome.at)});
    case Fault::WrongSource:
        return Diagnostic::of(KVERR_PATCH_WRONG_SOURCE, NamedFile(file),
                              {FormatText("%llu", (unsigned long long)outcome.expectedSize),
                               Hex32(outcome.expectedCrc),
                               FormatText("%llu", (unsigned long long)outcome.foundSize),
                               Hex32(outcome.foundCrc)});
    case Fault::WrongResult:
        return Diagnostic::of(KVERR_PATCH_WRONG_RESULT, NamedFile(file),
                              {Hex32(outcome.expectedCrc), Hex32(outcome.foundCrc)});
    }
    return Diagnostic::of(KVERR_FILE_INVALID, NamedFile(file), {format});
}

int Reported(const Status& status) {
    return status ? 1 : Report(status.diagnostic());
}

std::uint64_t DeclaredImageLimit() {
    std::uint64_t mib = kDefaultImageLimitMiB;
    if (const char* given = std::getenv("KELVARIN_MAX_IMAGE_MIB")) {
        std::uint64_t value = 0;
        bool digits = *given != '\0';
        for (const char* p = given; *p && digits; ++p) {
            // Stops at the first character that is not a digit, or once the value has passed 2047,
            // so a long string of digits cannot overflow. "100MB" is rejected whole rather than
            // read as 100.
            digits = *p >= '0' && *p <= '9' && value <= 2047;
            value = value * 10 + std::uint64_t(*p - '0');
        }
        if (digits && value >= 1 && value <= 2047) {
            mib = value;
        }
    }
    return std::min<std::uint64_t>(mib << 20, kMaxSize);
}

Status CheckDeclaredImageSize(std::uint64_t size, const char* file) {
    const std::uint64_t limit = DeclaredImageLimit();
    if (size <= limit) {
        return {};
    }
    // The limit is rounded up to whole MiB for the message: 67108864 bytes reads as 64.
    return Diagnostic::of(KVERR_PATCH_IMAGE_LIMIT, NamedFile(file),
                          {FormatText("%llu", (unsigned long long)size),
                           FormatText("%llu", (unsigned long long)((limit + 0xFFFFF) >> 20))});
}

// The magic is tested before the length, so a short file of another kind is reported as
// NotThisFormat, not Malformed. `minimum` must be at least `trailer`, and `trailer` at least 12,
// for the subtraction and the reads below to stay inside the patch.
Outcome CheckFrame(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> magic,
                   std::size_t minimum, std::size_t trailer) {
    if (patch.size() < magic.size() || !std::equal(magic.begin(), magic.end(), patch.begin())) {
        Outcome o;
        o.fault = Fault::NotThisFormat;
        return o;
    }
    if (patch.size() < minimum) {
        return Outcome::malformed("patch cut short", patch.size());
    }
    const std::size_t end = patch.size() - trailer;
    // The patch's own CRC32 is the third in the trailer and covers the two before it. In a
    // 100-byte patch with a 12-byte trailer, it sits at 96 and is taken over bytes 0 to 95.
    const std::uint32_t stored = ReadLittleEndian32(patch, end + 8);
    const std::uint32_t actual = Crc32(patch.first(end + 8));
    if (stored != actual) {
        Outcome o;
        o.fault = Fault::Damaged;
        o.expectedCrc = stored;
        o.foundCrc = actual;
        return o;
    }
    return {};
}

} // namespace patchcodec
