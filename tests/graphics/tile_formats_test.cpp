// Format names, their layouts, and the default format of a ROM file.
#include "graphics/tile_formats.h"

#include "messages/error_record.h"
#include "messages/message_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using graphics::TileFormat;

// Checks the tile-format table for its order, for lookup by name and for the format name chosen
// from a ROM path. Lookups are compared by layout, since several names share one. A failed lookup
// shows twice, in the returned TileFormat::None and in the error record shared by the whole
// program, so that record is reset before each failing name.
TEST(TileFormats, TableIsSortedForTheBinarySearch) {
    const auto& table = graphics::kTileFormatTable;
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Comparing neighbours is enough because the order is transitive; equal names pass too.
        EXPECT_LE(graphics::CompareFormatNames(table[i - 1].name, table[i].name), 0)
            << table[i - 1].name << " before " << table[i].name;
    }
}

TEST(TileFormats, EveryNameFindsItsLayoutWithoutRegardToCase) {
    struct Case {
        const char* name;
        TileFormat format;
    };
    for (const Case& c :
         {Case{"GB", TileFormat::Interleaved2Swapped}, Case{"gb1", TileFormat::Mono1},
          Case{"Gb2", TileFormat::Interleaved2Swapped},
          Case{"GB4", TileFormat::Interleaved2Swapped}, Case{"gen", TileFormat::Packed4},
          Case{"NES", TileFormat::Planar2}, Case{"nes2", TileFormat::Planar2},
          Case{"NGP", TileFormat::Packed2Words}, Case{"SNES", TileFormat::Interleaved4},
          Case{"SNES1", TileFormat::Interleaved4}, Case{"snes2", TileFormat::Interleaved2},
          Case{"snes8", TileFormat::Interleaved8}, Case{"MODE7", TileFormat::Linear8}}) {
        EXPECT_EQ(FindTileFormat(c.name), c.format) << c.name;
    }
}

TEST(TileFormats, UnknownNameSetsTheLastError) {
    // Near misses need a whole-name match: "MODE" is MODE7 cut short, "GB4x" is GB4 with a letter
    // more.
    for (const char* name : {"NES1", "", "SNES3", "A", "ZZZ", "GB4x", "MODE", "SNES16"}) {
        // Without this reset, the code left by the previous name could satisfy the check below.
        Kelvarin_SetLastError(KVERR_NONE, "");
        EXPECT_EQ(FindTileFormat(name), TileFormat::None) << name;
        const ErrorRecord& record = TheErrorRecord();
        EXPECT_EQ(record.code, KVERR_FORMAT_BAD);
        // The "?" stands for an absent value, so even the empty name must be stored as present.
        EXPECT_EQ(record.data[0].value_or("?"), name);
        EXPECT_EQ(record.line, 0);
        EXPECT_EQ(record.column, 0);
    }
    // ExpandMessage gets only the code; the name in its text must come from what this lookup
    // stored, replacing "SNES16" from the loop.
    FindTileFormat("NES1");
    EXPECT_EQ(ExpandMessage(TheErrorRecord().code), "Unknown format: NES1");
}

TEST(TileFormats, DefaultFormatFromTheRomFilesExtension) {
    struct Case {
        const char* path;
        const char* name;
        int result;
    };
    // Only the text after the last dot of the last path component counts: "roms/v1.0/game.v2.Smd"
    // gives Smd and so GEN, while "dir.x/game" has no extension.
    for (const Case& c :
         {Case{"game.smc", "SNES2", 1}, Case{"game.fig", "SNES2", 1}, Case{"game.GBC", "GB4", 1},
          Case{"game.gb", "GB", 1}, Case{"game.bin", "GEN", 1}, Case{"game.smd", "GEN", 1},
          Case{"GAME.NES", "NES", 1}, Case{"game.ngp", "NGP", 1},
          // The extensions of today's dumps follow their system.
          Case{"game.sfc", "SNES2", 1}, Case{"game.SWC", "SNES2", 1}, Case{"game.md", "GEN", 1},
          Case{"game.gen", "GEN", 1}, Case{"game.ngc", "NGP", 1},
          Case{"roms/v1.0/game.v2.Smd", "GEN", 1}, Case{"roms\\v1.0\\game.fig", "SNES2", 1},
          Case{"dir.x/game", "???", 0}, Case{"dir.x\\game", "???", 0}, Case{"game", "???", 0},
          Case{"game.", "???", 0}, Case{"game.smc.bak", "???", 0}, Case{"game.txt", "???", 0}}) {
        std::string out = "unchanged";
        EXPECT_EQ(FormatFromExtension(c.path, out), c.result) << c.path;
        EXPECT_EQ(out, c.name) << c.path;
    }
}

} // namespace
