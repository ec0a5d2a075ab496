// The image's operations return their failure as a value and leave the
// record alone; the library-level calls over them store that same failure
// and log it once, as they always have.
#include "rom_fixture.h"

#include "console/console.h"
#include "rom/rom_expand.h"
#include "rom/rom_save.h"

#include <sys/stat.h>

using testing_support::LogCapture;
using testing_support::RomBuilder;

namespace {

// The record's fields as a Diagnostic carries them.
void ExpectRecordHolds(const Diagnostic& expected) {
    const Diagnostic held = LastErrorAsDiagnostic();
    // Only id, file and data are compared; the `reported` flag is left out of the match.
    EXPECT_EQ(held.id, expected.id);
    EXPECT_EQ(held.file, expected.file);
    EXPECT_EQ(held.data, expected.data);
}

// Counts occurrences that do not overlap: each search resumes just past the last match, so "aaa"
// holds "aa" once. `part` must not be empty, or the search would stay at one position and never
// end.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// Each case runs twice from a cleared record, first through the core and then through the library
// call, and both must give the same id, file and data. Only the second may touch the record or the
// log.
TEST_F(RomTest, LoadFailuresAreValuesAndTheShimStoresThemOnce) {
    const std::string missing = ws.path("missing.smc");
    struct Case {
        std::string path;
        Diagnostic expected;
    };
    // This test writes none of these files, so a missing or unknown extension is expected to be
    // reported even where there is nothing to open. Only the .smc name gets as far as the read
    // failure.
    const std::vector<Case> cases = {
        {missing, Diagnostic::of(KVERR_FILE_NOREAD, missing)},
        {ws.path("game"), Diagnostic::of(KVERR_FILE_NOEXT, ws.path("game"))},
        {ws.path("game.bak"), Diagnostic::of(KVERR_FILE_BADEXT, ws.path("game.bak"), {".bak"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // From the second case on, the record still holds the failure that the previous library
        // call stored, which would break the KVERR_NONE check below.
        Reset();
        LogCapture core;
        const Result<int> loaded = rom::LoadImage(c.path.c_str());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.diagnostic().id, c.expected.id);
        EXPECT_EQ(loaded.diagnostic().file, c.expected.file);
        EXPECT_EQ(loaded.diagnostic().data, c.expected.data);
        EXPECT_EQ(lastCode(), KVERR_NONE);
        EXPECT_EQ(core.text().find("SetLastError("), std::string::npos) << core.text();

        Reset();
        LogCapture shim;
        EXPECT_EQ(Kelvarin_LoadROM(c.path.c_str()), 0);
        ExpectRecordHolds(c.expected);
        // Exactly one line: none would mean the failure went unlogged, two that it was logged on
        // more than one level.
        EXPECT_EQ(Count(shim.text(), "SetLastError("), 1u) << shim.text();
    }

    // A file too short for its copier header, and a second image.
    ws.write("short.smc", testing_support::Bytes(100, 0));
    const Result<int> tooShort = rom::LoadImage(ws.path("short.smc").c_str());
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.diagnostic().id, KVERR_FILE_INVALID);
    EXPECT_EQ(tooShort.diagnostic().data[0], "ROM image");
    const std::string path = RomBuilder(0x8000).writeTo(ws, "game.sfc");
    const Result<int> first = rom::LoadImage(path.c_str());
    ASSERT_TRUE(first);
    // Handle 1 also shows that the failed loads before it left no image behind.
    EXPECT_EQ(first.value(), 1);
    // The same valid file again, so the refusal can only come from the image already loaded.
    const Result<int> second = rom::LoadImage(path.c_str());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.diagnostic().id, KVERR_FILE_TOOMANY);
    EXPECT_EQ(second.diagnostic().data[0], "ROMs");
}

TEST_F(RomTest, WithoutAnImageEveryCoreFailsWithRomNotLoaded) {
    std::array<std::uint8_t, 4> bytes{};
    // All the cores run before the first check, so the single lastCode() check after the loop
    // covers every one of them. Taking diagnostic() at once lets results of different value types
    // share one list.
    const std::vector<Diagnostic> failures = {
        rom::DetectMapping().diagnostic(),
        rom::KnownMapping().diagnostic(),
        rom::ArgumentOffset(0x8000).diagnostic(),
        rom::CpuOffset(0x8000).diagnostic(),
        rom::BankedOffset({0, 0x8000}).diagnostic(),
        rom::ReadImageByte(0).diagnostic(),
        rom::ReadImageBytes(bytes, 0).diagnostic(),
        rom::QueueImageWrite(bytes, 0).diagnostic(),
        rom::LoadImagePage(0).diagnostic(),
        rom::SaveImage("game.smc").diagnostic(),
        rom::ExpandLoadedImage(0x80000, 0xFF).diagnostic(),
    };
    for (const Diagnostic& failure : failures) {
        EXPECT_EQ(failure.id, KVERR_ROM_NOT_LOADED);
        // SaveImage was given a name, yet its failure says "unknown" too: without an image the
        // argument does not reach the diagnostic.
        EXPECT_EQ(failure.file, "unknown");
        EXPECT_FALSE(failure.reported);
    }
    EXPECT_EQ(lastCode(), KVERR_NONE);

    // The shims store it.
    EXPECT_EQ(Kelvarin_ReadBlock(bytes.data(), 0, 4), 0);
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
    // Without this, the code left by Kelvarin_ReadBlock would satisfy the next check even if
    // TranslateAddress stored nothing.
    Reset();
    EXPECT_EQ(TranslateAddress(0x8000), std::nullopt);
    EXPECT_EQ(lastCode(), KVERR_ROM_NOT_LOADED);
}

TEST_F(RomTest, ReadsAndWritesThroughTheCoresMatchTheLibraryCalls) {
    RomBuilder rom(0x20000);
    rom.pattern();
    load(rom, "game.gb");

    std::array<std::uint8_t, 8> core{};
    std::array<std::uint8_t, 8> shim{};
    // Across the page boundary, and reaching past the end (read as 00).
    for (std::int32_t at : {0xFFFC, 0x1FFFC, -4}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(rom::ReadImageBytes(core, at));
        ASSERT_EQ(Kelvarin_ReadBlock(shim.data(), at, std::int32_t(shim.size())), 1);
        EXPECT_EQ(core, shim);
    }
    // From -4 on: four bytes before the image, then its first four.
    EXPECT_EQ(core[3], 0);
    // `core` still holds the loop's last pass, so -4 has to stay last in its list. Index 4 is then
    // offset 0 and index 7 is offset 3.
    EXPECT_EQ(core[4], rom[0]);
    EXPECT_EQ(core[7], rom[3]);

    // Two levels of answer: the Result fails when no image is loaded, while the optional inside is
    // empty when the offset lies outside the image. The library call expresses the latter as -1,
    // which no byte value can equal.
    const Result<std::optional<std::uint8_t>> inside = rom::ReadImageByte(0x10001);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside.value(), std::optional<std::uint8_t>(rom[0x10001]));
    const Result<std::optional<std::uint8_t>> outside = rom::ReadImageByte(-1);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside.value(), std::nullopt);
    EXPECT_EQ(Kelvarin_ReadByte(-1), -1);

    const std::array<std::uint8_t, 2> write{0xAB, 0xCD};
    ASSERT_TRUE(rom::QueueImageWrite(write, 0x10010));
    const RomSlot& slot = *TheRomImage().current();
    ASSERT_EQ(slot.pending.size(), 1u);
    EXPECT_EQ(slot.pending.back().address, 0x10010);
    EXPECT_EQ(slot.pending.back().data, std::vector<std::uint8_t>(write.begin(), write.end()));
    // Pages are 0x10000 bytes, so address 0x10010 falls in page 1.
    EXPECT_TRUE(slot.isTouched(1));
    EXPECT_EQ(lastCode(), KVERR_NONE);
}

TEST_F(RomTest, SaveAndExpandReturnTheFailureTheirCallsStore) {
    RomBuilder rom(0x8000);
    const std::string path = load(rom, "game.sfc");
    const std::string readOnly = RomBuilder(0x8000).writeTo(ws, "copy.sfc");
    // Mode 0444 stops an ordinary user from writing; the superuser is not bound by it, so the
    // failure expected below needs a normal account.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

    const Status saved = rom::SaveImage(readOnly.c_str());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.diagnostic().id, KVERR_FILE_NOWRITE);
    EXPECT_EQ(saved.diagnostic().file, readOnly);
    const Status unnamed = rom::SaveImage(nullptr);
    ASSERT_FALSE(unnamed);
    // A null name gives an empty file field, not the text "unknown".
    EXPECT_EQ(unnamed.diagnostic().file, std::nullopt);
    EXPECT_EQ(lastCode(), KVERR_NONE);

    // A Super NES image without an internal header does not grow.
    LogCapture log;
    const Result<ExpandSummary> grown = rom::ExpandLoadedImage(0x40000, 0xFF);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.diagnostic().id, KVERR_EXPAND_REFUSED);
    EXPECT_EQ(grown.diagnostic().file, path);
    // The requested size in decimal: 0x40000 is 262144.
    EXPECT_EQ(grown.diagnostic().data[0], "262144");
    // The second item only has to be present; its wording is left open.
    EXPECT_FALSE(grown.diagnostic().data[1].empty());
    EXPECT_EQ(log.text().find("SetLastError("), std::string::npos);
    EXPECT_EQ(Kelvarin_ExpandROM(0x40000, 0xFF, nullptr), 0);
    // The core's own diagnostic serves as the expected value, so the same request must be refused
    // identically on both paths.
    ExpectRecordHolds(grown.diagnostic());
}

TEST_F(RomTest, AnAddressArgumentIsReadWithoutEndingTheRun) {
    // No image: a plain number needs none, a bank-apart address does.
    const Result<std::int32_t> plain = ReadAddress("8000h");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value(), 0x8000);
    const Result<std::int32_t> unloaded = ReadAddress("00:8000h");
    ASSERT_FALSE(unloaded);
    EXPECT_EQ(unloaded.diagnostic().id, KVERR_ROM_NOT_LOADED);

    RomBuilder rom(0x10000);
    // A LoROM header at 0x7FC0, which gives the bank-apart addresses below a mapping to go
    // through.
    rom.snesHeader(0x7FC0, 0x20, 0x8000);
    ASSERT_TRUE(LoadCurrentImage(rom.writeTo(ws, "game.sfc").c_str()));
    EXPECT_EQ(CurrentRomHandle(), 1);
    const Result<std::int32_t> banked = ReadAddress("01:8010h");
    ASSERT_TRUE(banked);
    // LoROM banks hold 0x8000 image bytes, seen from 8000h up: bank 1 starts at 0x8000, and 8010h
    // is 0x10 further, giving 0x8010.
    EXPECT_EQ(banked.value(), 0x8010);
    // Bank 7E is the console's work RAM, so the address is well formed but leads to no image byte.
    // The failure carries the text as typed in its data, not in its file field.
    const Result<std::int32_t> outside = ReadAddress("7E:0000h");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.diagnostic().id, KVERR_ADDRESS_NOT_IN_IMAGE);
    EXPECT_EQ(outside.diagnostic().file, "unknown");
    EXPECT_EQ(outside.diagnostic().data[0], "7E:0000h");
    EXPECT_EQ(lastCode(), KVERR_NONE);
    // Released first, so that the load below starts with no image and handle 0 at the end means
    // that none was taken.
    ReleaseCurrentImage();

    const Status missing = LoadCurrentImage(ws.path("missing.sfc").c_str());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.diagnostic().id, KVERR_FILE_NOREAD);
    EXPECT_EQ(CurrentRomHandle(), 0);
}

} // namespace
