// CPU addresses of Super NES images mapped by the layout their internal
// header names, and the linear mapping of images without one.
#include "rom/rom_mapping.h"
#include "rom_fixture.h"

#include <array>

using testing_support::RomBuilder;

namespace {

// Checks how Super NES image offsets and CPU addresses convert into each other. The first test
// builds RomMapping values by hand and drives toOffset and toAddress. The second feeds bare
// headers to ScoreHeader, which decides whether a header is believed. The RomTest cases then load
// built images, where detection picks a header layout or falls back to a linear base, and look at
// the result through the conversion calls, byte reads and run log. That mapping is state of the
// loaded image, so the order of loading, detecting, setting a base and releasing matters.
RomMapping Layout(MappingLayout layout, bool fast) {
    RomMapping mapping;
    mapping.layout = layout;
    mapping.fast = fast;
    return mapping;
}

} // namespace

// Several CPU addresses can reach one image byte, but toAddress returns a single one. Mirrors are
// therefore checked one way only, by address to offset, while rows with listedThere also pin the
// address chosen for the way back.
TEST(RomMapping, BothDirectionsOfEachLayout) {
    struct Case {
        const char* what;
        RomMapping mapping;
        std::uint32_t address;
        std::int64_t offset;
        bool listedThere; // the offset maps back to this very address
    };
    const RomMapping lo = Layout(MappingLayout::LoRom, false);
    const RomMapping loFast = Layout(MappingLayout::LoRom, true);
    const RomMapping hi = Layout(MappingLayout::HiRom, true);
    const RomMapping exhi = Layout(MappingLayout::ExHiRom, true);
    // In the LoROM rows a bank holds 0x8000 image bytes, so the offset is the bank without its top
    // bit times 0x8000, plus the low 15 address bits. 0x818123 gives 1 * 0x8000 + 0x123 = 0x8123,
    // and 0x401234 gives 0x40 * 0x8000 + 0x1234 = 0x201234. The HiROM rows keep the low 22 bits,
    // so 0x411234 gives 0x11234.
    const Case cases[] = {
        {"LoROM bank 00", lo, 0x008000, 0x0000, true},
        {"LoROM bank 01", lo, 0x018000, 0x8000, true},
        {"LoROM end of bank 01", lo, 0x01FFFF, 0xFFFF, true},
        {"LoROM mirror 80", lo, 0x808000, 0x0000, false},
        {"LoROM FastROM lists the mirror", loFast, 0x818123, 0x8123, true},
        {"LoROM bank 7D", lo, 0x7D8000, 0x7D * 0x8000, true},
        {"LoROM banks 7E/7F live in the mirror", lo, 0xFE8000, 0x7E * 0x8000, true},
        {"LoROM lower half of bank 40 mirrors its upper half", lo, 0x401234, 0x201234, false},
        {"LoROM lower half of bank 00 is no ROM", lo, 0x001234, kNotInImage, false},
        {"LoROM work RAM", lo, 0x7E2000, kNotInImage, false},
        {"HiROM bank C0", hi, 0xC01234, 0x1234, true},
        {"HiROM bank 40", hi, 0x411234, 0x11234, false},
        {"HiROM upper half of bank 80", hi, 0x80F000, 0xF000, false},
        {"HiROM lower half of bank 00 is no ROM", hi, 0x001234, kNotInImage, false},
        {"HiROM work RAM", hi, 0x7F0000, kNotInImage, false},
        {"ExHiROM first 4 MiB in C0-FF", exhi, 0xFF8000, 0x3F8000, true},
        {"ExHiROM the rest in 40-7D", exhi, 0x40FFC0, 0x40FFC0, true},
        {"ExHiROM bank 00 mirrors bank 40", exhi, 0x00FFC0, 0x40FFC0, false},
        {"ExHiROM bank 80 mirrors bank C0", exhi, 0x808000, 0x8000, false},
        {"ExHiROM the last 128 KiB in banks 3E-3F", exhi, 0x3F8000, 0x7F8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.mapping.toOffset(c.address), c.offset);
        if (c.offset != kNotInImage) {
            // Even for a mirror, the address returned must lead to the same offset again. Rows
            // outside the image skip this, as they have no offset to convert back.
            const std::int32_t back = c.mapping.toAddress(c.offset);
            EXPECT_EQ(c.mapping.toOffset(std::uint32_t(back)), c.offset);
            if (c.listedThere) {
                EXPECT_EQ(back, std::int32_t(c.address));
            }
        }
    }
}

// Each rejected row breaks one condition: either the checksum pair is wrong, or the map mode does
// not suit the layout being scored.
TEST(RomMapping, HeadersAreValidOnlyWithTheirPairAndMapMode) {
    struct Case {
        const char* what;
        MappingLayout layout;
        std::uint8_t mapMode;
        bool validChecksum;
        bool valid;
    };
    const Case cases[] = {
        {"LoROM", MappingLayout::LoRom, 0x20, true, true},
        {"LoROM FastROM", MappingLayout::LoRom, 0x30, true, true},
        {"HiROM", MappingLayout::HiRom, 0x21, true, true},
        {"ExHiROM", MappingLayout::ExHiRom, 0x35, true, true},
        {"a pair that does not add up", MappingLayout::LoRom, 0x20, false, false},
        {"a HiROM mode at the LoROM place", MappingLayout::LoRom, 0x21, true, false},
        {"a LoROM mode at the HiROM place", MappingLayout::HiRom, 0x20, true, false},
        {"no map mode at all", MappingLayout::HiRom, 0x00, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is nothing but the header, placed at offset 0. The whole of it is copied into
        // the array below, so kHeaderBytes must be at least 0x40.
        RomBuilder rom(0x40);
        rom.snesHeader(0, c.mapMode, 0x8000, c.validChecksum);
        std::array<std::uint8_t, kHeaderBytes> header{};
        std::copy(rom.image().begin(), rom.image().end(), header.begin());
        // Only the sign counts here: a score above zero means a valid header, so the weights can
        // change without touching this table.
        EXPECT_EQ(ScoreHeader(c.layout, header) > 0, c.valid);
    }
    // A reset vector below 8000h scores lower than one into ROM.
    RomBuilder into(0x40);
    RomBuilder below(0x40);
    // The two headers differ in nothing but the reset vector, so it alone accounts for the
    // difference in score.
    into.snesHeader(0, 0x20, 0x8000);
    below.snesHeader(0, 0x20, 0x1000);
    std::array<std::uint8_t, kHeaderBytes> a{};
    std::array<std::uint8_t, kHeaderBytes> b{};
    std::copy(into.image().begin(), into.image().end(), a.begin());
    std::copy(below.image().begin(), below.image().end(), b.begin());
    EXPECT_GT(ScoreHeader(MappingLayout::LoRom, a), ScoreHeader(MappingLayout::LoRom, b));
}

TEST_F(RomTest, LoadedImagesMapByTheirHeader) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t headerAt;
        std::uint8_t mapMode;
        MappingLayout layout;
        // Offset 0x8123 lies in the second 32 KiB, which tells the layouts apart: LoROM puts it in
        // bank 01 at 8123, HiROM in bank C0 at 8123.
        std::int32_t cpuOfOffset0x8123;
    };
    // The ExHiROM image has to be larger than 4 MiB, since its header lies at 0x40FFC0.
    const Case cases[] = {
        {"LoROM SlowROM", 0x40000, 0x7FC0, 0x20, MappingLayout::LoRom, 0x018123},
        {"LoROM FastROM", 0x40000, 0x7FC0, 0x30, MappingLayout::LoRom, 0x818123},
        {"HiROM", 0x40000, 0xFFC0, 0x31, MappingLayout::HiRom, 0xC08123},
        {"ExHiROM", 0x420000, 0x40FFC0, 0x35, MappingLayout::ExHiRom, 0xC08123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomBuilder rom(c.size);
        // Long calls into bank C0 would choose base C00000 without a header.
        rom.pattern()
            .header(512)
            .longCalls(0x20000, 0x80, 50)
            .snesHeader(c.headerAt, c.mapMode, 0x8000);
        load(rom, "game.smc");
        ASSERT_EQ(DetectMappingBase(), 1);
        ASSERT_NE(CurrentRomMapping(), nullptr);
        EXPECT_EQ(CurrentRomMapping()->layout, c.layout);
        EXPECT_EQ(GetMappingBase(), -1); // no linear base
        EXPECT_EQ(Kelvarin_OffsetToAddress(0x8123), c.cpuOfOffset0x8123);
        // For the SlowROM row, setting the top bit in the read below turns 0x018123 into 0x818123.
        // The other addresses have that bit already and stay as they are.
        EXPECT_EQ(Kelvarin_AddressToOffset(c.cpuOfOffset0x8123), 0x8123);
        // The 80-FF mirror is above the size of any image, so always a CPU
        // address; offsets at or below the size stay offsets (so would a
        // SlowROM address there); work RAM is no image byte.
        EXPECT_EQ(Kelvarin_ReadByte(c.cpuOfOffset0x8123 | 0x800000), rom[0x8123]);
        EXPECT_EQ(Kelvarin_ReadByte(0x8123), rom[0x8123]);
        EXPECT_EQ(Kelvarin_ReadByte(0x7E8000), -1);
        Reset();
    }
}

TEST_F(RomTest, WithoutAValidHeaderTheLinearBaseStays) {
    RomBuilder rom(0x20000);
    // The last argument spoils the checksum pair, so the LoROM header is rejected and the long
    // calls decide the base.
    rom.pattern()
        .header(512)
        .longCalls(0x18000, 0xC2, 2000)
        .snesHeader(0x7FC0, 0x20, 0x8000, false);
    load(rom, "game.smc");
    // DetectMappingBase is not called first: the conversion itself has to find the base.
    EXPECT_EQ(Kelvarin_OffsetToAddress(0x1234), 0xC01234);
    EXPECT_EQ(CurrentRomMapping()->layout, MappingLayout::Linear);
    // A base set by a patch stands on such an image, but not on one whose
    // header names its layout.
    SetMappingBase(0x800000);
    EXPECT_EQ(Kelvarin_OffsetToAddress(0x1234), 0x801234);
    Reset();
    RomBuilder lo(0x20000);
    lo.header(512).snesHeader(0x7FC0, 0x20, 0x8000);
    load(lo, "lo.smc");
    SetMappingBase(0x800000);
    // The LoROM header wins over the base just set: 0x8000 + 0x1234 gives 0x009234, not 0x801234.
    EXPECT_EQ(Kelvarin_OffsetToAddress(0x1234), 0x009234);
}

TEST_F(RomTest, TheMappingBelongsToTheLoadedImage) {
    RomBuilder first(0x20000);
    first.header(512).longCalls(0x100, 0xC0, 20);
    RomBuilder second(0x20000);
    second.header(512).longCalls(0x100, 0x80, 20);
    RomBuilder third(0x20000);
    third.header(512).snesHeader(0x7FC0, 0x30, 0x8000);

    load(first, "first.smc");
    // This conversion makes the first image's base known. Without it there would be nothing that
    // could wrongly carry over.
    EXPECT_EQ(Kelvarin_OffsetToAddress(0), 0xC00000);
    Kelvarin_ReleaseROM(-1);
    EXPECT_EQ(CurrentRomMapping(), nullptr);
    load(second, "second.smc");
    // This must come before the next conversion, which detects the second image's own base.
    EXPECT_EQ(GetMappingBase(), -1); // not carried over from the first image
    EXPECT_EQ(Kelvarin_OffsetToAddress(0), 0x800000);
    Kelvarin_ReleaseROM(-1);
    load(third, "third.smc");
    EXPECT_EQ(Kelvarin_OffsetToAddress(0), 0x808000);
}

TEST_F(RomTest, TheRunLogNamesTheMappingFound) {
    // Capturing starts before the first load, and the text is read once after both images, so one
    // string holds both mapping lines.
    testing_support::LogCapture capture;
    RomBuilder lo(0x20000);
    lo.header(512).snesHeader(0x7FC0, 0x30, 0x8000);
    load(lo, "lo.smc");
    ASSERT_EQ(DetectMappingBase(), 1);
    Kelvarin_ReleaseROM(-1);
    RomBuilder plain(0x20000);
    plain.header(512).longCalls(0x100, 0xC0, 20);
    load(plain, "plain.smc");
    ASSERT_EQ(DetectMappingBase(), 1);
    const std::string log = capture.text();
    // The header position is an image offset that leaves out the 512 copier bytes. The score is
    // matched exactly, so a change to the weights in ScoreHeader can break this line.
    EXPECT_NE(log.find("  mapping=LoROM FastROM, header at 007FC0h, score 13\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  mapping=linear base C00000h\r\n"), std::string::npos) << log;
}
