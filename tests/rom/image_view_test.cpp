#include "rom/image_view.h"

#include "rom_fixture.h"

#include <array>
#include <climits>
#include <optional>
#include <vector>

using testing_support::RomBuilder;

namespace {

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = std::uint8_t(i + 1);
    }
    return bytes;
}

RomMapping LoRom() {
    RomMapping mapping;
    mapping.layout = MappingLayout::LoRom;
    return mapping;
}

} // namespace

TEST(MemoryImageView, ReadsInsideAndZeroOutsideAndRecordsWrites) {
    rom::MemoryImageView view(Counting(8));
    EXPECT_EQ(view.size(), 8);
    std::array<std::uint8_t, 6> out{};
    out.fill(0xAA);
    ASSERT_TRUE(view.read(-2, out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0, 0, 1, 2, 3, 4}));
    out.fill(0xAA);
    ASSERT_TRUE(view.read(6, out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{7, 8, 0, 0, 0, 0}));
    EXPECT_EQ(view.reads, 2);
    EXPECT_EQ(view.readOffsets, (std::vector<std::int64_t>{-2, 6}));

    const std::array<std::uint8_t, 3> bytes{0xA0, 0xA1, 0xA2};
    ASSERT_TRUE(view.queue(6, bytes));
    ASSERT_TRUE(view.queue(0, std::span(bytes).first(1)));
    // Queued, not applied: reads still see the bytes as they were.
    ASSERT_TRUE(view.read(6, std::span(out).first(2)));
    EXPECT_EQ(out[0], 7);
    ASSERT_EQ(view.writes.size(), 2u);
    EXPECT_EQ(view.writes[0].offset, 6);
    EXPECT_EQ(view.saved(), (std::vector<std::uint8_t>{0xA0, 2, 3, 4, 5, 6, 0xA0, 0xA1}));

    view.failReads = true;
    EXPECT_FALSE(view.read(0, out));
    view.failQueues = true;
    EXPECT_FALSE(view.queue(0, bytes));
    EXPECT_EQ(view.writes.size(), 2u);
}

// The address rule and the translations both ways, over a linear base and
// over a layout: the table holds what the loaded image answers too.
TEST(MemoryImageView, TranslatesThroughItsMapping) {
    struct Case {
        RomMapping mapping;
        std::int32_t argument;
        std::int64_t offset;
    };
    const Case cases[] = {
        {rom::MemoryImageView::LinearMapping(0xC00000), 0x1234, 0x1234},   // an offset
        {rom::MemoryImageView::LinearMapping(0xC00000), 0x20000, 0x20000}, // the size itself
        {rom::MemoryImageView::LinearMapping(0xC00000), 0xC08000, 0x8000}, // a CPU address
        {LoRom(), 0x818000, 0x8000},                                       // bank 81
        {LoRom(), 0x7FFF, 0x7FFF},                                         // an offset
        {LoRom(), 0x810000, kNotInImage},                                  // no ROM there
    };
    for (const Case& c : cases) {
        rom::MemoryImageView view(std::vector<std::uint8_t>(0x20000), c.mapping);
        EXPECT_EQ(view.argumentToOffset(c.argument), std::optional<std::int64_t>(c.offset))
            << std::hex << c.argument;
    }

    rom::MemoryImageView lorom(std::vector<std::uint8_t>(0x20000), LoRom());
    // Code addresses are CPU addresses whatever their value.
    EXPECT_EQ(lorom.cpuToOffset(0x8000), std::optional<std::int64_t>(0));
    EXPECT_EQ(lorom.offsetToCpu(0x8000), std::optional<std::int32_t>(0x018000));
    rom::MemoryImageView linear(std::vector<std::uint8_t>(0x100),
                                rom::MemoryImageView::LinearMapping(0x8000));
    EXPECT_EQ(linear.cpuToOffset(0x8010), std::optional<std::int64_t>(0x10));
    EXPECT_EQ(linear.offsetToCpu(0x10), std::optional<std::int32_t>(0x8010));
    linear.setMappingBase(0x4000);
    EXPECT_EQ(linear.cpuToOffset(0x4010), std::optional<std::int64_t>(0x10));
    // A layout stays when a base is set.
    lorom.setMappingBase(0);
    EXPECT_EQ(lorom.mapping()->layout, MappingLayout::LoRom);
}

// The reset address is the emulation-mode vector of the header the
// mapping was found by; a linear mapping has none.
TEST(MemoryImageView, ResetAddressComesFromTheHeaderOfTheLayout) {
    std::vector<std::uint8_t> bytes(0x8000);
    bytes[0x7FFC] = 0x34;
    bytes[0x7FFD] = 0x92;
    RomMapping lorom = LoRom();
    lorom.headerOffset = 0x7FC0;
    rom::MemoryImageView view(bytes, lorom);
    EXPECT_EQ(view.resetAddress(), std::optional<std::int32_t>(0x9234));
    view.failReads = true;
    EXPECT_EQ(view.resetAddress(), std::nullopt);
    EXPECT_EQ(rom::MemoryImageView(bytes).resetAddress(), std::nullopt);
    // A header at the image's very end leaves no room for the vector.
    lorom.headerOffset = 0x7FC8;
    EXPECT_EQ(rom::MemoryImageView(bytes, lorom).resetAddress(), std::nullopt);
}

TEST_F(RomTest, LoadedViewReadsAsTheImageReadsByOffset) {
    RomBuilder rom(0x1A000);
    rom.pattern().header(512).longCalls(0x18000, 0xC2, 2000);
    load(rom, "game.smc");
    rom::LoadedImageView view;
    EXPECT_EQ(view.size(), 0x1A000);

    // Offsets, never CPU addresses, even above the size: outside reads 00.
    std::array<std::uint8_t, 8> out{};
    out.fill(0xAA);
    ASSERT_TRUE(view.read(0x19FFC, out));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], rom[0x19FFC + i]);
        EXPECT_EQ(out[4 + i], 0);
    }
    out.fill(0xAA);
    ASSERT_TRUE(view.read(0xC00000, out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(GetMappingBase(), -1); // reading by offset needs no mapping

    std::vector<std::uint8_t> big(0x10010);
    ASSERT_TRUE(view.read(0x8000, big));
    EXPECT_EQ(big[0x1000F], rom[0x1800F]);

    // The mapping and the rule are the image's own.
    EXPECT_EQ(view.argumentToOffset(0xC01234), TranslateAddress(0xC01234));
    EXPECT_EQ(view.argumentToOffset(0xC01234), std::optional<std::int64_t>(0x1234));
    EXPECT_EQ(view.cpuToOffset(0xC08000), std::optional<std::int64_t>(0x8000));
    EXPECT_EQ(view.offsetToCpu(0x1234), std::optional<std::int32_t>(0xC01234));
    ASSERT_NE(view.mapping(), nullptr);
    EXPECT_EQ(view.mapping(), CurrentRomMapping());
    view.setMappingBase(0x400000);
    EXPECT_EQ(GetMappingBase(), 0x400000);
}

TEST_F(RomTest, LoadedViewQueuesByOffset) {
    RomBuilder rom(0x30000);
    rom.pattern();
    load(rom, "game.gb");
    rom::LoadedImageView view;
    const std::array<std::uint8_t, 4> bytes{0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(view.queue(0x10004, bytes));
    // Past the end: queued where saving never writes.
    ASSERT_TRUE(view.queue(0x40000, bytes));
    ASSERT_TRUE(view.queue(std::int64_t(INT32_MAX) + 10, bytes));
    const RomSlot& slot = *TheRomImage().current();
    ASSERT_EQ(slot.pending.size(), 3u);
    EXPECT_EQ(slot.pending.front().address, 0x10004);
    EXPECT_EQ(slot.pending.front().data, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    for (auto it = std::next(slot.pending.begin()); it != slot.pending.end(); ++it) {
        const std::optional<std::int64_t> target = TranslateAddress(it->address);
        ASSERT_TRUE(target);
        EXPECT_LT(*target + 4, 0);
    }
    EXPECT_TRUE(slot.isTouched(1));
    EXPECT_FALSE(slot.isTouched(4));
}

TEST_F(RomTest, LoadedViewWithoutAnImageFails) {
    rom::LoadedImageView view;
    std::array<std::uint8_t, 1> byte{};
    EXPECT_EQ(view.size(), 0);
    EXPECT_FALSE(view.read(0, byte));
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
    Kelvarin_SetLastError(KVERR_NONE, "unknown");
    EXPECT_FALSE(view.queue(0, byte));
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
    EXPECT_EQ(view.mapping(), nullptr);
    EXPECT_EQ(view.argumentToOffset(0), std::nullopt);
    EXPECT_EQ(view.cpuToOffset(0x8000), std::nullopt);
}

// The layout's rules come from the view's own mapping: an image in memory
// with a LoROM mapping follows LoROM as the loaded image does, and one
// without a layout has none of them.
TEST(MemoryImageView, TheLayoutRulesFollowItsMapping) {
    rom::MemoryImageView lorom(std::vector<std::uint8_t>(0x40000), LoRom());
    EXPECT_EQ(lorom.pointerValue(0x18000), std::optional<std::uint32_t>(0x038000));
    EXPECT_EQ(lorom.pointerTarget(0x8123, 16, 0x18000), std::optional<std::int64_t>(0x18123));
    EXPECT_EQ(lorom.pointerTarget(0x048000, 24, 0), std::optional<std::int64_t>(0x20000));
    EXPECT_EQ(lorom.windowEnd(0x18000), 0x20000);
    EXPECT_EQ(lorom.bankedOffset({3, 0x8000}), std::optional<std::int64_t>(0x18000));
    EXPECT_EQ(lorom.bankedOffset({3, 0x1234}), std::nullopt);    // RAM, no image byte
    EXPECT_EQ(lorom.bankedOffset({0x20, 0x8000}), std::nullopt); // past the image end
    EXPECT_EQ(lorom.addressText(0x18000), "03:8000h");
    const std::vector<ImageRange> ranges = lorom.protectedRanges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges[0].start, 0x7FC0);
    EXPECT_EQ(ranges[0].end, 0x8000);

    rom::MemoryImageView plain(std::vector<std::uint8_t>(0x40000));
    EXPECT_EQ(plain.pointerValue(0x18000), std::nullopt);
    EXPECT_EQ(plain.pointerTarget(0x8123, 16, 0x18000), std::nullopt);
    EXPECT_EQ(plain.windowEnd(0x18000), INT64_MAX);
    EXPECT_EQ(plain.bankedOffset({1, 0x8000}), std::optional<std::int64_t>(0x18000));
    EXPECT_EQ(plain.addressText(0x18000), "018000h");
    EXPECT_TRUE(plain.protectedRanges().empty());
}
