#include "rom_fixture.h"

#include "messages/run_log.h"
#include "rom/rom_save.h"
#include "rom/save_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Bytes;
using testing_support::LogCapture;
using testing_support::RomBuilder;

namespace {

void Queue(std::int32_t address, const Bytes& bytes) {
    ASSERT_EQ(Kelvarin_QueuePatch(bytes.data(), address, std::int32_t(bytes.size())), 1);
}

Bytes Ramp(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = std::uint8_t(first + i);
    }
    return bytes;
}

// The Game Boy global checksum of `image`: the low 16 bits of the sum of
// every byte except the two checksum bytes.
std::uint32_t GameBoySum(const Bytes& image) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i != 0x14E && i != 0x14F) {
            sum += image[i];
        }
    }
    return sum;
}

} // namespace

TEST_F(RomTest, PatchesAcrossPagesAreSplitWithTheirLogLines) {
    RomBuilder rom(0x30000);
    rom.pattern().header(512);
    std::string path = load(rom, "game.smc");
    SetMappingBase(0);
    Queue(0xFFF0, Ramp(0x20, 0x40));
    Queue(0x1A2B0, Ramp(12, 0x90));

    LogCapture log;
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_EQ(log.text(), "Kelvarin_SaveROM(\"" + path +
                              "\")\r\n"
                              "  headersize=512\r\n"
                              "  Applying partial patch: 16 bytes @ 00FFF0h\r\n"
                              "  Applying patch: 16 bytes @ 010000h\r\n"
                              "  Applying patch: 12 bytes @ 01A2B0h\r\n");

    Bytes expected = rom.file();
    Bytes first = Ramp(0x20, 0x40), second = Ramp(12, 0x90);
    std::copy(first.begin(), first.end(), expected.begin() + 512 + 0xFFF0);
    std::copy(second.begin(), second.end(), expected.begin() + 512 + 0x1A2B0);
    EXPECT_EQ(ws.readBytes("game.smc"), expected); // the copier header is left alone
    EXPECT_TRUE(TheRomImage().current()->pending.empty());
}

TEST_F(RomTest, PatchEndingAtAPageEndLeavesAnEmptyRecordForTheNextPage) {
    std::string path = load(RomBuilder(0x20000), "game.gb");
    Queue(0xFFF0, Ramp(0x10, 1));
    LogCapture log;
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_NE(log.text().find("  Applying partial patch: 16 bytes @ 00FFF0h\r\n"
                              "  Applying patch: 0 bytes @ 010000h\r\n"),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(TheRomImage().current()->pending.empty());
}

TEST_F(RomTest, LaterPatchesWinWhereTheyOverlap) {
    RomBuilder rom(0x20000);
    rom.pattern().header(16);
    std::string path = load(rom, "game.nes");
    Queue(0x100, Bytes(8, 0xAA));
    Queue(0x104, Bytes(8, 0xBB));
    Queue(0xFFFC, Bytes(8, 0xCC));  // crosses into page 1 ...
    Queue(0x10000, Bytes(2, 0xDD)); // ... and is partly overwritten there
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);

    Bytes expected = rom.file();
    std::fill_n(expected.begin() + 16 + 0x100, 4, 0xAA);
    std::fill_n(expected.begin() + 16 + 0x104, 8, 0xBB);
    std::fill_n(expected.begin() + 16 + 0xFFFC, 8, 0xCC);
    std::fill_n(expected.begin() + 16 + 0x10000, 2, 0xDD);
    EXPECT_EQ(ws.readBytes("game.nes"), expected);
}

TEST_F(RomTest, PatchPastTheEndIsCutAtTheLastByteAndTheRestStaysQueued) {
    RomBuilder rom(0x18000);
    rom.pattern();
    std::string path = load(rom, "game.smd");
    Queue(0x17FFE, Ramp(6, 0x10));
    LogCapture log;
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_NE(log.text().find("  Applying partial patch: 2 bytes @ 017FFEh\r\n"),
              std::string::npos);

    Bytes expected = rom.file();
    expected[0x17FFE] = 0x10;
    expected[0x17FFF] = 0x11;
    EXPECT_EQ(ws.readBytes("game.smd"), expected); // never longer
    const RomSlot& slot = *TheRomImage().current();
    ASSERT_EQ(slot.pending.size(), 1u);
    EXPECT_EQ(slot.pending.front().address, 0x18000);
    EXPECT_EQ(slot.pending.front().data, (Bytes{0x12, 0x13, 0x14, 0x15}));
}

TEST_F(RomTest, CachedPagesSeeTheSavedBytes) {
    RomBuilder rom(0x10000);
    rom.pattern();
    std::string path = load(rom, "game.ngp");
    EXPECT_EQ(Kelvarin_ReadByte(0x20), rom[0x20]);
    Queue(0x20, {0x5A});
    EXPECT_EQ(Kelvarin_ReadByte(0x20), rom[0x20]);
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_EQ(Kelvarin_ReadByte(0x20), 0x5A);
}

TEST_F(RomTest, GameBoyChecksumIsRecomputedOverTheWholeImage) {
    // 96 KiB: one full page, one partial page, neither cached.
    RomBuilder rom(0x18000);
    rom.pattern().set(0x14D, {0x77, 0x12, 0x34});
    std::string path = load(rom, "game.gb");
    LogCapture log;
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    std::uint32_t sum = GameBoySum(rom.image());
    EXPECT_NE(log.text().find(FormatText("  checksum=0x%X\r\n", sum)), std::string::npos);

    Bytes expected = rom.image();
    expected[0x14E] = std::uint8_t(sum >> 8);
    expected[0x14F] = std::uint8_t(sum);
    EXPECT_EQ(ws.readBytes("game.gb"), expected); // the header checksum at 14D stays 77

    // With a patch in the second page the sum follows it.
    Queue(0x12000, {0xFF, 0xFF, 0xFF});
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    std::fill_n(expected.begin() + 0x12000, 3, 0xFF);
    sum = GameBoySum(expected);
    expected[0x14E] = std::uint8_t(sum >> 8);
    expected[0x14F] = std::uint8_t(sum);
    EXPECT_EQ(ws.readBytes("game.gb"), expected);
}

TEST_F(RomTest, OtherSystemsKeepTheirChecksums) {
    RomBuilder rom(0x8000);
    rom.pattern();
    std::string path = load(rom, "game.smd");
    LogCapture log;
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_EQ(log.text().find("checksum"), std::string::npos);
    EXPECT_EQ(ws.readBytes("game.smd"), rom.file());
}

TEST_F(RomTest, FailedSavesLeaveTheFileAndTheQueue) {
    RomBuilder rom(0x20000);
    rom.pattern().header(512);
    std::string path = load(rom, "game.smc");
    SetMappingBase(0);
    Queue(0x1000, {1, 2, 3});

    // A missing file is not created.
    std::string missing = ws.path("missing.smc");
    EXPECT_EQ(Kelvarin_SaveROM(missing.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOWRITE);
    EXPECT_EQ(lastFile(), missing);
    EXPECT_FALSE(ws.exists("missing.smc"));

    // A write that fails part-way leaves the original bytes.
    platform::SetWriteFailureAfter(100);
    EXPECT_EQ(Kelvarin_SaveROM(path.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOWRITE);
    EXPECT_EQ(lastFile(), path);
    platform::SetWriteFailureAfter(std::nullopt);
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
    EXPECT_EQ(TheRomImage().current()->pending.size(), 1u);

    // The queue is intact: the next save writes it.
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    Bytes expected = rom.file();
    expected[512 + 0x1000] = 1;
    expected[512 + 0x1001] = 2;
    expected[512 + 0x1002] = 3;
    EXPECT_EQ(ws.readBytes("game.smc"), expected);
}

// A write-protected image stays as it is, even for the superuser.
TEST_F(RomTest, ReadOnlyFileIsNotWritten) {
    RomBuilder rom(0x1000);
    std::string path = load(rom, "game.gb");
    Queue(0x10, {9});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(Kelvarin_SaveROM(path.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOWRITE);
    EXPECT_EQ(ws.readBytes("game.gb"), rom.file());
    EXPECT_EQ(TheRomImage().current()->pending.size(), 1u);
}

TEST_F(RomTest, EveryAddressIsTranslatedBeforeAnythingIsWritten) {
    RomBuilder rom(0x20000);
    rom.header(512).longCalls(0, 0xC0, 4);
    std::string loaded = load(rom, "game.smc");
    Queue(0x100, {0xAA});    // an offset
    Queue(0xC10000, {0xBB}); // a CPU address: detects the base now
    // Forget the base and take away the file it was found in: saving to a
    // copy must detect it again, fail, and leave the copy alone.
    SetMappingBase(-1);
    std::string copy = rom.writeTo(ws, "copy.smc");
    ws.remove("game.smc");
    EXPECT_EQ(Kelvarin_SaveROM(copy.c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);
    EXPECT_EQ(lastFile(), loaded);
    EXPECT_EQ(ws.readBytes("copy.smc"), rom.file());
    EXPECT_EQ(TheRomImage().current()->pending.size(), 2u);
}

TEST_F(RomTest, ImagesBeyondSixteenMebibytesArePatchedToo) {
    const std::size_t size = 17 * 0x100000 + 0x1234; // 273 pages, the last partial
    RomBuilder rom(size, 0x11);
    std::string path = load(rom, "huge.smd");
    Queue(0x1100000, {0xAB, 0xCD});
    Queue(std::int32_t(size - 1), {0xEF});
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    Bytes expected = rom.file();
    expected[0x1100000] = 0xAB;
    expected[0x1100001] = 0xCD;
    expected[size - 1] = 0xEF;
    EXPECT_EQ(ws.readBytes("huge.smd"), expected);
    EXPECT_EQ(Kelvarin_ReadByte(0x1100001), 0xCD);
}

// The saving algorithm alone, over a slot built here and the file's bytes:
// no image is loaded and no file is touched.
TEST(SavePlan, PlansAFreshSlotOverTheFilesBytes) {
    RomSlot slot;
    slot.system_type = SystemType::Snes;
    slot.header_size = 512;
    slot.size = 0x20000;
    slot.loaded = true;
    slot.pages.assign(3, {});
    slot.pending.push_back({Ramp(0x20, 0x40), 0xFFF0});
    slot.pending.push_back({Ramp(4, 0x90), 0x1FFFE}); // runs past the end
    Bytes file = RomBuilder(0x20000).pattern().header(512).file();

    rom::SavePlan plan = rom::PlanSave(slot, {0xFFF0, 0x1FFFE}, file);
    EXPECT_EQ(plan.log, (std::vector<std::string>{
                            "  Applying partial patch: 16 bytes @ 00FFF0h",
                            "  Applying patch: 16 bytes @ 010000h",
                            "  Applying partial patch: 2 bytes @ 01FFFEh",
                        }));
    Bytes expected = file;
    Bytes first = Ramp(0x20, 0x40);
    std::copy(first.begin(), first.end(), expected.begin() + 512 + 0xFFF0);
    expected[512 + 0x1FFFE] = 0x90;
    expected[512 + 0x1FFFF] = 0x91;
    EXPECT_EQ(plan.file, expected);
    ASSERT_EQ(plan.written.size(), 2u); // the two touched pages, whole
    EXPECT_EQ(plan.written[0].offset, 512);
    EXPECT_EQ(plan.written[0].length, 0x10000);
    EXPECT_EQ(plan.written[1].offset, 512 + 0x10000);
    EXPECT_FALSE(plan.checksum);
    EXPECT_TRUE(plan.changed);

    rom::CommitSave(slot, plan);
    ASSERT_EQ(slot.pending.size(), 1u); // the rest past the end stays queued
    EXPECT_EQ(slot.pending.front().address, 0x20000);
    EXPECT_EQ(slot.pending.front().data, (Bytes{0x92, 0x93}));
    EXPECT_TRUE(slot.isTouched(0));
    EXPECT_TRUE(slot.isTouched(1));
}

// A save that changes no byte leaves the file alone: same inode, same
// modification time. A Game Boy image is rewritten only when its checksum
// changes.
TEST_F(RomTest, ASaveThatChangesNothingDoesNotTouchTheFile) {
    struct stat before {};
    auto unchanged = [&before](const std::string& path) {
        struct stat after {};
        EXPECT_EQ(::stat(path.c_str(), &after), 0);
        return after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
               after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    };
    auto backdate = [&before](const std::string& path) {
        // An old time, so that any rewrite shows in the modification time.
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
    };

    RomBuilder rom(0x20000);
    rom.pattern().header(512);
    std::string path = load(rom, "game.smc");
    SetMappingBase(0);
    backdate(path);
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1); // nothing queued
    EXPECT_TRUE(unchanged(path));
    Queue(0x10, {rom[0x10], rom[0x11]}); // the bytes that are there already
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_TRUE(unchanged(path));
    Queue(0x10, {0xAB});
    ASSERT_EQ(Kelvarin_SaveROM(path.c_str()), 1);
    EXPECT_FALSE(unchanged(path));
    Reset();

    RomBuilder gameBoy(0x8000);
    gameBoy.pattern();
    std::string gbPath = load(gameBoy, "game.gb");
    backdate(gbPath);
    ASSERT_EQ(Kelvarin_SaveROM(gbPath.c_str()), 1); // the checksum was wrong
    EXPECT_FALSE(unchanged(gbPath));
    backdate(gbPath);
    ASSERT_EQ(Kelvarin_SaveROM(gbPath.c_str()), 1); // now it is right
    EXPECT_TRUE(unchanged(gbPath));
}
