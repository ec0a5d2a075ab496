// The one reset of the process-wide objects returns each of them to its
// start-up state, whatever an earlier test left there.
#include "driver/process_state.h"
#include "graphics/rom_tiles.h"
#include "graphics/tile_cache.h"
#include "messages/error_record.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "support/rom_builder.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProcessState, OneResetReturnsEveryObjectToItsStartUpState) {
    testing_support::EnsureProcessLog();
    testing_support::Workspace ws;
    // Starts from a known state, so that the handle below is 1 whatever ran earlier in this
    // process.
    ResetProcessState();

    // Leave something behind in every object.
    const std::string rom = testing_support::RomBuilder(0x10000).writeTo(ws, "game.smc");
    // Comes before the patch and the tiles, whose calls name no ROM and so depend on the current
    // handle.
    CurrentRomHandle() = Kelvarin_LoadROM(rom.c_str());
    ASSERT_EQ(CurrentRomHandle(), 1);
    const std::uint8_t byte = 0x55;
    ASSERT_EQ(Kelvarin_QueuePatch(&byte, 0x10, 1), 1);
    SetMappingBase(0x400000);
    ws.write("table.txt", "[00] terminal\n[41] \"A\"\n");
    ASSERT_EQ(Kelvarin_LoadFont(ws.path("table.txt").c_str()), 1);
    std::vector<std::uint8_t> pixels(8 * 8);
    ASSERT_EQ(Kelvarin_DecodeTiles(pixels, 8, 8, 0, "snes"), 1);
    // Shows that decoding filled the cache; otherwise the check after the reset would pass with
    // nothing to clear.
    ASSERT_TRUE(graphics::TheTileCache().address());
    ASSERT_EQ(CreatePatchSession(), 1);
    TheDteResults().pairs.push_back({});
    // Must differ from the start value 1, or the reset would go unnoticed.
    TheDteResults().font = 3;
    Kelvarin_SetLastError(KVERR_FILE_NOREAD, "game.smc");
    platform::SetWriteFailureAfter(0);

    ResetProcessState();

    EXPECT_EQ(CurrentRomHandle(), 0);
    EXPECT_EQ(TheRomImage().current(), nullptr);
    // The byte queued at 10h was never written out, so the reset has to drop it together with the
    // ROM.
    EXPECT_TRUE(TheRomImage().slots[0].pending.empty());
    EXPECT_TRUE(TheRomImage().slots[0].touched.empty());
    EXPECT_EQ(GetMappingBase(), -1);
    EXPECT_EQ(TheCharTable().loaded(), 0);
    EXPECT_FALSE(graphics::TheTileCache().address());
    EXPECT_EQ(CurrentPatchSession(), nullptr);
    EXPECT_TRUE(TheDteResults().pairs.empty());
    EXPECT_EQ(TheDteResults().font, 1);
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    EXPECT_FALSE(TheErrorRecord().file);
    const platform::Bytes written(3, 0x7F);
    // The write-failure setting is checked by its effect: with the limit of 0 still in force, this
    // write would fail.
    EXPECT_TRUE(platform::WriteFileAtomically(ws.path("out.bin"), written));
}

} // namespace
