// The `a` command: list 65816 code from an address. "ar" follows
// subroutine calls as well. An optional variable file, read as a patch
// file, names addresses and sets the starting register widths and DBR.
#include "common/ascii.h"
#include "console/console.h"
#include "messages/error_record.h"
#include "patch/decompiler.h"
#include "patch/patch_commands.h"
#include "patch/patch_errors.h"
#include "patch/patch_file.h"
#include "rom/rom_access.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Reads the variable file to its end, printing its errors; the 20th ends
// the run. What the file queues for the image is never saved.
void ReadVariableFile(const char* name) {
    if (!Kelvarin_PatchFile_Open(name)) {
        FailAndExit();
    }
    CompileOpenPatchFile();
}

void PrintLine(const patch::ListingLine& line) {
    char address[16];
    std::snprintf(address, sizeof address, "%06X", unsigned(line.address) & 0xFFFFFFu);
    PrintMessage(KVMSG_DECOMPILE_LINE, {address, line.bytes, line.mnemonic, line.operand});
    if (line.blankAfter) {
        std::printf("\n");
    }
}

} // namespace

int HandleDecompile(int argc, char** argv) {
    const char* image = argv[1];
    LoadRomOrFail(image);
    const bool followCalls = argv[2][0] != '\0' && argv[2][1] == 'r';
    // "vectors" starts at the reset, NMI and IRQ routines.
    std::vector<std::int32_t> starts;
    if (argc > 3 && EqualsIgnoringCase(argv[3], "vectors")) {
        const std::optional<std::vector<std::int64_t>> vectors = VectorOffsets();
        if (!vectors) {
            FailWith(KVERR_NO_VECTORS, image);
        }
        for (const std::int64_t offset : *vectors) {
            starts.push_back(std::int32_t(offset));
        }
    } else {
        starts.push_back(argc > 3 ? ParseAddress(argv[3]) : 0);
    }
    if (argc > 4 && argv[4] != nullptr && argv[4][0] != '\0') {
        ReadVariableFile(argv[4]);
    }

    CreatePatchSession();
    patch::PatchSession& session = *CurrentPatchSession();
    if (!session.cpu.hasInstructions()) {
        Kelvarin_SetLastError(KVERR_DECOMPILE_BADCPU, image);
        FailAndExit();
    }

    {
        patch::Decompiler decompiler(session, patch::TheRomCodeImage());
        decompiler.walk(starts, followCalls);
        decompiler.list(PrintLine);
    }

    Kelvarin_PatchFile_Close();
    ReleaseCurrentImage();
    return 0;
}
