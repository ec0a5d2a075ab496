#include "ips/ips_command.h"
#include "console/console.h"
#include "ips/bps_patch.h"
#include "ips/ips_patch.h"
#include "ips/ups_patch.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <string>

namespace {

// The copier header of an image file that a BPS or UPS patch leaves out:
// the 512 bytes a copier adds in front of a Super NES image. The NES
// header is part of what emulators read and stays in the patch.
std::size_t CopierHeaderOf(const char* path) {
    const std::int64_t length = platform::FileLength(path).value_or(0);
    return std::size_t(CopierHeaderOfFile(path, length, true));
}

} // namespace

// kelvarin <rom> i <originalrom> [ipsfile]: the patch that turns the
// original image into <rom>; a given name ending in .bps makes a BPS
// patch, one ending in .ups a UPS patch, any other an IPS patch. BPS and
// UPS patches are made of the images without their copier headers.
int HandleIpsCreate(int argc, char** argv) {
    if (argc > 4 && (bps::IsBpsFileName(argv[4]) || ups::IsUpsFileName(argv[4]))) {
        const std::size_t originalHeader = CopierHeaderOf(argv[3]);
        const std::size_t modifiedHeader = CopierHeaderOf(argv[1]);
        const int made =
            bps::IsBpsFileName(argv[4])
                ? Kelvarin_CreateBPS(argv[4], argv[3], argv[1], originalHeader, modifiedHeader)
                : Kelvarin_CreateUPS(argv[4], argv[3], argv[1], originalHeader, modifiedHeader);
        if (!made) {
            FailAndExit();
        }
        return 0;
    }
    std::string ipsName = argc > 4 ? std::string(argv[4]) : ips::DefaultIpsName(argv[1]);
    if (!Kelvarin_CreateIPS(ipsName.c_str(), argv[3], argv[1])) {
        FailAndExit();
    }
    return 0;
}
