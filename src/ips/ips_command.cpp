#include "ips/ips_command.h"
#include "console/console.h"
#include "ips/bps_patch.h"
#include "ips/ips_patch.h"
#include "messages/error_record.h"
#include "platform/file_system.h"

#include <string>

// kelvarin <rom> i <originalrom> [ipsfile]: the patch that turns the
// original image into <rom>; a given name ending in .bps makes a BPS
// patch, any other an IPS patch.
int HandleIpsCreate(int argc, char** argv) {
    if (argc > 4 && bps::IsBpsFileName(argv[4])) {
        if (!Kelvarin_CreateBPS(argv[4], argv[3], argv[1])) {
            FailAndExit();
        }
        return 0;
    }
    std::string ipsName = argc > 4 ? std::string(argv[4]) : ips::DefaultIpsName(argv[1]);
    // A name the user did not give replaces only a plain file of its own:
    // a link or a second name there may lead to a file the user keeps.
    if (argc <= 4 && !platform::IsOwnFileOrMissing(ipsName)) {
        Kelvarin_SetLastError(KVERR_FILE_NOCREATE, ipsName);
        FailAndExit();
    }
    if (!Kelvarin_CreateIPS(ipsName.c_str(), argv[3], argv[1])) {
        FailAndExit();
    }
    return 0;
}
