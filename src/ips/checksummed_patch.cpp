#include "ips/checksummed_patch.h"

#include "ips/patch_formats.h"
#include "messages/error_record.h"
#include "messages/lock_wait.h"
#include "platform/file_system.h"

bool IsChecksummedPatchName(std::string_view patchFile) {
    const PatchFormat* format = PatchFormatOfName(patchFile);
    return format != nullptr && format->checksummed;
}

int ApplyChecksummedPatch(const char* patchFile, const char* image, std::size_t header,
                          std::size_t& skipped) {
    // Another run changing the same image finishes first, and none starts
    // on it until this one has written its result.
    platform::FileLock lock;
    if (image && !LockFileForRun(lock, image)) {
        return 0;
    }
    const PatchFormat* format = PatchFormatOfName(patchFile ? patchFile : "");
    if (format == nullptr || !format->checksummed) {
        return Kelvarin_SetLastError(KVERR_FILE_INVALID, patchFile, 0, 0, "BPS or UPS file");
    }
    return format->apply(patchFile, image, header, &skipped);
}
