#include "ips/checksummed_patch.h"

#include "ips/patch_codec.h"
#include "ips/patch_formats.h"
#include "messages/error_record.h"
#include "messages/lock_wait.h"
#include "platform/file_system.h"

bool IsChecksummedPatchName(std::string_view patchFile) {
    const PatchFormat* format = PatchFormatOfName(patchFile);
    return format != nullptr && format->checksummed;
}

Status ApplyChecksummedPatchFile(const char* patchFile, const char* image, std::size_t header,
                                 std::size_t& skipped) {
    // Another run changing the same image finishes first, and none starts
    // on it until this one has written its result.
    platform::FileLock lock;
    if (image && !LockFileForRun(lock, image)) {
        return ReportedLastError();
    }
    const PatchFormat* format = PatchFormatOfName(patchFile ? patchFile : "");
    if (format == nullptr || !format->checksummed) {
        return Diagnostic::of(KVERR_FILE_INVALID, patchcodec::NamedFile(patchFile),
                              {"BPS or UPS file"});
    }
    return format->applyFile(patchFile, image, header, &skipped);
}
