/*
 * Follows a file on its way to becoming the current ROM image. The extension selects the system
 * type, the type and for some formats the file length decide the header size, and the rest is
 * divided into 0x10000-byte pages that are read from the file when first needed. One image can be
 * loaded at a time, so a second load is refused until a release or Reset() frees the slot. A
 * failed load returns 0 and leaves its code and file name in the process-wide error record, which
 * the tests read afterwards.
 */
#include "rom_fixture.h"

#include "messages/message_catalogue.h"

using testing_support::LogCapture;
using testing_support::RomBuilder;

// The result is the extension's row in the type table, the number the load logs as ROMtype. The
// whole extension has to match, so "smcx" is not taken for "smc".
TEST(RomExtension, FindRomTypeIgnoresCase) {
    EXPECT_EQ(FindRomType("nes"), 0);
    EXPECT_EQ(FindRomType("SMC"), 1);
    EXPECT_EQ(FindRomType("Fig"), 2);
    EXPECT_EQ(FindRomType("gb"), 3);
    EXPECT_EQ(FindRomType("GBC"), 4);
    EXPECT_EQ(FindRomType("smd"), 5);
    EXPECT_EQ(FindRomType("ngp"), 6);
    // Today's extensions come after the first seven rows.
    EXPECT_EQ(FindRomType("SFC"), 7);
    EXPECT_EQ(FindRomType("swc"), 8);
    EXPECT_EQ(FindRomType("md"), 9);
    EXPECT_EQ(FindRomType("gen"), 10);
    EXPECT_EQ(FindRomType("ngc"), 11);
    EXPECT_EQ(FindRomType("xyz"), -1);
    EXPECT_EQ(FindRomType(""), -1);
    EXPECT_EQ(FindRomType("smcx"), -1);
}

TEST_F(RomTest, ExtensionComesFromTheLastPathComponent) {
    struct Case {
        std::string name; // file created in the workspace (backslashes are name characters here)
        std::string pathSuffix;
        MessageId code;
        SystemType type;
        int header;
        std::string data0;
    };
    // The path "sub/../game.smc" needs this directory in order to resolve, and its two dots must
    // not be taken for an extension.
    ws.makeDirectory("sub");
    const Case cases[] = {
        {"GAME.SMC", "GAME.SMC", KVERR_NONE, SystemType::Snes, 512, ""},
        {"game.smc", "sub/../game.smc", KVERR_NONE, SystemType::Snes, 512, ""},
        {"roms\\v1.0\\game.fig", "roms\\v1.0\\game.fig", KVERR_NONE, SystemType::Snes, 512, ""},
        {"game.nes", "game.nes", KVERR_NONE, SystemType::Nes, 16, ""},
        {"game.gbc", "game.gbc", KVERR_NONE, SystemType::GameBoy, 0, ""},
        {"game.smd", "game.smd", KVERR_NONE, SystemType::Genesis, 0, ""},
        {"game.ngp", "game.ngp", KVERR_NONE, SystemType::NeoGeoPocket, 0, ""},
        // The extension follows the last full stop, as sets name files.
        {"game.v1.smc", "game.v1.smc", KVERR_NONE, SystemType::Snes, 512, ""},
        {"Game (v1.1).sfc", "Game (v1.1).sfc", KVERR_NONE, SystemType::Snes, 0, ""},
        {"Game (Rev 1.1) (USA).smc", "Game (Rev 1.1) (USA).smc", KVERR_NONE, SystemType::Snes, 512,
         ""},
        {"game.bin", "game.bin", KVERR_NONE, SystemType::Genesis, 0, ""},
        {"game.68K", "game.68K", KVERR_NONE, SystemType::Genesis, 0, ""},
        {"game.smc.bak", "game.smc.bak", KVERR_FILE_BADEXT, SystemType::None, 0, ".bak"},
        {"game.xyz", "game.xyz", KVERR_FILE_BADEXT, SystemType::None, 0, ".xyz"},
        {"game", "game", KVERR_FILE_NOEXT, SystemType::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathSuffix);
        ws.write(c.name, RomBuilder(0x1000).header(std::size_t(c.header)).file());
        std::string path = ws.path(c.pathSuffix);
        // An earlier case may have recorded an error, and the KVERR_NONE check below must see the
        // outcome of this load alone.
        Kelvarin_SetLastError(KVERR_NONE, "");
        int handle = Kelvarin_LoadROM(path.c_str());
        EXPECT_EQ(lastCode(), c.code);
        if (c.code == KVERR_NONE) {
            EXPECT_EQ(handle, 1);
            EXPECT_EQ(CurrentSystemType(), c.type);
            EXPECT_EQ(CurrentRomHeaderSize(), c.header);
            EXPECT_EQ(Kelvarin_GetROMSize(), 0x1000);
            EXPECT_EQ(CurrentRomFileName(), path);
        } else {
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(lastFile(), path);
            EXPECT_EQ(lastData0(), c.data0);
        }
        Reset();
    }
}

TEST_F(RomTest, CopierHeaderOfTheCopiersFormatsFollowsTheFileSize) {
    struct Case {
        const char* name;
        std::size_t fileLength;
        SystemType type;
        int header;
    };
    // For the copier formats a multiple of 0x400 bytes counts as plain and 0x200 bytes over as
    // headered. 0x8100 leaves 0x100, so the table's 512 stands and the image is 0x8100 - 0x200 =
    // 0x7F00 bytes long.
    const Case cases[] = {
        {"plain.smc", 0x8000, SystemType::Snes, 0},
        {"headered.smc", 0x8200, SystemType::Snes, 512},
        {"odd.smc", 0x8100, SystemType::Snes, 512}, // neither: the table's 512
        {"plain.FIG", 0x10000, SystemType::Snes, 0},
        {"headered.swc", 0x10200, SystemType::Snes, 512},
        {"plain.swc", 0x400, SystemType::Snes, 0},
        {"header-only.smc", 512, SystemType::Snes, 512},
        {"game.sfc", 0x8200, SystemType::Snes, 0}, // never a header
        {"game.nes", 0x8000, SystemType::Nes, 16}, // the size is not looked at
        {"game.md", 0x8200, SystemType::Genesis, 0},
        {"game.gen", 0x8000, SystemType::Genesis, 0},
        {"game.ngc", 0x8000, SystemType::NeoGeoPocket, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No header() is added here: the builder's size is the whole file, from which the load
        // takes off the header it decides on.
        std::string path = RomBuilder(c.fileLength).writeTo(ws, c.name);
        LogCapture log;
        ASSERT_EQ(Kelvarin_LoadROM(path.c_str()), 1);
        EXPECT_EQ(CurrentSystemType(), c.type);
        EXPECT_EQ(CurrentRomHeaderSize(), c.header);
        EXPECT_EQ(Kelvarin_GetROMSize(), std::int32_t(c.fileLength) - c.header);
        EXPECT_NE(log.text().find("  headersize=" + std::to_string(c.header) + "\r\n"),
                  std::string::npos)
            << log.text();
        Reset();
    }
    // An empty file is shorter than the header it keeps: no image.
    std::string empty = RomBuilder(0).writeTo(ws, "empty.smc");
    EXPECT_EQ(Kelvarin_LoadROM(empty.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_INVALID);
}

TEST_F(RomTest, LoadLogsTypeSizeAndHeader) {
    std::string path = RomBuilder(0x100000).header(512).writeTo(ws, "game.smc");
    LogCapture log;
    ASSERT_EQ(Kelvarin_LoadROM(path.c_str()), 1);
    EXPECT_EQ(log.text(), "Kelvarin_LoadROM(\"" + path +
                              "\")\r\n  ROMtype=1\r\n  ROMsize=0x100000\r\n  headersize=512\r\n");
    // The page count is the size divided by 0x10000, plus one. 0x100000 gives 16 + 1, the last
    // page holding no image bytes; the 0x8000 bytes of the next test give 0 + 1.
    EXPECT_EQ(TheRomImage().current()->pages.size(), 17u);
}

TEST_F(RomTest, SmallGameBoyImageHasOnePartialPage) {
    load(RomBuilder(0x8000).pattern(), "small.gb");
    EXPECT_EQ(Kelvarin_GetROMSize(), 0x8000);
    EXPECT_EQ(TheRomImage().current()->pages.size(), 1u);
    EXPECT_EQ(Kelvarin_ReadByte(0x7FFF), RomBuilder(0x8000).pattern()[0x7FFF]);
}

TEST_F(RomTest, SecondLoadFailsAndKeepsTheFirstImage) {
    std::string first = load(RomBuilder(0x2000).pattern(), "first.gb");
    std::string second = RomBuilder(0x4000).writeTo(ws, "second.gb");
    EXPECT_EQ(Kelvarin_LoadROM(second.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_TOOMANY);
    // Only the code is passed in; the file name in the text comes from the error record, which
    // names the refused file.
    EXPECT_EQ(ExpandMessage(KVERR_FILE_TOOMANY),
              "Error opening " + second + ": Too many ROMs open.");
    EXPECT_EQ(CurrentRomFileName(), first);
    EXPECT_EQ(Kelvarin_GetROMSize(), 0x2000);
}

TEST_F(RomTest, UnreadableAndTooShortFilesFail) {
    std::string missing = ws.path("missing.smc");
    EXPECT_EQ(Kelvarin_LoadROM(missing.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);
    EXPECT_EQ(lastFile(), missing);

    // The extension is a known one, so the load gets as far as the file itself and fails because a
    // directory cannot be read.
    ws.makeDirectory("folder.smc");
    EXPECT_EQ(Kelvarin_LoadROM(ws.path("folder.smc").c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);

    // 100 bytes cannot hold a 512-byte copier header.
    std::string shortFile = RomBuilder(100).writeTo(ws, "short.smc");
    EXPECT_EQ(Kelvarin_LoadROM(shortFile.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_INVALID);
    EXPECT_EQ(lastFile(), shortFile);
    EXPECT_EQ(lastData0(), "ROM image");
    EXPECT_EQ(TheRomImage().current(), nullptr);

    // Exactly the header: an empty image.
    std::string headerOnly = RomBuilder(0).header(16).writeTo(ws, "empty.nes");
    // A file is refused only when it is shorter than its header; 16 bytes against 16 pass and give
    // size 0. No Reset() is needed first, since the failed loads above left the slot free.
    EXPECT_EQ(Kelvarin_LoadROM(headerOnly.c_str()), 1);
    EXPECT_EQ(Kelvarin_GetROMSize(), 0);
}

TEST_F(RomTest, ReleaseIgnoresForeignHandlesAndNextLoadClearsTheQueue) {
    load(RomBuilder(0x1000), "game.gb");
    // A handle that is not loaded is ignored but still gives 1, as does the repeated release
    // below, so the result does not tell whether an image was released.
    EXPECT_EQ(Kelvarin_ReleaseROM(5), 1);
    EXPECT_EQ(Kelvarin_ReleaseROM(0), 1);
    EXPECT_NE(TheRomImage().current(), nullptr);

    const std::uint8_t bytes[] = {1, 2};
    ASSERT_EQ(Kelvarin_QueuePatch(bytes, 0x10, 2), 1);
    // After this current() is null, so the checks below reach the queue through slots[0].
    EXPECT_EQ(Kelvarin_ReleaseROM(1), 1);
    EXPECT_EQ(TheRomImage().current(), nullptr);
    EXPECT_EQ(Kelvarin_ReleaseROM(1), 1);
    // The queue outlives the release until the next load.
    EXPECT_EQ(TheRomImage().slots[0].pending.size(), 1u);
    load(RomBuilder(0x1000), "again.gb");
    EXPECT_TRUE(TheRomImage().slots[0].pending.empty());
    EXPECT_TRUE(TheRomImage().slots[0].touched.empty());
}

TEST_F(RomTest, LoadPageReadsFromTheFileOnFirstAccess) {
    RomBuilder rom(0x18000);
    rom.pattern().header(512);
    std::string path = load(rom, "game.smc");
    RomSlot& slot = *TheRomImage().current();
    EXPECT_EQ(slot.cachedPage(1), nullptr);
    ASSERT_EQ(LoadPage(1), 1);
    ASSERT_NE(slot.cachedPage(1), nullptr);
    // Page 1 starts at image offset 0x10000, which is 0x10200 in the file because of the 512-byte
    // header. The image ends at 0x18000, so it fills the first 0x8000 bytes of the page and zeros
    // follow.
    EXPECT_EQ((*slot.cachedPage(1))[0], rom[0x10000]);
    EXPECT_EQ((*slot.cachedPage(1))[0x7FFF], rom[0x17FFF]);
    EXPECT_EQ((*slot.cachedPage(1))[0x8000], 0); // past the image's end

    // An image of 0x18000 bytes has pages 0 and 1 only; a page number beyond them reports the same
    // code as an unreadable file.
    EXPECT_EQ(LoadPage(2), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);

    // Page 0 is not cached yet and still needs the file, so the file has to stay in place while
    // its image is in use. A byte read that cannot get its page returns -1.
    ws.remove("game.smc");
    EXPECT_EQ(LoadPage(0), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);
    EXPECT_EQ(lastFile(), path);
    EXPECT_EQ(Kelvarin_ReadByte(5), -1);
    // The cached page still serves reads.
    EXPECT_EQ(Kelvarin_ReadByte(0x10005), rom[0x10005]);
}
