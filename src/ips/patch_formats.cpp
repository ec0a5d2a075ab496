/*
 * Keeps the supported patch formats in one constant table and finds a row by a file name's
 * extension or by a file's first bytes. Both lookups return a pointer into that table, so callers
 * never free it, and nullptr when no row fits.
 */
#include "ips/patch_formats.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "ips/bps_patch.h"
#include "ips/ips_patch.h"
#include "ips/ups_patch.h"

#include <algorithm>

namespace {

Status CreateIps(const char* patch, const char* original, const char* modified, std::size_t,
                 std::size_t) {
    return ips::CreatePatchFile(patch, original, modified);
}

// The copier header size is ignored. IPS leaves no bytes out, so a non-null `skipped` gets 0 even
// when applying then fails.
Status ApplyIps(const char* patch, const char* image, std::size_t, std::size_t* skipped) {
    if (skipped != nullptr) {
        *skipped = 0;
    }
    return ips::ApplyPatchFile(patch, image);
}

constexpr PatchFormat kPatchFormats[] = {
    {PatchFormatKind::Ips, "IPS", "ips", "PATCH", false, CreateIps, ApplyIps},
    {PatchFormatKind::Bps, "BPS", "bps", "BPS1", true, bps::CreatePatchFile, bps::ApplyPatchFile},
    {PatchFormatKind::Ups, "UPS", "ups", "UPS1", true, ups::CreatePatchFile, ups::ApplyPatchFile},
};

} // namespace

std::span<const PatchFormat> PatchFormats() {
    return kPatchFormats;
}

const PatchFormat* PatchFormatOfName(std::string_view fileName) {
    if (!LastExtensionDot(fileName)) {
        return nullptr;
    }
    const std::string_view extension = LastExtension(fileName);
    for (const PatchFormat& format : kPatchFormats) {
        if (EqualsIgnoringCase(extension, format.extension)) {
            return &format;
        }
    }
    return nullptr;
}

const PatchFormat* PatchFormatOfBytes(std::span<const std::uint8_t> start) {
    for (const PatchFormat& format : kPatchFormats) {
        // The length test must come first: std::equal reads as many bytes as the magic has and
        // would run past a shorter `start`.
        if (start.size() >= format.magic.size() &&
            std::equal(format.magic.begin(), format.magic.end(), start.begin(),
                       [](char a, std::uint8_t b) { return std::uint8_t(a) == b; })) {
            return &format;
        }
    }
    return nullptr;
}
