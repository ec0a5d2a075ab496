// Tiles of a loaded image: the no-image and unknown-format refusals, and
// one pending patch per tile.
#include "graphics/rom_tiles.h"

#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "rom/rom_image.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::Workspace;
using Bytes = std::vector<std::uint8_t>;

// Loads an image for one test and releases it at the end.
class LoadedRom {
  public:
    LoadedRom(const Workspace& ws, const std::string& name, const Bytes& bytes) {
        // The file has to exist before it is loaded by path. A failed load is not reported here,
        // so each test asserts the handle first.
        ws.write(name, bytes);
        handle_ = Kelvarin_LoadROM(ws.path(name).c_str());
    }
    // The loaded image is shared by the whole program, so it must be released even when an
    // assertion leaves the test early, or the next test would start with it.
    ~LoadedRom() { Kelvarin_ReleaseROM(handle_); }
    // A copy would release the same handle a second time.
    LoadedRom(const LoadedRom&) = delete;
    LoadedRom& operator=(const LoadedRom&) = delete;
    [[nodiscard]] int handle() const { return handle_; }

  private:
    int handle_ = 0;
};

TEST(RomTiles, DecodingWithoutAnImageIsRefused) {
    // The buffer starts at 7, a value the refused call must leave in place, which the last check
    // compares.
    Bytes pixels(64, 7);
    EXPECT_EQ(Kelvarin_DecodeTiles(pixels, 8, 8, 0, "GB"), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_ROM_NOT_LOADED);
    EXPECT_EQ(TheErrorRecord().file.value_or(""), "unknown");
    EXPECT_EQ(ExpandMessage(TheErrorRecord().code), "No ROM loaded");
    EXPECT_EQ(pixels, Bytes(64, 7));
}

TEST(RomTiles, UnknownFormatNamesTheFormat) {
    Workspace ws;
    LoadedRom rom(ws, "game.gb", Bytes(0x8000, 0));
    ASSERT_EQ(rom.handle(), 1);
    Bytes pixels(64);
    EXPECT_EQ(Kelvarin_DecodeTiles(pixels, 8, 8, 0, "NES1"), 0);
    EXPECT_EQ(ExpandMessage(TheErrorRecord().code), "Unknown format: NES1");
    EXPECT_EQ(Kelvarin_EncodeTiles(pixels, 8, 8, 0, 1, "???"), 0);
    EXPECT_EQ(ExpandMessage(TheErrorRecord().code), "Unknown format: ???");
    // The format is checked before anything is queued, so the refused encode leaves no patch
    // behind.
    EXPECT_TRUE(TheRomImage().current()->pending.empty());
}

TEST(RomTiles, EncodingQueuesOnePatchPerTileAndLeavesReadsAsTheFileHas) {
    Workspace ws;
    LoadedRom rom(ws, "game.gb", Bytes(0x8000, 0xFF));
    ASSERT_EQ(rom.handle(), 1);
    Bytes pixels(24 * 16, 0);
    // 24 x 16 pixels are 3 x 2 tiles, and at one bit per pixel each takes 8 bytes, so the six
    // patches start at 200h, 208h and so on up to 228h.
    ASSERT_EQ(Kelvarin_EncodeTiles(pixels, 24, 16, 0x200, 6, "GB1"), 1);
    const auto& pending = TheRomImage().current()->pending;
    ASSERT_EQ(pending.size(), 6u);
    int address = 0x200;
    for (const auto& patch : pending) {
        EXPECT_EQ(patch.address, address);
        EXPECT_EQ(patch.data, Bytes(8, 0));
        address += 8;
    }
    // Reads still see the file: decoding gives colour 1 everywhere.
    Bytes back(24 * 16);
    // The queued patches hold zeros while the file holds FFh, so reading 1 everywhere proves that
    // decoding does not look at pending patches.
    ASSERT_EQ(Kelvarin_DecodeTiles(back, 24, 16, 0x200, "GB1"), 1);
    EXPECT_EQ(back, Bytes(24 * 16, 1));
}

TEST(RomTiles, EncodingPastTheEndQueuesNothing) {
    Workspace ws;
    LoadedRom rom(ws, "game.gb", Bytes(0x8000, 0));
    ASSERT_EQ(rom.handle(), 1);
    const Bytes pixels(16 * 8, 1);
    // Two 16-byte tiles: 7FE0h fits exactly, 7FE1h runs one byte past.
    EXPECT_EQ(Kelvarin_EncodeTiles(pixels, 16, 8, 0x7FE0, 2, "GB"), 1);
    EXPECT_EQ(TheRomImage().current()->pending.size(), 2u);
    EXPECT_EQ(Kelvarin_EncodeTiles(pixels, 16, 8, 0x7FE1, 2, "GB"), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_UNSUPPORTED);
    // The first tile would still fit at 7FE1h, but the block is refused as a whole: the count
    // stays at the two patches of the earlier call.
    EXPECT_EQ(TheRomImage().current()->pending.size(), 2u);
}

} // namespace
