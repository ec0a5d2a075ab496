// BPS and UPS files: reading and applying any patch to a scratch ROM, with
// the result compared to a plain reading of each format; a failed apply
// must leave the ROM as it was. Most fuzzed bytes would fail the patch's
// own CRC32, so the patch body is also sealed with correct CRC32s (of the
// ROM and of what the plain reading makes) to reach the actions. A BPS
// patch created from the two parts must turn one into the other.
// Input: a mode byte, the patch body, "\n--\n", the ROM.
#include "fuzz_support.h"

#include "ips/bps_patch.h"
#include "ips/ups_patch.h"
#include "platform/file_system.h"

#include <optional>

namespace {

using fuzzing::Bytes;
using Span = std::span<const std::uint8_t>;

// Reads a number the plain way; nullopt when cut off or over 2^40.
std::optional<std::uint64_t> Number(Span bytes, std::size_t& at) {
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    while (at < bytes.size()) {
        const std::uint8_t b = bytes[at++];
        value += (b & 0x7F) * shift;
        if (b & 0x80) {
            return value;
        }
        shift <<= 7;
        value += shift;
        if (shift > (std::uint64_t(1) << 40)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The BPS actions of `body` (after the magic) applied to `source`, checks
// of sizes and CRC32s left out: nullopt for actions that do not fit.
std::optional<Bytes> ReferenceBps(Span body, Span source) {
    std::size_t at = 4;
    auto sourceSize = Number(body, at);
    auto targetSize = Number(body, at);
    auto metadata = Number(body, at);
    if (!sourceSize || !targetSize || !metadata || *sourceSize != source.size() ||
        *targetSize > (1u << 20) || *metadata > body.size() - at) {
        return std::nullopt;
    }
    at += *metadata;
    Bytes target;
    long long sourceRel = 0;
    long long targetRel = 0;
    while (at < body.size()) {
        auto action = Number(body, at);
        if (!action) {
            return std::nullopt;
        }
        const std::uint64_t length = (*action >> 2) + 1;
        const int kind = int(*action & 3);
        if (target.size() + length > *targetSize) {
            return std::nullopt;
        }
        for (std::uint64_t k = 0; k < length && kind == 0; ++k) {
            if (target.size() >= source.size()) {
                return std::nullopt;
            }
            target.push_back(source[target.size()]);
        }
        if (kind == 1) {
            if (body.size() - at < length) {
                return std::nullopt;
            }
            target.insert(target.end(), body.begin() + long(at), body.begin() + long(at + length));
            at += length;
        }
        if (kind >= 2) {
            auto d = Number(body, at);
            if (!d) {
                return std::nullopt;
            }
            long long& rel = kind == 2 ? sourceRel : targetRel;
            rel += (*d & 1) ? -(long long)(*d >> 1) : (long long)(*d >> 1);
            for (std::uint64_t k = 0; k < length; ++k, ++rel) {
                if (kind == 2 && (rel < 0 || rel >= (long long)source.size())) {
                    return std::nullopt;
                }
                if (kind == 3 && (rel < 0 || rel >= (long long)target.size())) {
                    return std::nullopt;
                }
                target.push_back(kind == 2 ? source[rel] : target[rel]);
            }
        }
    }
    if (target.size() != *targetSize) {
        return std::nullopt;
    }
    return target;
}

// The UPS records of `body` applied forward to `source`.
std::optional<Bytes> ReferenceUps(Span body, Span source) {
    std::size_t at = 4;
    auto sourceSize = Number(body, at);
    auto targetSize = Number(body, at);
    if (!sourceSize || !targetSize || *sourceSize != source.size() || *targetSize > (1u << 20)) {
        return std::nullopt;
    }
    Bytes work(source.begin(), source.end());
    work.resize(std::max(*sourceSize, *targetSize), 0);
    std::size_t position = 0;
    while (at < body.size()) {
        auto skip = Number(body, at);
        if (!skip || position + *skip > work.size()) {
            return std::nullopt;
        }
        position += *skip;
        for (;;) {
            if (at >= body.size()) {
                return std::nullopt;
            }
            const std::uint8_t x = body[at++];
            if (x == 0) {
                break;
            }
            if (position >= work.size()) {
                return std::nullopt;
            }
            work[position++] ^= x;
        }
        ++position;
    }
    work.resize(*targetSize);
    return work;
}

Bytes Seal(Span body, Span source, Span target) {
    Bytes patch(body.begin(), body.end());
    patchcodec::AppendLittleEndian32(patch, patchcodec::Crc32(source));
    patchcodec::AppendLittleEndian32(patch, patchcodec::Crc32(target));
    patchcodec::AppendLittleEndian32(patch, patchcodec::Crc32(patch));
    return patch;
}

// True when the patch claims a file larger than the fuzzer's memory
// allows for (a copy may rightly make a target that large from a few
// bytes).
bool ClaimsLargeFile(bool ups, Span patch) {
    constexpr std::uint64_t kLimit = 1u << 20;
    if (ups) {
        ups::Header header;
        return ups::ReadHeader(patch, header).ok() &&
               (header.sourceSize > kLimit || header.targetSize > kLimit);
    }
    bps::Header header;
    return bps::ReadHeader(patch, header).ok() && header.targetSize > kLimit;
}

// Applies `patch` through the file front and checks the ROM afterwards.
void CheckApply(bool ups, Span patch, Span rom, const std::optional<Bytes>& expected) {
    if (ClaimsLargeFile(ups, patch)) {
        return;
    }
    const std::string patchPath = fuzzing::WriteScratch(ups ? "patch.ups" : "patch.bps", patch);
    const std::string romPath = fuzzing::WriteScratch("game.smc", rom);
    const int ok = ups ? Kelvarin_ApplyUPS(patchPath.c_str(), romPath.c_str())
                       : Kelvarin_ApplyBPS(patchPath.c_str(), romPath.c_str());
    const Bytes after = fuzzing::ReadScratch("game.smc");
    if (!ok && !std::equal(after.begin(), after.end(), rom.begin(), rom.end())) {
        __builtin_trap(); // a refused patch changed the ROM
    }
    if (expected && (!ok || after != *expected)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::uint8_t mode = in.byte();
    const auto body = in.part();
    const auto rom = in.rest();
    const bool ups = mode & 1;
    Bytes magicBody(body.begin(), body.end());
    if (mode & 2) { // the right magic in front of the body
        const char* magic = ups ? "UPS1" : "BPS1";
        magicBody.insert(magicBody.begin(), magic, magic + 4);
    }
    // As given: whatever the reader makes of it, the ROM survives a refusal.
    CheckApply(ups, body, rom, std::nullopt);
    if (magicBody.size() >= 4 &&
        fuzzing::AsText(Span(magicBody).first(4)) == (ups ? "UPS1" : "BPS1")) {
        const std::optional<Bytes> made =
            ups ? ReferenceUps(magicBody, rom) : ReferenceBps(magicBody, rom);
        // Sealed with the CRC32s of the ROM and of what it should make.
        const Bytes sealed = Seal(magicBody, rom, made ? Span(*made) : Span(rom));
        CheckApply(ups, sealed, rom, made);
    }
    if (!ups && body.size() + rom.size() < (1u << 16)) {
        const Bytes patch = bps::Create(rom, body);
        bps::Header header;
        Bytes result;
        if (!bps::ReadHeader(patch, header).ok() || !bps::Apply(header, patch, rom, result).ok() ||
            !std::equal(result.begin(), result.end(), body.begin(), body.end())) {
            __builtin_trap();
        }
    }
    return 0;
}
