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
Status HandleIpsCreate(const CommandLine& line) {
    const char* image = line.image().c_str();
    const char* original = line.parameter(0);
    const char* given = line.parameter(1);
    const PatchFormat* format = given ? PatchFormatOfName(given) : nullptr;
    if (format != nullptr && format->checksummed) {
        return format->createFile(given, original, image, CopierHeaderOf(original),
                                  CopierHeaderOf(image));
    }
    std::string ipsName = given ? std::string(given) : ips::DefaultIpsName(image);
    // A name the user did not give replaces only a plain file of its own:
    // a link or a second name there may lead to a file the user keeps.
    if (!given && !platform::IsOwnFileOrMissing(ipsName)) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, ipsName);
    }
    return ips::CreatePatchFile(ipsName.c_str(), original, image);
}
