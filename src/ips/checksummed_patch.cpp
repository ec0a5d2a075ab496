#include "ips/checksummed_patch.h"

#include "ips/bps_patch.h"
#include "ips/ups_patch.h"

bool IsChecksummedPatchName(std::string_view patchFile) {
    return bps::IsBpsFileName(patchFile) || ups::IsUpsFileName(patchFile);
}

int ApplyChecksummedPatch(const char* patchFile, const char* image, std::size_t header,
                          std::size_t& skipped) {
    return bps::IsBpsFileName(patchFile) ? Kelvarin_ApplyBPS(patchFile, image, header, &skipped)
                                         : Kelvarin_ApplyUPS(patchFile, image, header, &skipped);
}
