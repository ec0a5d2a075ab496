// The `p` command: apply an IPS file or a patch file to an image.
#include "driver/handler_support.h"
#include "driver/handlers.h"
#include "ips/ips_patch.h"
#include "messages/error_record.h"
#include "patch/patch_file.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Errors of one run after which it stops without saving.
constexpr int kErrorLimit = 20;

// True when the text after the last full stop of `name` holds no path
// separator and reads "ips" in any letter case.
bool IsIpsFileName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    if (extension.find_first_of("/\\") != std::string_view::npos || extension.size() != 3) {
        return false;
    }
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(extension[0]) == 'i' && lower(extension[1]) == 'p' && lower(extension[2]) == 's';
}

} // namespace

int HandlePatchApply(int argc, char** argv) {
    if (argc < 4) {
        FailWith(KVERR_UNSUPPORTED, "p without a patch file");
    }
    const char* image = argv[1];
    const char* patchFile = argv[3];
    if (IsIpsFileName(patchFile)) {
        if (!Kelvarin_ApplyIPS(patchFile, image)) {
            FailAndExit();
        }
        return 0;
    }
    CurrentRomHandle() = Kelvarin_LoadROM(image);
    if (CurrentRomHandle() == 0) {
        FailAndExit();
    }
    if (!Kelvarin_PatchFile_Open(patchFile)) {
        FailAndExit();
    }
    int errors = 0;
    while (!Kelvarin_PatchFile_Process()) {
        PrintLastError();
        if (++errors == kErrorLimit) {
            PrintMessage(KVERR_TOO_MANY_ERRORS);
            Kelvarin_ReleaseROM(CurrentRomHandle());
            CurrentRomHandle() = 0;
            std::fflush(stdout);
            std::exit(-1);
        }
    }
    Kelvarin_PatchFile_Close();
    if (!Kelvarin_SaveROM(image)) {
        FailAndExit();
    }
    if (errors == 0) {
        Kelvarin_SetErrorFile(patchFile);
        PrintMessage(KVMSG_PATCH_SUCCESS);
    }
    return 0;
}
