// IPS files: checking and applying any patch to a scratch target, and
// creating a patch from two files. Applying is compared with a plain
// reading of the format; a failed apply must leave the target as it was;
// a created patch applied to the original must give the modified file.
// Input: the IPS file, "\n--\n", the target; for creation the two files
// are the target and the IPS bytes read as a second image.
#include "fuzz_support.h"

#include "ips/ips_patch.h"
#include "platform/file_system.h"

#include <optional>

namespace {

using fuzzing::Bytes;

// The format read as simply as possible: nullopt for a patch that must be
// refused (no header, or the end marker missing or cut off).
std::optional<Bytes> ReferenceApply(std::span<const std::uint8_t> patch, Bytes target) {
    if (patch.size() < 5 || std::string_view(fuzzing::AsText(patch.first(5))) != "PATCH") {
        return std::nullopt;
    }
    std::size_t at = 5;
    auto have = [&](std::size_t count) { return patch.size() - at >= count; };
    for (;;) {
        if (!have(3)) {
            return std::nullopt;
        }
        if (fuzzing::AsText(patch.subspan(at, 3)) == "EOF") {
            return target;
        }
        if (!have(5)) {
            return std::nullopt;
        }
        const std::size_t offset =
            std::size_t(patch[at]) << 16 | std::size_t(patch[at + 1]) << 8 | patch[at + 2];
        const std::size_t size = std::size_t(patch[at + 3]) << 8 | patch[at + 4];
        at += 5;
        if (size == 0) {
            if (!have(3)) {
                return std::nullopt;
            }
            const std::size_t count = std::size_t(patch[at]) << 8 | patch[at + 1];
            const std::uint8_t fill = patch[at + 2];
            at += 3;
            if (count == 0) {
                continue; // a run of no bytes writes nothing, not even the length
            }
            if (target.size() < offset + count) {
                target.resize(offset + count, 0);
            }
            for (std::size_t i = 0; i < count; ++i) {
                target[offset + i] = fill;
            }
        } else {
            if (!have(size)) {
                return std::nullopt;
            }
            if (target.size() < offset + size) {
                target.resize(offset + size, 0);
            }
            for (std::size_t i = 0; i < size; ++i) {
                target[offset + i] = patch[at + i];
            }
            at += size;
        }
    }
}

void CheckApply(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> target) {
    const std::string patchPath = fuzzing::WriteScratch("patch.ips", patch);
    const std::string targetPath = fuzzing::WriteScratch("target.bin", target);
    const Bytes before(target.begin(), target.end());
    const std::optional<Bytes> expected = ReferenceApply(patch, before);
    const int ok = Kelvarin_ApplyIPS(patchPath.c_str(), targetPath.c_str());
    const Bytes after = fuzzing::ReadScratch("target.bin");
    if (ok != (expected ? 1 : 0)) {
        __builtin_trap();
    }
    if (after != (ok ? *expected : before)) {
        __builtin_trap();
    }
}

void CheckCreate(std::span<const std::uint8_t> original, std::span<const std::uint8_t> modified) {
    const std::string originalPath = fuzzing::WriteScratch("original.bin", original);
    const std::string modifiedPath = fuzzing::WriteScratch("modified.bin", modified);
    const std::string ipsPath = fuzzing::ScratchPath("made.ips");
    ::unlink(ipsPath.c_str());
    if (!Kelvarin_CreateIPS(ipsPath.c_str(), originalPath.c_str(), modifiedPath.c_str())) {
        if (platform::FileLength(ipsPath)) {
            __builtin_trap(); // a refused patch leaves no file behind
        }
        return;
    }
    const Bytes made = fuzzing::ReadScratch("made.ips");
    const std::optional<Bytes> result =
        ReferenceApply(made, Bytes(original.begin(), original.end()));
    if (!result || result->size() < modified.size() ||
        !std::equal(modified.begin(), modified.end(), result->begin())) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const auto patch = in.part();
    const auto target = in.rest();
    CheckApply(patch, target);
    CheckCreate(target, patch);
    CheckCreate(patch, target);
    return 0;
}
