// Cartridge headers judged by their signals, the NES and Game Boy CPU
// layouts, the bank-apart form of addresses, and the layout given on the
// command line.
#include "console/console.h"
#include "rom/rom_mapping.h"
#include "rom_fixture.h"

#include <array>
#include <functional>
#include <random>
#include <vector>

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

namespace {

std::optional<RomMapping> Detect(const Bytes& image) {
    return FindHeaderMapping(std::int64_t(image.size()),
                             [&](std::int64_t offset, std::span<std::uint8_t> out) {
                                 for (std::size_t i = 0; i < out.size(); ++i) {
                                     out[i] = image.at(std::size_t(offset) + i);
                                 }
                                 return true;
                             });
}

void Pair(RomBuilder& rom, std::size_t header, std::uint16_t checksum, std::uint16_t complement) {
    rom.set(header + 0x1C, {std::uint8_t(complement), std::uint8_t(complement >> 8),
                            std::uint8_t(checksum), std::uint8_t(checksum >> 8)});
}

} // namespace

TEST(HeaderSignals, RealShapedHeadersGetTheirMapping) {
    struct Case {
        const char* what;
        RomBuilder rom;
        std::optional<MappingLayout> layout;
        const char* signal; // named among the deciding signals
    };
    // A 256 KiB LoROM program with a placeholder checksum: sei at its
    // reset vector (offset 0), its ROM-size byte 08h fits the image.
    RomBuilder placeholder(0x40000);
    placeholder.snesHeader(0x7FC0, 0x20, 0x8000).set(0, {0x78, 0x18});
    Pair(placeholder, 0x7FC0, 0x0000, 0x0000);
    RomBuilder ffPlaceholder = placeholder;
    Pair(ffPlaceholder, 0x7FC0, 0xFFFF, 0xFFFF);
    // A HiROM program whose pair adds up.
    RomBuilder valid(0x40000);
    valid.snesHeader(0xFFC0, 0x21, 0x8000);
    // A HiROM map mode at the LoROM place is no LoROM header.
    RomBuilder wrongMode(0x40000);
    wrongMode.snesHeader(0x7FC0, 0x21, 0x8000).set(0, {0x78});
    // A pair filled in that does not add up, and nothing at the reset
    // vector: not enough to take the place.
    RomBuilder wrongPair(0x40000);
    wrongPair.snesHeader(0x7FC0, 0x20, 0x8000, false);
    // ...but code at the reset vector outweighs the pair.
    RomBuilder wrongPairWithCode = wrongPair;
    wrongPairWithCode.set(0, {0x78});
    // Two places look like headers: a LoROM one with a placeholder pair
    // and a HiROM one whose pair adds up; the stronger one wins, and a
    // tie goes to the place tried first.
    RomBuilder interleaved = placeholder;
    interleaved.snesHeader(0xFFC0, 0x21, 0x8000).set(0x8000, {0x78});
    // A HiROM program with a placeholder pair, its reset routine at
    // 00:8000h (offset 8000h); an ExHiROM one whose pair adds up.
    RomBuilder hiPlaceholder(0x40000);
    hiPlaceholder.snesHeader(0xFFC0, 0x21, 0x8000).set(0x8000, {0x18, 0xFB});
    Pair(hiPlaceholder, 0xFFC0, 0x0000, 0x0000);
    RomBuilder exhi(0x480000);
    exhi.snesHeader(0x40FFC0, 0x25, 0x8000);
    RomBuilder tie(0x40000);
    tie.snesHeader(0x7FC0, 0x20, 0x8000).snesHeader(0xFFC0, 0x21, 0x8000);
    const std::vector<Case> cases = {
        {"placeholder checksum", placeholder, MappingLayout::LoRom, "placeholder checksum +0"},
        {"placeholder FFFFh", ffPlaceholder, MappingLayout::LoRom, "first instruction +2"},
        {"valid checksum", valid, MappingLayout::HiRom, "checksum pair +4"},
        {"wrong map mode", wrongMode, std::nullopt, nullptr},
        {"wrong pair, no code", wrongPair, std::nullopt, nullptr},
        {"wrong pair, code at reset", wrongPairWithCode, MappingLayout::LoRom,
         "checksum pair wrong -4"},
        {"interleaved scores", interleaved, MappingLayout::HiRom, "checksum pair +4"},
        {"a tie", tie, MappingLayout::LoRom, "map mode +2"},
        {"HiROM placeholder", hiPlaceholder, MappingLayout::HiRom, "first instruction +2"},
        {"ExHiROM", exhi, MappingLayout::ExHiRom, "checksum pair +4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RomMapping> found = Detect(c.rom.image());
        ASSERT_EQ(found.has_value(), c.layout.has_value());
        if (found) {
            EXPECT_EQ(found->layout, *c.layout);
            EXPECT_NE(found->signals.find(c.signal), std::string::npos) << found->signals;
        }
    }
}

// Whatever the image's header says, or when it says nothing, the layout
// given on the command line is the image's: each header of the table
// above under each given layout (LoROM and HiROM keep the FastROM bit of
// the map mode byte at their own place).
TEST_F(RomTest, TheGivenLayoutBeatsEveryHeader) {
    struct Image {
        const char* what;
        RomBuilder rom;
        std::optional<MappingLayout> detected;
    };
    RomBuilder placeholder(0x80000);
    placeholder.snesHeader(0x7FC0, 0x20, 0x8000).set(0, {0x78});
    Pair(placeholder, 0x7FC0, 0x0000, 0x0000);
    RomBuilder fastHiRom(0x80000);
    fastHiRom.snesHeader(0xFFC0, 0x31, 0x8000);
    RomBuilder wrongMode(0x80000);
    wrongMode.snesHeader(0x7FC0, 0x21, 0x8000).set(0, {0x78});
    RomBuilder interleaved = placeholder;
    interleaved.snesHeader(0xFFC0, 0x21, 0x8000).set(0x8000, {0x78});
    const Image images[] = {
        {"placeholder LoROM", placeholder, MappingLayout::LoRom},
        {"valid FastROM HiROM", fastHiRom, MappingLayout::HiRom},
        {"wrong map mode", wrongMode, std::nullopt},
        {"interleaved scores", interleaved, MappingLayout::HiRom},
        {"no header", RomBuilder(0x80000), std::nullopt},
    };
    struct Given {
        const char* name;
        MappingLayout layout;
        std::int64_t offsetOf808000; // what CPU addresses 808000h and 408000h name then
        std::int64_t offsetOf408000;
    };
    const Given given[] = {
        {"lorom", MappingLayout::LoRom, 0, 0x200000},
        {"hirom", MappingLayout::HiRom, 0x8000, 0x8000},
        {"exhirom", MappingLayout::ExHiRom, 0x8000, 0x408000},
        {"linear:800000h", MappingLayout::Linear, 0x8000, 0x408000 - 0x800000},
    };
    for (const Image& image : images) {
        for (const Given& g : given) {
            SCOPED_TRACE(std::string(image.what) + " given " + g.name);
            Reset();
            load(image.rom, "game.sfc");
            (void)CurrentImageHasLayout(); // found on first use
            const RomMapping* detected = CurrentRomMapping();
            ASSERT_NE(detected, nullptr);
            EXPECT_EQ(detected->hasLayout(), image.detected.has_value());
            if (image.detected) {
                EXPECT_EQ(detected->layout, *image.detected);
            }
            Reset();
            GivenMapping() = ParseMappingName(g.name);
            load(image.rom, "game.sfc");
            EXPECT_EQ(CurrentImageHasLayout(), g.layout != MappingLayout::Linear);
            const RomMapping* mapping = CurrentRomMapping();
            ASSERT_NE(mapping, nullptr);
            EXPECT_EQ(mapping->layout, g.layout);
            EXPECT_EQ(mapping->signals, "given on the command line");
            const std::uint8_t mode = image.rom[g.layout == MappingLayout::HiRom ? 0xFFD5 : 0x7FD5];
            EXPECT_EQ(mapping->fast, g.layout != MappingLayout::Linear &&
                                         g.layout != MappingLayout::ExHiRom &&
                                         (mode & 0xF0) == 0x30);
            EXPECT_EQ(mapping->toOffset(0x808000), g.offsetOf808000);
            EXPECT_EQ(mapping->toOffset(0x408000), g.offsetOf408000);
        }
    }
}

TEST(CpuLayouts, NesAndGameBoyBothDirections) {
    RomMapping nrom128;
    nrom128.layout = MappingLayout::NesFixed;
    nrom128.prgSize = 0x4000;
    RomMapping nrom256 = nrom128;
    nrom256.prgSize = 0x8000;
    RomMapping banked;
    banked.layout = MappingLayout::NesBanked;
    banked.prgStart = 512; // behind a trainer
    banked.prgSize = 0x20000;
    RomMapping gb;
    gb.layout = MappingLayout::GameBoy;
    struct Case {
        const char* what;
        const RomMapping& mapping;
        std::uint32_t address;
        std::int64_t context;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"NROM-128 at C000h", nrom128, 0xC123, -1, 0x0123},
        {"NROM-128 mirrored at 8000h", nrom128, 0x8123, -1, 0x0123},
        {"NROM-256", nrom256, 0xC123, -1, 0x4123},
        {"NES RAM", nrom256, 0x0123, -1, kNotInImage},
        {"banked: the fixed last bank", banked, 0xC010, -1, 512 + 0x1C010},
        {"banked: the window shows the context's bank", banked, 0x8010, 512 + 0x14000,
         512 + 0x14010},
        {"banked: without context the first bank", banked, 0x8010, -1, 512 + 0x0010},
        {"Game Boy bank 0", gb, 0x0150, 0x14000, 0x0150},
        {"Game Boy window, context bank 5", gb, 0x4800, 0x14000, 0x14800},
        {"Game Boy window without context", gb, 0x4800, -1, 0x4800},
        {"Game Boy RAM", gb, 0xC000, -1, kNotInImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.mapping.toOffset(c.address, c.context), c.offset);
    }
    EXPECT_EQ(nrom128.toAddress(0x0123), 0xC123);
    EXPECT_EQ(banked.toAddress(512 + 0x14010), 0x8010);
    EXPECT_EQ(banked.toAddress(512 + 0x1C010), 0xC010);
    EXPECT_EQ(banked.toAddress(0x10), -1); // the trainer is no PRG ROM
    EXPECT_EQ(gb.toAddress(0x14800), 0x4800);
}

TEST(CpuLayouts, HeadersOfNesAndGameBoyImages) {
    // iNES: 8 banks of PRG ROM, mapper 2 (high nibble of byte 6 is 2),
    // with a trainer.
    Bytes ines = {'N', 'E', 'S', 0x1A, 8, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::optional<RomMapping> nes = NesMapping(ines, 512 + 0x20000);
    ASSERT_TRUE(nes);
    EXPECT_EQ(nes->layout, MappingLayout::NesBanked);
    EXPECT_EQ(nes->mapper, 2);
    EXPECT_EQ(nes->prgStart, 512);
    EXPECT_EQ(nes->prgSize, 0x20000);
    ines[4] = 1;
    ines[6] = 0;
    nes = NesMapping(ines, 0x6000);
    ASSERT_TRUE(nes);
    EXPECT_EQ(nes->layout, MappingLayout::NesFixed);
    // More PRG ROM than the image holds, and no iNES mark at all.
    ines[4] = 9;
    EXPECT_FALSE(NesMapping(ines, 0x20000));
    EXPECT_FALSE(NesMapping(Bytes(16, 0xAA), 0x20000));

    Bytes image(0x8000, 0x00);
    image[0x147] = 0x01; // MBC1
    std::uint8_t sum = 0;
    for (std::size_t i = 0x134; i <= 0x14C; ++i) {
        sum = std::uint8_t(sum - image[i] - 1);
    }
    image[0x14D] = sum;
    EXPECT_TRUE(GameBoyMapping(image));
    image[0x14D] = std::uint8_t(sum + 1);
    EXPECT_FALSE(GameBoyMapping(image));
}

// Every image offset the CPU sees, printed bank-apart, names the same
// byte again; so does its CPU address read in the bank of the offset.
TEST(CpuLayouts, BankApartAddressesTypeBackToTheSameByte) {
    std::vector<std::pair<RomMapping, std::int64_t>> layouts; // mapping, image size
    for (MappingLayout layout : {MappingLayout::LoRom, MappingLayout::HiRom, MappingLayout::ExHiRom,
                                 MappingLayout::Linear}) {
        for (bool fast : {false, true}) {
            RomMapping m;
            m.layout = layout;
            m.fast = fast;
            m.base = layout == MappingLayout::Linear ? (fast ? 0xC00000 : 0) : -1;
            layouts.push_back({m, layout == MappingLayout::ExHiRom ? 0x7E0000 : 0x400000});
        }
    }
    RomMapping nes;
    nes.layout = MappingLayout::NesBanked;
    nes.prgStart = 512;
    nes.prgSize = 0x40000;
    layouts.push_back({nes, 512 + 0x40000});
    RomMapping nrom;
    nrom.layout = MappingLayout::NesFixed;
    nrom.prgSize = 0x4000;
    layouts.push_back({nrom, 0x6000});
    RomMapping gb;
    gb.layout = MappingLayout::GameBoy;
    layouts.push_back({gb, 0x200000});

    std::mt19937 random(28);
    for (const auto& [mapping, size] : layouts) {
        SCOPED_TRACE(DescribeMapping(mapping));
        const std::int64_t first = mapping.smallAddresses() ? mapping.prgStart : 0;
        const std::int64_t last =
            mapping.layout == MappingLayout::NesFixed || mapping.layout == MappingLayout::NesBanked
                ? mapping.prgStart + mapping.prgSize
                : size;
        std::uniform_int_distribution<std::int64_t> place(first, last - 1);
        for (int i = 0; i < 2000; ++i) {
            const std::int64_t offset = place(random);
            const std::optional<BankedAddress> printed = mapping.banked(offset);
            ASSERT_TRUE(printed);
            ASSERT_EQ(mapping.fromBanked(*printed), offset) << std::hex << offset;
            const std::int32_t cpu = mapping.toAddress(offset);
            ASSERT_EQ(mapping.toOffset(std::uint32_t(cpu), offset), offset) << std::hex << offset;
            // Bytes up to the window's end follow one another for the CPU.
            const std::int64_t end = mapping.windowEnd(offset);
            ASSERT_GT(end, offset);
            if (end < last && mapping.layout != MappingLayout::Linear) {
                ASSERT_EQ(mapping.toAddress(end - 1) - cpu, end - 1 - offset);
            }
        }
    }
}

TEST(MappingOption, NamesAndTheirLayouts) {
    struct Case {
        const char* name;
        bool valid;
        MappingLayout layout;
        std::int32_t base;
    };
    const Case cases[] = {
        {"lorom", true, MappingLayout::LoRom, -1},
        {"HiROM", true, MappingLayout::HiRom, -1},
        {"exhirom", true, MappingLayout::ExHiRom, -1},
        {"nrom", true, MappingLayout::NesFixed, -1},
        {"nes16k", true, MappingLayout::NesBanked, -1},
        {"gameboy", true, MappingLayout::GameBoy, -1},
        {"linear", true, MappingLayout::Linear, 0},
        {"linear:C00000h", true, MappingLayout::Linear, 0xC00000},
        {"linear:$800000", true, MappingLayout::Linear, 0x800000},
        {"linear:4096", true, MappingLayout::Linear, 4096},
        {"linear:", false, MappingLayout::Linear, 0},
        {"linear:12G4h", false, MappingLayout::Linear, 0},
        {"linear:1000000h", false, MappingLayout::Linear, 0},
        {"linearC0", false, MappingLayout::Linear, 0},
        {"sa1", false, MappingLayout::Linear, 0},
        {"", false, MappingLayout::Linear, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RomMapping> m = ParseMappingName(c.name);
        ASSERT_EQ(m.has_value(), c.valid);
        if (m) {
            EXPECT_TRUE(m->forced);
            EXPECT_EQ(m->layout, c.layout);
            EXPECT_EQ(m->base, c.base);
        }
    }
}

// The layout given before the image's name beats what the header says;
// the run log names it and the signals that decided otherwise.
TEST(MappingOption, TheGivenLayoutBeatsDetection) {
    Workspace ws;
    RomBuilder rom(0x20000);
    rom.header(512).snesHeader(0x7FC0, 0x30, 0x8000).set(0x8000, {0x60});
    rom.writeTo(ws, "game.smc");
    ws.enableLog();
    auto detected = ws.run({"game.smc", "a", "8000h"});
    EXPECT_EQ(detected.output, "818000 60               rts \n\n");
    EXPECT_NE(ws.log().find("  mapping=LoROM FastROM, header at 007FC0h, score 13\r\n"
                            "  signals=checksum pair +4, map mode +2, reset vector +2, "),
              std::string::npos)
        << ws.log();
    ws.enableLog();
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--mapping", "linear:C00000h", "game.smc", "a", "8000h"},
          std::vector<std::string>{"--mapping=linear:C00000h", "game.smc", "a", "8000h"}}) {
        auto given = ws.run(args);
        EXPECT_EQ(given.status, 0);
        EXPECT_EQ(given.output, "C08000 60               rts \n\n");
    }
    EXPECT_NE(ws.log().find("  mapping=linear base C00000h\r\n"
                            "  signals=given on the command line\r\n"),
              std::string::npos)
        << ws.log();
    auto hi = ws.run({"--mapping", "hirom", "game.smc", "a", "8000h"});
    EXPECT_EQ(hi.output, "C08000 60               rts \n\n");

    auto wrong = ws.run({"--mapping", "sa1", "game.smc", "a", "8000h"});
    EXPECT_EQ(wrong.status, 255);
    EXPECT_EQ(wrong.output, "Unknown mapping: sa1 (use lorom, hirom, exhirom, nrom, nes16k, "
                            "gameboy, linear or linear:BASE).\n");
    auto missing = ws.run({"--mapping"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.output.substr(0, 17), "Unknown mapping: ");
    EXPECT_EQ(ws.readBytes("game.smc"), rom.file());
}

// Addresses typed with their bank apart name the byte the layout puts
// there; a and ar list from the vectors when given the word "vectors".
TEST(AddressLanguage, BankApartAddressesAndTheVectors) {
    Workspace ws;
    RomBuilder rom(0x40000);
    // SlowROM LoROM: reset at 8000h (offset 0), native NMI at 8100h, IRQ
    // at 8200h; the emulation vectors lead to the reset routine again.
    rom.snesHeader(0x7FC0, 0x20, 0x8000)
        .set(0x7FC0 + 0x2A, {0x00, 0x81})
        .set(0x7FC0 + 0x2E, {0x00, 0x82})
        .set(0x7FC0 + 0x3A, {0x00, 0x80})
        .set(0x0000, {0x78, 0x20, 0x00, 0x90, 0x40})
        .set(0x1000, {0x60})
        .set(0x0100, {0x40})
        .set(0x0200, {0x40})
        .set(0x28800, {0x60});
    rom.writeTo(ws, "game.sfc");
    const auto vectors = ws.run({"game.sfc", "ar", "vectors"});
    EXPECT_EQ(vectors.status, 0);
    EXPECT_EQ(vectors.output, "008000 78               sei \n"
                              "008001 200090           jsr $9000\n"
                              "008004 40               rti \n\n"
                              "008100 40               rti \n\n"
                              "008200 40               rti \n\n"
                              "009000 60               rts \n\n");
    EXPECT_EQ(ws.run({"game.sfc", "a", "VECTORS"}).output.substr(0, 29),
              "008000 78               sei \n");
    // 05:8800h is offset 28800h, though 058800h would be an offset too.
    const auto banked = ws.run({"game.sfc", "a", "05:8800h"});
    EXPECT_EQ(banked.output, "058800 60               rts \n\n");
    EXPECT_EQ(ws.run({"game.sfc", "a", "$05:8800"}).output, banked.output);
    EXPECT_EQ(ws.run({"game.sfc", "a", "28800h"}).output, banked.output);
    const auto outside = ws.run({"game.sfc", "a", "7E:0000h"});
    EXPECT_EQ(outside.status, 255);
    EXPECT_EQ(outside.output, "7E:0000h names no byte of the image.\n");
    const auto word = ws.run({"game.sfc", "a", "05:8800:1h"});
    EXPECT_EQ(word.status, 255);

    // Without a layout there are no vectors to go by.
    RomBuilder plain(0x8000);
    plain.writeTo(ws, "plain.sfc");
    const auto none = ws.run({"plain.sfc", "ar", "vectors"});
    EXPECT_EQ(none.status, 255);
    EXPECT_EQ(none.output, "plain.sfc has no vectors to list from: its layout is not known "
                           "(give one with --mapping).\n");
}

// Every image offset, printed as the tool prints addresses on the loaded
// image, types back into an address argument as the same offset.
TEST_F(RomTest, PrintedAddressesTypeBackOnEveryLayout) {
    struct Case {
        const char* what;
        std::function<RomBuilder()> make;
        const char* name;
        const char* mapping; // given on the command line, or nullptr
    };
    const Case cases[] = {
        {"LoROM SlowROM", [] { return RomBuilder(0x100000).snesHeader(0x7FC0, 0x20, 0x8000); },
         "lo.sfc", nullptr},
        {"LoROM FastROM", [] { return RomBuilder(0x80000).snesHeader(0x7FC0, 0x30, 0x8000); },
         "fast.sfc", nullptr},
        {"HiROM", [] { return RomBuilder(0x80000).snesHeader(0xFFC0, 0x21, 0x8000); }, "hi.sfc",
         nullptr},
        {"ExHiROM", [] { return RomBuilder(0x480000).snesHeader(0x40FFC0, 0x35, 0x8000); },
         "exhi.sfc", nullptr},
        {"linear", [] { return RomBuilder(0x40000); }, "plain.sfc", "linear:C00000h"},
        {"NES", [] { return RomBuilder(0x20000).header(16); }, "game.nes", "nes16k"},
        {"Game Boy", [] { return RomBuilder(0x40000); }, "game.gb", "gameboy"},
    };
    std::mt19937 random(2028);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (c.mapping) {
            GivenMapping() = ParseMappingName(c.mapping);
        }
        load(c.make(), c.name);
        EXPECT_EQ(CurrentImageHasLayout(), std::string(c.what) != "linear");
        const std::int32_t size = Kelvarin_GetROMSize();
        std::uniform_int_distribution<std::int32_t> place(0, size - 1);
        for (int i = 0; i < 500; ++i) {
            const std::int32_t offset = place(random);
            const std::string printed = FormatImageAddress(offset);
            // A layout prints CPU addresses bank-apart, linear images offsets.
            ASSERT_EQ(printed.find(':') != std::string::npos, CurrentImageHasLayout());
            const Result<std::int32_t> typed = ReadAddress(printed.c_str());
            ASSERT_TRUE(typed) << printed;
            ASSERT_EQ(typed.value(), offset) << printed;
        }
    }
}

// Patch files on a Game Boy image mapped by its header: a 16-bit address
// is a CPU address (in bank 1 at 4000h-7FFFh), a larger value the image
// offset it can only be.
TEST(AddressLanguage, PatchAddressesOnAGameBoyLayout) {
    Workspace ws;
    Bytes image(0x20000, 0x00);
    image[0x147] = 0x01;
    std::uint8_t sum = 0;
    for (std::size_t i = 0x134; i <= 0x14C; ++i) {
        sum = std::uint8_t(sum - image[i] - 1);
    }
    image[0x14D] = sum;
    ws.write("game.gb", image);
    ws.write("fix.pat", ".PATCH $4123:AA\r\n.PATCH $14000:BB\r\n");
    const auto run = ws.run({"game.gb", "p", "fix.pat"});
    EXPECT_EQ(run.status, 0) << run.output;
    const Bytes patched = ws.readBytes("game.gb").value_or(Bytes());
    ASSERT_EQ(patched.size(), image.size());
    EXPECT_EQ(patched[0x4123], 0xAA);
    EXPECT_EQ(patched[0x14000], 0xBB);
}
