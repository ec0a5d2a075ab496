/*
 * Puts the objects that live once per process back to their start-up state, so that one process
 * can run several commands independently.
 */
#include "driver/process_state.h"

#include "graphics/rom_tiles.h"
#include "messages/error_record.h"
#include "patch/decompiler.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/string_search.h"

void ResetProcessState() {
    // nullopt removes the limit on writes altogether; it is not a limit of zero.
    platform::SetWriteFailureAfter(std::nullopt);
    platform::SetTemporaryFilesRefused(false);
    TheErrorRecord() = ErrorRecord{};
    DiscardPatchSession();
    ForgetSessionDecoder();
    graphics::TheTileCache().forget();
    TheSearchState().reset();
    TheDteResults() = DteResults{};
    TheCharTable() = CharTable();
    Kelvarin_ReleaseROM(-1);
    TheRomImage() = RomImage{};
    CurrentRomHandle() = 0;
    GivenMapping().reset();
}
