/*
 * Follows an address to the byte it names in the loaded ROM image. For SNES images, long calls are
 * counted by the bank they go to, the largest class gives the mapping base, and addresses above
 * the image size become offsets through it. The base stays at -1 until something needs it. The
 * image is process-wide state, so tests that load several call Reset() between loads. Expected
 * bytes come from the RomBuilder, indexed by image offset without the copier header.
 */
#include "rom_fixture.h"

#include <array>

using testing_support::RomBuilder;

TEST(MappingBaseCounts, LargestClassWinsAndTiesGoLow) {
    struct Case {
        BankClassCounts counts;
        std::int32_t base;
    };
    // The classes are banks 00..3F, 40..7F, 80..BF and C0..FF, and the base is the winner's index
    // times 0x400000. In {0, 3, 0, 3} classes 1 and 3 tie, so the lower gives 0x400000.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0x000000}, {{5, 1, 1, 1}, 0x000000}, {{1, 5, 1, 1}, 0x400000},
        {{1, 1, 5, 1}, 0x800000}, {{1, 1, 1, 5}, 0xC00000}, {{0, 3, 0, 3}, 0x400000},
        {{2, 2, 2, 2}, 0x000000}, {{0, 0, 4, 4}, 0x800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MappingBaseFromCounts(c.counts), c.base);
    }
}

TEST(MappingBaseCounts, EveryLongCallOpcodeWithThreeBytesAfterItCounts) {
    BankClassCounts counts{};
    // The bank is the third byte after the opcode, and operands are scanned as well. The 22 at 6
    // lies inside the call at 4 and still counts: its bank byte is the 22 at 9, in the lowest
    // class.
    const std::uint8_t bytes[] = {0x22, 0x00, 0x80, 0xC1, 0x22, 0x10, 0x22, 0x7F, 0x00, 0x22, 0x01};
    CountLongCalls(bytes, counts);
    // 22 at 0 (bank C1), at 4 (bank 7F), at 6 (bank 00); the one at 9 has
    // no bank byte.
    EXPECT_EQ(counts, (BankClassCounts{1, 1, 0, 1}));
}

TEST_F(RomTest, SnesBaseIsDetectedFromLongCalls) {
    struct Case {
        const char* what;
        std::uint8_t mostBank;
        std::uint8_t otherBank;
        std::int32_t base;
    };
    const Case cases[] = {
        {"calls into C0..FF", 0xC0, 0x80, 0xC00000},
        {"calls into 80..BF", 0x81, 0x00, 0x800000},
        {"calls into 40..7F", 0x7E, 0xC0, 0x400000},
        {"calls into 00..3F", 0x3F, 0xC0, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomBuilder rom(0x30000);
        // The six winning calls lie in page 0, which is not cached before detection. Counting
        // cached pages only would give the base of otherBank.
        rom.header(512).longCalls(0x100, c.mostBank, 6).longCalls(0x20000, c.otherBank, 5);
        load(rom, "game.smc");
        // One page cached and one not: both are counted.
        ASSERT_EQ(LoadPage(2), 1);
        ASSERT_EQ(DetectMappingBase(), 1);
        EXPECT_EQ(GetMappingBase(), c.base);
        Reset();
    }
}

TEST_F(RomTest, TiedAndStraddlingCallsAndNoCalls) {
    RomBuilder tie(0x20000);
    tie.header(512).longCalls(0x10, 0x40, 3).longCalls(0x10010, 0xC0, 3);
    load(tie, "tie.smc");
    ASSERT_EQ(DetectMappingBase(), 1);
    EXPECT_EQ(GetMappingBase(), 0x400000);
    Reset();

    // The call at FFFE straddles two pages and is not counted: without it
    // the classes 0x80 and 0xC0 tie at two calls each.
    RomBuilder straddle(0x20000);
    straddle.header(512).longCalls(0x10, 0x80, 2).longCalls(0xFFF0, 0xC0, 1);
    // The two set() calls put 22 00 at FFFE and 00 C0 at 10000, one call split by the page
    // boundary. Were it counted, class 0xC0 would win by three to two and the base would be
    // 0xC00000.
    straddle.longCalls(0x10010, 0xC0, 1).set(0xFFFE, {0x22, 0x00}).set(0x10000, {0x00, 0xC0});
    load(straddle, "straddle.smc");
    ASSERT_EQ(DetectMappingBase(), 1);
    EXPECT_EQ(GetMappingBase(), 0x800000);
    Reset();

    load(RomBuilder(0x1000).header(512), "plain.smc");
    ASSERT_EQ(DetectMappingBase(), 1);
    EXPECT_EQ(GetMappingBase(), 0);
}

TEST_F(RomTest, CpuAddressesMapThroughTheDetectedBase) {
    RomBuilder rom(0x20000);
    rom.pattern().header(512).longCalls(0x18000, 0xC2, 2000);
    load(rom, "game.smc");
    EXPECT_EQ(GetMappingBase(), -1); // nothing needed it yet
    EXPECT_EQ(Kelvarin_OffsetToAddress(0x1234), 0xC01234);
    EXPECT_EQ(Kelvarin_AddressToOffset(0xC08000), 0x8000);
    EXPECT_EQ(Kelvarin_ReadByte(0xC01234), rom[0x1234]);
    EXPECT_EQ(Kelvarin_ReadByte(0x1234), rom[0x1234]);
    // An address equal to the size is an offset (the first byte past the image).
    EXPECT_EQ(Kelvarin_ReadByte(0x20000), -1);
    // Above the size the base comes off first: 0xC1FFFF - 0xC00000 = 0x1FFFF, the last byte of the
    // image.
    EXPECT_EQ(Kelvarin_ReadByte(0xC1FFFF), rom[0x1FFFF]);
}

TEST_F(RomTest, OtherSystemsUseOffsetsEverywhere) {
    RomBuilder rom(0x8000);
    // On a SNES image these calls would give the base 0xC00000; for a .nes file the base is 0
    // regardless.
    rom.pattern().header(16).longCalls(0x100, 0xC0, 10);
    load(rom, "game.nes");
    EXPECT_EQ(Kelvarin_OffsetToAddress(0x1234), 0x1234);
    EXPECT_EQ(GetMappingBase(), 0);
    EXPECT_EQ(Kelvarin_ReadByte(0x7FFF), rom[0x7FFF]);
    EXPECT_EQ(Kelvarin_ReadByte(0xC00010), -1); // above the size: an offset outside
}

TEST_F(RomTest, ReadsAcrossPagesAndOutsideTheImage) {
    RomBuilder rom(0x1A000);
    rom.pattern().header(512).set(0x100, {0x78, 0x56, 0x34, 0x12});
    load(rom, "game.smc");
    SetMappingBase(0); // keep CPU addresses out of this test

    std::array<std::uint8_t, 16> block{};
    ASSERT_EQ(Kelvarin_ReadBlock(block.data(), 0xFFF8, 16), 1);
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(block[i], rom[0xFFF8 + i]) << i;
    }
    EXPECT_EQ(Kelvarin_ReadDword(0x100), 0x12345678);

    // A block that reaches past the end: the bytes outside read as 00.
    std::array<std::uint8_t, 8> tail;
    // The AA filling proves that the zeros checked below are written by the read, not left over.
    tail.fill(0xAA);
    ASSERT_EQ(Kelvarin_ReadBlock(tail.data(), 0x19FFC, 8), 1);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tail[i], rom[0x19FFC + i]);
        EXPECT_EQ(tail[4 + i], 0);
    }
    // Wholly outside, and starting before the image.
    tail.fill(0xAA);
    ASSERT_EQ(Kelvarin_ReadBlock(tail.data(), 0x1A000, 8), 1);
    EXPECT_EQ(tail, (std::array<std::uint8_t, 8>{}));
    ASSERT_EQ(Kelvarin_ReadBlock(tail.data(), -4, 8), 1);
    EXPECT_EQ(tail[3], 0);
    EXPECT_EQ(tail[4], rom[0]);
    EXPECT_EQ(Kelvarin_ReadByte(-1), -1);
    EXPECT_EQ(Kelvarin_ReadByte(0x19FFF), rom[0x19FFF]);

    // A block longer than a page spans three pages.
    std::vector<std::uint8_t> big(0x10010);
    // Page 0 supplies 0x8000 bytes and page 1 the other 0x8010, so the last one is at 0x8000 +
    // 0x1000F = 0x1800F.
    ASSERT_EQ(Kelvarin_ReadBlock(big.data(), 0x8000, std::int32_t(big.size())), 1);
    EXPECT_EQ(big[0], rom[0x8000]);
    EXPECT_EQ(big[0x1000F], rom[0x1800F]);
}

TEST_F(RomTest, ReadsWithoutAnImageFail) {
    std::uint8_t byte = 0;
    EXPECT_EQ(Kelvarin_ReadBlock(&byte, 0, 1), 0);
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
    EXPECT_EQ(lastFile(), "unknown");
    EXPECT_EQ(Kelvarin_ReadByte(0), -1);
    // Without an image the dword read returns the address it was given, so its return value alone
    // cannot signal failure.
    EXPECT_EQ(Kelvarin_ReadDword(0x1234), 0x1234);
    EXPECT_EQ(Kelvarin_QueuePatch(&byte, 0, 1), 0);
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
}

TEST_F(RomTest, QueuedPatchesDoNotChangeReadsAndFlagTheirStartPage) {
    RomBuilder rom(0x30000);
    rom.pattern();
    load(rom, "game.gb");
    EXPECT_EQ(Kelvarin_ReadByte(0x10005), rom[0x10005]); // cache page 1 first
    const std::uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(Kelvarin_QueuePatch(bytes, 0x10004, 4), 1);
    // This patch runs to 0x30001, past the image's end at 0x30000, and is still accepted; its
    // start address flags page 2.
    ASSERT_EQ(Kelvarin_QueuePatch(bytes, 0x2FFFE, 4), 1);
    EXPECT_EQ(Kelvarin_ReadByte(0x10005), rom[0x10005]);
    EXPECT_EQ(Kelvarin_ReadDword(0x2FFFC) & 0xFFFF, rom[0x2FFFC] | rom[0x2FFFD] << 8);

    const RomSlot& slot = *TheRomImage().current();
    EXPECT_FALSE(slot.isTouched(0));
    EXPECT_TRUE(slot.isTouched(1));
    EXPECT_TRUE(slot.isTouched(2));
    ASSERT_EQ(slot.pending.size(), 2u);
    EXPECT_EQ(slot.pending.front().address, 0x10004);
    EXPECT_EQ(slot.pending.front().data, std::vector<std::uint8_t>(bytes, bytes + 4));
}

TEST_F(RomTest, QueueingACpuAddressNeedsTheBase) {
    RomBuilder rom(0x20000);
    rom.header(512).longCalls(0, 0x80, 4);
    std::string path = load(rom, "game.smc");
    ws.remove("game.smc"); // the scan cannot read the image any more
    const std::uint8_t byte = 1;
    // 0x808000 lies above the size, so it needs the base, and finding that means reading the
    // removed file. The failure must leave no queued patch and the base still at -1.
    EXPECT_EQ(Kelvarin_QueuePatch(&byte, 0x808000, 1), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOREAD);
    EXPECT_EQ(lastFile(), path);
    EXPECT_TRUE(TheRomImage().current()->pending.empty());
    EXPECT_EQ(GetMappingBase(), -1);
    // An offset needs no base.
    EXPECT_EQ(Kelvarin_QueuePatch(&byte, 0x8000, 1), 1);
}
