#include "ips/ips_command.h"
#include "console/console.h"
#include "ips/ips_patch.h"

#include <string>

// kelvarin <rom> i <originalrom> [ipsfile]: the patch that turns the
// original image into <rom>.
int HandleIpsCreate(int argc, char** argv) {
    std::string ipsName = argc > 4 ? std::string(argv[4]) : ips::DefaultIpsName(argv[1]);
    if (!Kelvarin_CreateIPS(ipsName.c_str(), argv[3], argv[1])) {
        FailAndExit();
    }
    return 0;
}
