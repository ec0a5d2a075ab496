#include "ips/patch_formats.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "ips/bps_patch.h"
#include "ips/ips_patch.h"
#include "ips/ups_patch.h"

#include <algorithm>

namespace {

int CreateIps(const char* patch, const char* original, const char* modified, std::size_t,
              std::size_t) {
    return Kelvarin_CreateIPS(patch, original, modified);
}

int ApplyIps(const char* patch, const char* image, std::size_t, std::size_t* skipped) {
    if (skipped != nullptr) {
        *skipped = 0;
    }
    return Kelvarin_ApplyIPS(patch, image);
}

int CreateBps(const char* patch, const char* original, const char* modified,
              std::size_t originalHeader, std::size_t modifiedHeader) {
    return Kelvarin_CreateBPS(patch, original, modified, originalHeader, modifiedHeader);
}

int ApplyBps(const char* patch, const char* image, std::size_t header, std::size_t* skipped) {
    return Kelvarin_ApplyBPS(patch, image, header, skipped);
}

int CreateUps(const char* patch, const char* original, const char* modified,
              std::size_t originalHeader, std::size_t modifiedHeader) {
    return Kelvarin_CreateUPS(patch, original, modified, originalHeader, modifiedHeader);
}

int ApplyUps(const char* patch, const char* image, std::size_t header, std::size_t* skipped) {
    return Kelvarin_ApplyUPS(patch, image, header, skipped);
}

constexpr PatchFormat kPatchFormats[] = {
    {PatchFormatKind::Ips, "IPS", "ips", "PATCH", false, CreateIps, ApplyIps},
    {PatchFormatKind::Bps, "BPS", "bps", "BPS1", true, CreateBps, ApplyBps},
    {PatchFormatKind::Ups, "UPS", "ups", "UPS1", true, CreateUps, ApplyUps},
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
        if (start.size() >= format.magic.size() &&
            std::equal(format.magic.begin(), format.magic.end(), start.begin(),
                       [](char a, std::uint8_t b) { return std::uint8_t(a) == b; })) {
            return &format;
        }
    }
    return nullptr;
}
