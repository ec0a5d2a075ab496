#include "ips/ips_command.h"
#include "console/console.h"
#include "ips/ips_patch.h"
#include "ips/patch_formats.h"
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
    const PatchFormat* format = argc > 4 ? PatchFormatOfName(argv[4]) : nullptr;
    if (format != nullptr && format->checksummed) {
        if (Status made = format->createFile(argv[4], argv[3], argv[1], CopierHeaderOf(argv[3]),
                                             CopierHeaderOf(argv[1]));
            !made) {
            FailWithDiagnostic(made.diagnostic());
        }
        return 0;
    }
    std::string ipsName = argc > 4 ? std::string(argv[4]) : ips::DefaultIpsName(argv[1]);
    // A name the user did not give replaces only a plain file of its own:
    // a link or a second name there may lead to a file the user keeps.
    if (argc <= 4 && !platform::IsOwnFileOrMissing(ipsName)) {
        FailWithDiagnostic(Diagnostic::of(KVERR_FILE_NOCREATE, ipsName));
    }
    if (Status made = ips::CreatePatchFile(ipsName.c_str(), argv[3], argv[1]); !made) {
        FailWithDiagnostic(made.diagnostic());
    }
    return 0;
}
