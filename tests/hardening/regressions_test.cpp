// Inputs that fuzzing found to break a routine, kept so that the fault
// stays fixed. Most of them only show their fault under the sanitizers
// (the CI build with AddressSanitizer and UndefinedBehaviorSanitizer).
#include "script/fake_image.h"
#include "script/pointer_search.h"
#include "script/pointer_table.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// A text address near the top of the 32-bit range: the offsets of the
// strings after it were added to it without regard to overflow. Past the
// image every byte reads as 0, a terminal, so each string is one byte.
TEST(PointerSearchRegression, TextAddressNearTheTopOfTheRange) {
    FakeImage image(0x400);
    for (std::int32_t start : {INT32_MAX - 300, INT32_MAX - 1, INT32_MAX}) {
        StringOffsets offsets(image, start);
        ASSERT_TRUE(offsets.extendTo(300)) << start;
        for (std::size_t k = 0; k < 300; ++k) {
            EXPECT_EQ(offsets.values()[k], std::int32_t(k)) << start;
        }
    }
    EXPECT_FALSE(SearchPointerTable(image, INT32_MAX - 254, [] {}));
}

} // namespace

namespace {

// A table given at the last bytes of a bank, its first entry running over
// the bank's end (x# with the address FFFFFFFFh, which reads as -1, or
// 1FFFEh with 4-byte entries): the walk read the entry past the end of
// its copy of the bank.
TEST(PointerTableRegression, FirstEntryRunsOverTheEndOfItsBank) {
    FakeImage image(0x20000);
    image.putValue(0x1FFFE, 0x0000AAAA, 2);
    for (std::int32_t low : {-1, 0x1FFFE, 0x1FFFF, 0xFFFF}) {
        for (std::int32_t size : {2, 3, 4}) {
            PointerTable table{low, 0, 0, size, 1, 0};
            (void)AdjustTable(image, table);
            // The walk never moves the table into another bank.
            EXPECT_EQ(table.low & ~0xFFFF, low & ~0xFFFF) << low << " " << size;
        }
    }
}

} // namespace

namespace {

// An insertion script with a NUL byte in a comment or string-number line:
// the reader stops at a NUL as at the end of the file, but the inserter
// only looked for the end after text lines and read the same line again
// forever. Found by the script insertion fuzz target (as a timeout). Such
// a script is now refused at the NUL before anything is inserted.
TEST(ScriptInsertRegression, NulByteAfterACommentOrMarkerEndsTheScript) {
    const script_fixtures::ScriptImage image = script_fixtures::LoRomImage();
    const std::string header = "load \"table.txt\"\r\ntextaddress 01A400h\r\n\r\n[0000]\r\nHi\r\n";
    struct Case {
        std::string tail;
        std::string output;
    };
    const std::vector<Case> cases = {
        {std::string("; note\0more\r\n", 14),
         "s.txt:6,7:NUL byte in a text file; nothing of the file was used.\n"},
        {std::string("[00\0"
                     "01]\r\nHo\r\n",
                     11),
         "s.txt:6,4:NUL byte in a text file; nothing of the file was used.\n"},
    };
    for (const Case& c : cases) {
        testing_support::Workspace ws;
        ws.write(image.name, image.file);
        ws.write("table.txt", script_fixtures::TableFile());
        ws.write("s.txt", header + c.tail);
        const auto result = ws.runBinary(
            "/usr/bin/timeout",
            {"-s", "KILL", "60", testing_support::KelvarinLauncher(), image.name, "t", "s.txt"});
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(ws.readBytes(image.name), image.file);
    }
}

} // namespace

namespace {

// Dumps given numbers at the top of the signed range over an image whose
// entries read FFFFFFFFh (-1): the offset of z# (2147483647 - -1), the
// next string address of a count dump without a table, and the entries of
// a table at 2147483647 overflowed, undefined behaviour that the
// sanitizer build stops on. Found by the hostile inputs.
TEST(ScriptDumpRegression, NumbersAtTheTopOfTheRange) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"z", "table.txt", "out.txt", "2147483647", "100h", "4", "1", "5"}, ""},
        {{"z", "table.txt", "out.txt", "99999999999", "2147483647", "4", "1", "5"}, ""},
        {{"x", "table.txt", "out.txt", "2147483647", "4", "1", "5"}, ""},
        {{"x", "table.txt", "out.txt", "2147483647/2147483647/2147483647", "2", "1", "5"}, ""},
        {{"d", "table.txt", "out.txt", "2147483647", "5"},
         "Searching for pointer table..................not found.\n"},
    };
    for (const Case& c : cases) {
        testing_support::Workspace ws;
        std::vector<std::uint8_t> image(512, 0xAA);
        image.resize(512 + 0x10000, 0xFF);
        ws.write("ff.smc", image);
        ws.write("table.txt", script_fixtures::TableFile());
        std::vector<std::string> args = {"-s", "KILL", "60", testing_support::KelvarinLauncher(),
                                         "ff.smc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = ws.runBinary("/usr/bin/timeout", args);
        EXPECT_EQ(result.status, 0) << c.args[0] << " " << c.args[3] << ": " << result.output;
        EXPECT_EQ(result.output, c.output) << c.args[0] << " " << c.args[3];
        EXPECT_TRUE(ws.exists("out.txt")) << c.args[0] << " " << c.args[3];
    }
}

} // namespace
