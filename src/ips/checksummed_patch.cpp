#include "ips/checksummed_patch.h"

#include "ips/bps_patch.h"
#include "ips/ups_patch.h"
#include "messages/lock_wait.h"
#include "platform/file_system.h"

bool IsChecksummedPatchName(std::string_view patchFile) {
    return bps::IsBpsFileName(patchFile) || ups::IsUpsFileName(patchFile);
}

int ApplyChecksummedPatch(const char* patchFile, const char* image, std::size_t header,
                          std::size_t& skipped) {
    // Another run changing the same image finishes first, and none starts
    // on it until this one has written its result.
    platform::FileLock lock;
    if (image && !LockFileForRun(lock, image)) {
        return 0;
    }
    return bps::IsBpsFileName(patchFile) ? Kelvarin_ApplyBPS(patchFile, image, header, &skipped)
                                         : Kelvarin_ApplyUPS(patchFile, image, header, &skipped);
}
