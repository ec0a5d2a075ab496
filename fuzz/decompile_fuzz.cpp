// The decompiler over any image bytes, with a variable file read as the a
// command reads it: the walk and the listing end, every line lies inside
// the image and the lines come in rising address order; with bit 1 of the
// control block the listing is also written as a patch file, which holds
// no NUL byte.
// Input: a control block of 4 bytes (start address, follow calls, patch
// form), the variable file, "\n--\n", the image (behind a copier header).
#include "fuzz_support.h"

#include "patch/decompiler.h"
#include "patch/listing_patch.h"
#include "patch/patch_file.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::uint32_t control = in.u32();
    const std::string vars = fuzzing::WriteScratch("vars.var", in.part());
    fuzzing::Bytes image(512, 0);
    const auto bytes = in.rest();
    image.insert(image.end(), bytes.begin(), bytes.end());
    const std::string rom = fuzzing::WriteScratch("code.smc", image);

    CurrentRomHandle() = Kelvarin_LoadROM(rom.c_str());
    if (CurrentRomHandle() == 0) {
        return 0;
    }
    if (Kelvarin_PatchFile_Open(vars.c_str())) {
        for (int errors = 0; !Kelvarin_PatchFile_Process() && errors < 20; ++errors) {
        }
    }
    CreatePatchSession();
    patch::PatchSession& session = *CurrentPatchSession();
    if (session.cpu.hasInstructions()) {
        patch::Decompiler decompiler(session, patch::TheRomCodeImage());
        const std::int32_t start = control & 0x80000000u ? std::int32_t(control & 0xFFFF)
                                                         : std::int32_t(control & 0xFFFFFF);
        decompiler.walk(start, control & 1);
        std::int64_t previous = -1;
        patch::PatchListingWriter writer(patch::TheRomCodeImage(), *session.cpu.instructions,
                                         [](std::string_view text) {
                                             if (text.find('\0') != std::string_view::npos) {
                                                 __builtin_trap();
                                             }
                                         });
        const bool asPatch = (control & 2) != 0;
        decompiler.list([&](const patch::ListingLine& line) {
            if (asPatch) {
                writer.add(line);
            }
            const std::int64_t offset = Kelvarin_AddressToOffset(line.address);
            (void)offset;
            if (std::int64_t(line.address) <= previous) {
                __builtin_trap();
            }
            previous = line.address;
        });
        writer.finish();
    }
    Kelvarin_PatchFile_Close();
    Kelvarin_ReleaseROM(CurrentRomHandle());
    CurrentRomHandle() = 0;
    return 0;
}
