// Patch files with variables, macros and includes, applied to a scratch
// Super NES or Game Boy image as the p command does: every statement
// compiles or fails with a message, the run always ends, and saving never
// changes the image's length. The target works inside its scratch folder
// so that included names resolve there.
// Input: a control byte, the main patch file, "\n--\n", the file
// "inc.pat", "\n--\n", the file "vars.var".
#include "fuzz_support.h"

#include "messages/error_record.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"

#include <unistd.h>

namespace {

void EnterScratch() {
    static const bool entered = ::chdir(fuzzing::ScratchDir().c_str()) == 0;
    if (!entered) {
        __builtin_trap();
    }
}

// The image: 64 KiB of a recognisable pattern, behind a copier header
// for the .smc file.
fuzzing::Bytes ImageFile(bool snes) {
    fuzzing::Bytes bytes(snes ? 512 : 0, 0xEE);
    for (std::size_t i = 0; i < 0x10000; ++i) {
        bytes.push_back(std::uint8_t(i * 7 + i / 251));
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnterScratch();
    fuzzing::InputReader in(data, size);
    const bool snes = in.byte() % 4 != 0;
    fuzzing::WriteScratch("main.pat", in.part());
    fuzzing::WriteScratch("inc.pat", in.part());
    fuzzing::WriteScratch("vars.var", in.rest());
    const std::string image = snes ? "game.smc" : "game.gb";
    const fuzzing::Bytes original = ImageFile(snes);
    fuzzing::WriteScratch(image, original);

    CurrentRomHandle() = Kelvarin_LoadROM(image.c_str());
    if (CurrentRomHandle() == 0) {
        __builtin_trap();
    }
    if (!Kelvarin_PatchFile_Open("main.pat")) {
        // Only a main file that is no text (a NUL byte, a binary patch's
        // magic) is refused; the image is left alone.
        if (TheErrorRecord().code != KVERR_FILE_INVALID) {
            __builtin_trap();
        }
        Kelvarin_PatchFile_Close();
        Kelvarin_ReleaseROM(CurrentRomHandle());
        CurrentRomHandle() = 0;
        return 0;
    }
    int errors = 0;
    while (!Kelvarin_PatchFile_Process() && ++errors < 20) {
    }
    Kelvarin_PatchFile_Close();
    if (errors < 20) {
        (void)Kelvarin_SaveROM(image.c_str());
    }
    Kelvarin_ReleaseROM(CurrentRomHandle());
    CurrentRomHandle() = 0;
    if (platform::FileLength(image) != std::int64_t(original.size())) {
        __builtin_trap();
    }
    return 0;
}
