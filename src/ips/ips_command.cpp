#include "driver/handler_support.h"
#include "driver/handlers.h"
#include "ips/bps_patch.h"
#include "ips/checksummed_patch_command.h"
#include "ips/ips_patch.h"
#include "ips/ups_patch.h"
#include "messages/error_record.h"

#include <string>

// kelvarin <rom> i <originalrom> [ipsfile]: the patch that turns the
// original image into <rom>; a given name ending in .bps makes a BPS
// patch, any other an IPS patch.
int HandleIpsCreate(int argc, char** argv) {
    if (argc > 4 && bps::IsBpsFileName(argv[4])) {
        if (!Kelvarin_CreateBPS(argv[4], argv[3], argv[1])) {
            FailAndExit();
        }
        return 1;
    }
    std::string ipsName = argc > 4 ? std::string(argv[4]) : ips::DefaultIpsName(argv[1]);
    if (!Kelvarin_CreateIPS(ipsName.c_str(), argv[3], argv[1])) {
        FailAndExit();
    }
    return 1;
}

bool IsChecksummedPatchName(std::string_view patchFile) {
    return bps::IsBpsFileName(patchFile) || ups::IsUpsFileName(patchFile);
}

void ApplyChecksummedPatch(const char* patchFile, const char* image) {
    const int applied = bps::IsBpsFileName(patchFile) ? Kelvarin_ApplyBPS(patchFile, image)
                                                      : Kelvarin_ApplyUPS(patchFile, image);
    if (!applied) {
        FailAndExit();
    }
    Kelvarin_SetErrorFile(patchFile);
    PrintMessage(KVMSG_PATCH_SUCCESS);
}
