// The dump and insert commands end to end, on generated images of several
// cartridge layouts: the dump finds or is given the table, and the dump
// with its translation lines filled in rebuilds the same image.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using script_fixtures::ScriptImage;
using testing_support::Workspace;

// The dump with every M line replaced by the string's text, as a
// translator who changes nothing would write it: trailing spaces as "_",
// as the comment lines show them.
std::string FillTranslation(const std::string& dump, const std::vector<std::string>& texts) {
    // Strings are filled from the last to the first, and each search starts at the top of the
    // dump. A text that itself looks like a marker therefore does no harm: when string 7 becomes
    // "M06", the real M06 line still stands above it and is found first, and the markers of later
    // strings are already gone by the time an earlier text is put in.
    std::string out = dump;
    for (std::size_t i = texts.size(); i-- > 0;) {
        char marker[16];
        // The line breaks on both sides belong to the marker, so "M03" matches as a whole line and
        // not inside a comment line or a longer text.
        std::snprintf(marker, sizeof marker, "\r\nM%02X\r\n", unsigned(i));
        std::size_t at = out.find(marker);
        // EXPECT_NE records the failure but does not leave the function. The check below is still
        // needed, because replacing at npos would throw.
        EXPECT_NE(at, std::string::npos) << i;
        if (at == std::string::npos) {
            continue;
        }
        std::string text;
        std::string line;
        // Closes the collected line: the spaces after its last other character become "_", so
        // "Wait " turns into "Wait_" while leading spaces stay. A line of nothing but spaces has
        // no such character and is converted from index 0; an empty line is added as it is.
        auto endLine = [&] {
            std::size_t end = line.find_last_not_of(' ');
            for (std::size_t k = end == std::string::npos ? 0 : end + 1; k < line.size(); ++k) {
                line[k] = '_';
            }
            text += line;
            line.clear();
        };
        // A line feed in a fixture text becomes the CR LF of the script file. Each line is closed
        // before its break is written, so trailing spaces are converted per line and not just at
        // the end of the string.
        for (char c : texts[i]) {
            if (c == '\n') {
                endLine();
                text += "\r\n";
            } else {
                line += c;
            }
        }
        // The last line has no line feed after it and has to be closed here; without this call a
        // text of one line would be lost.
        endLine();
        // The marker took both its line breaks with it, so they are put back around the text.
        // Without them the text would run into the comment above and the blank line below.
        out.replace(at, std::strlen(marker), "\r\n" + text + "\r\n");
    }
    return out;
}

// Has to run before the first command of a test. The table's name is fixed, since the commands
// pass "table.txt" and the dumps repeat it in their load line.
void Prepare(const Workspace& ws, const ScriptImage& image) {
    ws.write(image.name, image.file);
    ws.write("table.txt", script_fixtures::TableFile());
}

// The entries of a dump of the fixture texts at `addresses`, written out
// by hand: marker, comment lines, M line.
std::string ExpectedEntries(const std::vector<std::int32_t>& addresses) {
    // One item per fixture string, in string order. A caller may pass fewer than 24 addresses and
    // gets that many entries, but more would read past the end of this list.
    const std::vector<std::string> comments = {"; Welcome to the village.",
                                               "; The inn is closed today.",
                                               "; Line one\r\n; Line two",
                                               "; Wait_",
                                               ";   Indented words",
                                               "; How many coins?",
                                               "; Ten.",
                                               "; The bridge is out!",
                                               "; Go north, then east.",
                                               "; A sword, a shield.",
                                               "; Thank you!",
                                               "; See you again.",
                                               "; Zz...",
                                               "; The king awaits.",
                                               "; Quest complete",
                                               "; It is locked.",
                                               "; Farewell",
                                               "; You found a key.",
                                               "; key.",
                                               "; key.",
                                               "; Sleep well.",
                                               "; Sleep well.",
                                               "; Good night.",
                                               "; The end."};
    std::string out;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // The leading line break closes nothing: it makes the blank line between the header or the
        // previous entry and this one. The number is the string's index in four hex digits, the
        // address its image offset in six.
        char marker[64];
        std::snprintf(marker, sizeof marker, "\r\n[%04X] ; %06Xh\r\n", unsigned(i),
                      unsigned(addresses[i]));
        out += marker;
        out += comments[i];
        std::snprintf(marker, sizeof marker, "\r\nM%02X\r\n", unsigned(i));
        out += marker;
    }
    return out;
}

TEST(ScriptDump, LoRomDumpFindsTheTable) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    // Just the text's offset is given, so the table's place, entry size and frequency in the
    // header below must all come from the search.
    auto run = ws.run({image.name, "d", "table.txt", "dump.txt", "1A400h"});
    EXPECT_EQ(run.status, 0);
    // Six dots: the table of 2-byte entries is found in the sixth pass.
    EXPECT_EQ(run.output, "Searching for pointer table.........found.\n");
    // The whole file is compared, not a part of it. The pointer value A400h and the offset 01A400h
    // name the same byte, the first of the text.
    EXPECT_EQ(ws.read("dump.txt").value_or(""), "load \"table.txt\"\r\n"
                                                "firstpointer A400h\r\n"
                                                "textaddress 01A400h (307)\r\n"
                                                "pointertable 018000h\r\n"
                                                "pointersize 2\r\n"
                                                "pointerfrequency 1\r\n" +
                                                    ExpectedEntries(image.stringOffsets));
}

// A layout, the dump command that reads its table, and what the dump's
// header must say.
struct RoundTrip {
    // Shown with each failure through SCOPED_TRACE, as the checks are the same for all layouts.
    const char* label;
    // Called once per round trip, so a layout that appears in several rows starts from a new image
    // each time.
    ScriptImage (*make)();
    // The arguments after the image name, which the test puts in front.
    std::vector<std::string> dumpArgs;
    // What the dump command must print, in full: the search line for `d`, nothing when the table
    // is given.
    std::string output;
    // Compared with the start of the dump; the entries after it are checked through the rebuilt
    // image.
    std::string header;
    // These ranges are overwritten before the insert. A range that is too short would leave old
    // pointers in place and hide an insert that fails to write them.
    std::vector<std::pair<std::int32_t, std::int32_t>> tables; // image offset, bytes
};

// The table sizes follow from the 24 strings: 48 bytes for 2-byte entries, 72 for 3-byte entries,
// and 24 in each half of a split table. With frequency 2 an entry stands for two strings, so 12
// entries of 2 bytes make 24.
std::vector<RoundTrip> RoundTrips() {
    // The 307 bytes are the texts at one byte per character plus a terminator, with repeats stored
    // once: strings 0 to 17 take 274, "Sleep well." 12, "Good night." 12 and "The end." 9. Both
    // "key." strings lie in the end of "You found a key.", and string 21 is string 20 again.
    const std::string snesHeader = "load \"table.txt\"\r\n"
                                   "firstpointer A400h\r\n"
                                   "textaddress 01A400h (307)\r\n"
                                   "pointertable 018000h\r\n"
                                   "pointersize 2\r\n"
                                   "pointerfrequency 1\r\n";
    // Where a layout is in force the dump names image offsets, which
    // insert back to the same bytes on every layout.
    const std::string mappedHeader = "load \"table.txt\"\r\n"
                                     "firstpointer A400h\r\n"
                                     "textaddress 01A400h (307)\r\n"
                                     "pointertable 018000h\r\n"
                                     "pointersize 2\r\n"
                                     "pointerfrequency 1\r\n";
    // A split table has a line for each half and no pointersize line, unlike the headers above.
    const std::string splitHeader = "load \"table.txt\"\r\n"
                                    "firstpointer A480h\r\n"
                                    "textaddress 01A480h (307)\r\n"
                                    "pointertablelow 018000h\r\n"
                                    "pointertablehigh 018100h\r\n"
                                    "pointerfrequency 1\r\n";
    // The row that starts at a middle entry gives 1800Ch, which is entry 6 (12 bytes / 2), and its
    // string's offset 1A46Ah, 106 bytes into the text; the header must still name the first entry
    // and the first string. The Game Boy room is 329 instead of 307, the size with no text shared:
    // 307 + 5 + 5 for the two "key." and + 12 for the second "Sleep well.".
    return {
        // The text is given as an offset and found at the address the game
        // sees it at; the pointer table stays an offset.
        {"LoROM mapped by its header",
         script_fixtures::HeaderLoRomImage,
         {"d", "table.txt", "dump.txt", "1A400h"},
         "Searching for pointer table.........found.\n",
         mappedHeader,
         {{0x18000, 48}}},
        {"LoROM mapped by its header, table given",
         script_fixtures::HeaderLoRomImage,
         {"z", "table.txt", "dump.txt", "1A400h", "18000h", "2", "1"},
         "",
         mappedHeader,
         {{0x18000, 48}}},
        {"LoROM d",
         script_fixtures::LoRomImage,
         {"d", "table.txt", "dump.txt", "1A400h"},
         "Searching for pointer table.........found.\n",
         snesHeader,
         {{0x18000, 48}}},
        {"LoROM x",
         script_fixtures::LoRomImage,
         {"x", "table.txt", "dump.txt", "18000h", "2", "1"},
         "",
         snesHeader,
         {{0x18000, 48}}},
        {"LoROM z from a middle entry",
         script_fixtures::LoRomImage,
         {"z", "table.txt", "dump.txt", "1A46Ah", "1800Ch", "2", "1"},
         "",
         snesHeader,
         {{0x18000, 48}}},
        {"LoROM d completing a table of low bytes",
         script_fixtures::LoRomSplitImage,
         {"d", "table.txt", "dump.txt", "1A480h"},
         "Searching for pointer table..............found.\n",
         splitHeader,
         {{0x18000, 24}, {0x18100, 24}}},
        {"LoROM x with a split address",
         script_fixtures::LoRomSplitImage,
         {"x", "table.txt", "dump.txt", "18000h/18100h", "1", "1"},
         "",
         splitHeader,
         {{0x18000, 24}, {0x18100, 24}}},
        {"HiROM d with CPU addresses",
         script_fixtures::HiRomImage,
         {"d", "table.txt", "dump.txt", "C1A400h"},
         "Searching for pointer table....found.\n",
         "load \"table.txt\"\r\n"
         "firstpointer C1A400h\r\n"
         "textaddress C1A400h (307)\r\n"
         "pointertable 028000h\r\n"
         "pointersize 3\r\n"
         "pointerfrequency 1\r\n",
         {{0x28000, 72}}},
        {"NES split tables in an odd bank",
         script_fixtures::NesImage,
         {"z", "table.txt", "dump.txt", "16000h", "15800h/15900h", "1", "1"},
         "",
         "load \"table.txt\"\r\n"
         "firstpointer A000h\r\n"
         "textaddress 016000h (307)\r\n"
         "pointertablelow 015800h\r\n"
         "pointertablehigh 015900h\r\n"
         "pointerfrequency 1\r\n",
         {{0x15800, 24}, {0x15900, 24}}},
        {"NES d completing split tables from the pointer values",
         script_fixtures::NesImage,
         {"d", "table.txt", "dump.txt", "16000h"},
         "Searching for pointer table..............found.\n",
         "load \"table.txt\"\r\n"
         "firstpointer A000h\r\n"
         "textaddress 016000h (307)\r\n"
         "pointertablelow 015800h\r\n"
         "pointertablehigh 015900h\r\n"
         "pointerfrequency 1\r\n",
         {{0x15800, 24}, {0x15900, 24}}},
        {"Game Boy frequency 2 above the second bank",
         script_fixtures::GameBoyImage,
         {"z", "table.txt", "dump.txt", "10800h", "11000h", "2", "2"},
         "",
         "load \"table.txt\"\r\n"
         "firstpointer 4800h\r\n"
         "textaddress 010800h (329)\r\n"
         "pointertable 011000h\r\n"
         "pointersize 2\r\n"
         "pointerfrequency 2\r\n",
         {{0x11000, 24}}},
    };
}

TEST(ScriptRoundTrip, DumpTranslateInsertRebuildsTheImage) {
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ScriptImage image = c.make();
        Prepare(ws, image);
        std::vector<std::string> args = {image.name};
        args.insert(args.end(), c.dumpArgs.begin(), c.dumpArgs.end());
        auto dumped = ws.run(args);
        // ASSERT_EQ leaves the whole test, so a dump that fails here also skips the layouts after
        // it. The EXPECT checks further down let the loop go on.
        ASSERT_EQ(dumped.status, 0) << dumped.output;
        EXPECT_EQ(dumped.output, c.output);
        std::string dump = ws.read("dump.txt").value_or("");
        EXPECT_EQ(dump.substr(0, c.header.size()), c.header);
        // Index 17h is 23, the last of the 24 strings; an entry 18h would mean the dump ran past
        // the end of the table.
        EXPECT_NE(dump.find("\r\n[0017] ; "), std::string::npos);
        EXPECT_EQ(dump.find("\r\n[0018] ; "), std::string::npos);

        // Clear the text and the tables, then insert the translation.
        ScriptImage cleared = image;
        // Without the wipe an insert that wrote nothing would pass, because the image would still
        // hold the bytes it is compared with. The offsets are image offsets, the same ones the
        // fixture uses.
        for (std::int32_t i = 0; i < image.textLength; ++i) {
            cleared.at(image.textOffset + i) = 0xFF;
        }
        for (auto [at, length] : c.tables) {
            for (std::int32_t i = 0; i < length; ++i) {
                cleared.at(at + i) = 0xFF;
            }
        }
        // Written under the same name after the dump has been read, so the insert works on the
        // wiped image and can take texts and pointers from nowhere but the script.
        ws.write(image.name, cleared.file);
        ws.write("script.txt", FillTranslation(dump, script_fixtures::Texts()));
        auto inserted = ws.run({image.name, "t", "script.txt"});
        EXPECT_EQ(inserted.status, 0) << inserted.output;
        // Used and available bytes must be equal: the insert has to find the same shared texts as
        // the fixture, or the strings would not fit the room.
        std::string room = std::to_string(image.textLength);
        EXPECT_EQ(inserted.output, "script.txt:24 strings - " + room + "/" + room + " (100%)\n");
        EXPECT_TRUE(ws.readBytes(image.name) == image.file);
    }
}

} // namespace

namespace {

// A LoROM image whose table was wiped: a text without a pointer table.
ScriptImage WithoutTable() {
    ScriptImage image = script_fixtures::LoRomImage();
    // 24 entries of 2 bytes, the whole table at 18000h. The text itself stays.
    for (std::int32_t i = 0; i < 48; ++i) {
        image.at(0x18000 + i) = 0;
    }
    return image;
}

TEST(ScriptDump, CountDumpWithoutTableInsertsAsItStands) {
    Workspace ws;
    ScriptImage image = WithoutTable();
    Prepare(ws, image);
    // The trailing 5 is the count, which lets the dump go on after the failed search; the same
    // command without it is refused in FailuresWriteNothing.
    auto run = ws.run({image.name, "d", "table.txt", "dump.txt", "1A400h", "5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Searching for pointer table..................not found.\n");
    std::string dump = ws.read("dump.txt").value_or("");
    std::vector<std::int32_t> five(image.stringOffsets.begin(), image.stringOffsets.begin() + 5);
    // With no table there are no pointer lines in the header. The room is the five strings with
    // their terminators: 24 + 25 + 18 + 6 + 17 = 90.
    EXPECT_EQ(dump, "load \"table.txt\"\r\ntextaddress 01A400h (90)\r\n" + ExpectedEntries(five));

    ScriptImage cleared = image;
    for (std::int32_t i = 0; i < 90; ++i) {
        cleared.at(0x1A400 + i) = 0xFF;
    }
    ws.write(image.name, cleared.file);
    std::vector<std::string> texts = script_fixtures::Texts();
    // FillTranslation expects a marker for each text it is given, so the list is cut to the five
    // strings dumped.
    texts.resize(5);
    ws.write("script.txt", FillTranslation(dump, texts));
    auto inserted = ws.run({image.name, "t", "script.txt"});
    EXPECT_EQ(inserted.output, "script.txt:5 strings - 90/90 (100%)\n");
    // With no pointers to write, the strings must land one after another from the text address to
    // match the original bytes.
    EXPECT_TRUE(ws.readBytes(image.name) == image.file);
}

TEST(ScriptDump, CountArgumentReplacesTheCountFound) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    // Has to come before the run whose log is read below.
    ws.enableLog();
    ASSERT_EQ(ws.run({image.name, "d", "table.txt", "dump.txt", "1A400h", "10h"}).status, 0);
    std::string dump = ws.read("dump.txt").value_or("");
    // The count 10h is 16, so the last entry is 000F. Its address is 234 bytes into the text, the
    // length of strings 0 to 14 with their terminators.
    EXPECT_NE(dump.find("[000F] ; 01A4EA"), std::string::npos);
    EXPECT_EQ(dump.find("[0010]"), std::string::npos);
    // The search and the walk report what they found in the run log.
    std::string log = ws.log();
    EXPECT_NE(log.find("Kelvarin_FindPointerTable(1,0x"), std::string::npos);
    // The search reports 98306 (18002h), the second entry. The adjustment that follows moves back
    // one 2-byte entry to 98304 (18000h) and counts 24, although the dump was limited to 16.
    EXPECT_NE(log.find("  size=2\r\n  freq=1\r\n  low=98306\r\n  first=65536\r\n"
                       "Kelvarin_AdjustPointerTable(1,0x"),
              std::string::npos);
    EXPECT_NE(log.find("  low=98304\r\n  count=24\r\n"), std::string::npos);
    EXPECT_NE(log.find("Kelvarin_GetPointer(0,1,0x18000,0x0,0x0,2,1,0x0)\r\n  address=0xA400\r\n"),
              std::string::npos);

    // A count of 0 with a table found: a dump without entries.
    ASSERT_EQ(ws.run({image.name, "d", "table.txt", "none.txt", "1A400h", "0"}).status, 0);
    // The text address stands without a size in parentheses, as no string was dumped to measure.
    EXPECT_EQ(ws.read("none.txt").value_or(""), "load \"table.txt\"\r\n"
                                                "firstpointer A400h\r\n"
                                                "textaddress 01A400h\r\n"
                                                "pointertable 018000h\r\n"
                                                "pointersize 2\r\n"
                                                "pointerfrequency 1\r\n");
}

// All the cases share one workspace, and dump.txt must be absent after each of them. The dump that
// succeeds therefore comes last.
TEST(ScriptDump, FailuresWriteNothing) {
    Workspace ws;
    ScriptImage image = WithoutTable();
    Prepare(ws, image);
    // Two cases sit at the limit of 1048576 strings. 100001h is 1048577, one above it. For the
    // walk, 20992 entries of 2 bytes are A400h bytes, the distance from 10000h to the text at
    // 1A400h, so it reaches back below the 18000h given; times 64 that makes 1343488 strings.
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"d", "table.txt", "dump.txt", "1A400h"},
         "Searching for pointer table..................not found.\n"
         "Cannot dump script without pointer table unless count specified.\n"},
        {{"x", "table.txt", "dump.txt", "18000h", "5", "1"}, "Entry size 5 not supported.\n"},
        {{"z", "table.txt", "dump.txt", "1A400h", "18000h", "0", "1"},
         "Entry size 0 not supported.\n"},
        {{"x", "table.txt", "dump.txt", "18000h", "2", "0"},
         "Pointer frequency 0 not supported.\n"},
        {{"x", "missing.txt", "dump.txt", "18000h", "2", "1"}, "Error opening missing.txt.\n"},
        {{"x", "table.txt", "dump.txt", "18000h", "2", "257"},
         "Pointer frequency 257 not supported.\n"},
        {{"d", "table.txt", "dump.txt", "1A400h", "100001h"}, "Count 1048577 not supported.\n"},
        // A walk over the bank's zero bytes up to the text: 20992 equal
        // entries of 64 strings each.
        {{"x", "table.txt", "dump.txt", "18000h", "2", "64"},
         "Pointer table of 1343488 strings: give a count of at most 1048576 to dump it.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {image.name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = ws.run(args);
        EXPECT_EQ(run.status, 255) << c.output;
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(ws.exists("dump.txt")) << c.output;
    }
    // The workspace has no directory "no", so the arguments are valid and the failure comes from
    // creating the file.
    auto run = ws.run({image.name, "x", "table.txt", "no/dump.txt", "18000h", "2", "1"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "Error creating no/dump.txt.\n");
    // With a count the same table dumps.
    run = ws.run({image.name, "x", "table.txt", "dump.txt", "18000h", "2", "64", "3"});
    // The count of 3 takes the place of the 1343488 strings of the walk, so the limit is no longer
    // exceeded; entry 0002 is the last one asked for.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(ws.read("dump.txt").value_or("").find("[0002]"), std::string::npos);
}

TEST(ScriptDump, SplitAddressAndOffsetCommandsAgreeWithTheSearch) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    // `d` gets the text and looks for the table, `x` gets the table and derives the text, `z` gets
    // both. All three must arrive at the same file.
    ASSERT_EQ(ws.run({image.name, "d", "table.txt", "d.txt", "1A400h"}).status, 0);
    ASSERT_EQ(ws.run({image.name, "x", "table.txt", "x.txt", "18000h", "2", "1"}).status, 0);
    ASSERT_EQ(ws.run({image.name, "z", "table.txt", "z.txt", "1A400h", "18000h", "2", "1"}).status,
              0);
    std::string d = ws.read("d.txt").value_or("d");
    // The fallback values differ from one another, so files that are missing cannot compare as
    // equal.
    EXPECT_EQ(ws.read("x.txt").value_or("x"), d);
    EXPECT_EQ(ws.read("z.txt").value_or("z"), d);
}

} // namespace

namespace {

// A font number that the one-font table does not define stops every
// script command before it writes anything.
TEST(ScriptCommands, FontsTheTableLacksAreRefused) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    // Input for the `t2` command alone; the other commands read the table directly.
    ws.write("script.txt", "load \"table.txt\"\r\ntextaddress 01A400h\r\npointertable 018000h\r\n"
                           "pointersize 2\r\n[0000]\r\nHi\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"d2", "table.txt", "dump.txt", "1A400h"},
        {"x2", "table.txt", "dump.txt", "18000h", "2", "1"},
        {"z3", "table.txt", "dump.txt", "1A400h", "18000h", "2", "1"},
        {"dJ", "table.txt", "dump.txt", "1A400h", "5"},
        {"t2", "script.txt"},
    };
    for (const auto& command : commands) {
        std::vector<std::string> args = {image.name};
        args.insert(args.end(), command.begin(), command.end());
        auto run = ws.run(args);
        EXPECT_EQ(run.status, 255) << command[0];
        // The second character of the command selects the font. "3" is reported as 3, while both
        // "2" and "J" are reported as 2.
        EXPECT_EQ(run.output,
                  std::string("Invalid font ID: ") + (command[0][1] == '3' ? "3" : "2") + "\n")
            << command[0];
        EXPECT_FALSE(ws.exists("dump.txt")) << command[0];
        // Matters most for `t2`, the one command here that would write to the image.
        EXPECT_TRUE(ws.readBytes(image.name) == image.file) << command[0];
    }
}

} // namespace

namespace {

// The first 22 strings of the fixture end with a repeat of string 20: the
// dump's room holds the text only when the last string reuses its bytes.
TEST(ScriptRoundTrip, ALastStringThatRepeatsAnEarlierOneFitsTheDumpsRoom) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    // The last argument limits the dump to 22 strings, so that it ends with the repeat.
    auto dumped = ws.run({image.name, "x", "table.txt", "dump.txt", "18000h", "2", "1", "22"});
    ASSERT_EQ(dumped.status, 0);
    // String 21 has the offset of string 20, so the room ends 12 bytes after it (11 characters and
    // the terminator): 274 + 12 = 286. A second copy of the text would need 298 and not fit.
    const std::int32_t room = image.stringOffsets[21] + 12 - image.textOffset; // "Sleep well."
    std::string dump = ws.read("dump.txt").value_or("");
    EXPECT_NE(dump.find("textaddress 01A400h (" + std::to_string(room) + ")"), std::string::npos);

    ScriptImage cleared = image;
    for (std::int32_t i = 0; i < room; ++i) {
        cleared.at(image.textOffset + i) = 0xFF;
    }
    ws.write(image.name, cleared.file);
    std::vector<std::string> texts = script_fixtures::Texts();
    texts.resize(22);
    ws.write("script.txt", FillTranslation(dump, texts));
    auto inserted = ws.run({image.name, "t", "script.txt"});
    EXPECT_EQ(inserted.status, 0);
    // Used and room are the same number, which holds only if string 21 took no bytes of its own.
    EXPECT_EQ(inserted.output, "script.txt:22 strings - " + std::to_string(room) + "/" +
                                   std::to_string(room) + " (100%)\n");
    EXPECT_TRUE(ws.readBytes(image.name) == image.file);
}

} // namespace

namespace {

// Strings left with their dump marker are inserted as they stand, with
// one warning on standard error that counts them and names the first.
TEST(ScriptInsert, UntranslatedMarkersAreCountedOnStandardError) {
    Workspace ws;
    ScriptImage image = script_fixtures::LoRomImage();
    Prepare(ws, image);
    ASSERT_EQ(ws.run({image.name, "d", "table.txt", "dump.txt", "1A400h"}).status, 0);
    std::string dump = ws.read("dump.txt").value_or("");

    std::vector<std::string> texts = script_fixtures::Texts();
    // Putting a string's own marker back leaves its line as the dump had it, so strings 3 and 5
    // count as untranslated.
    texts[3] = "M03";
    texts[5] = "M05";
    texts[7] = "M06"; // another string's marker is a translation
    ws.write("partly.txt", FillTranslation(dump, texts));
    auto partly = ws.run({image.name, "t", "partly.txt"});
    EXPECT_EQ(partly.status, 0);
    // The status stays 0: the warning does not stop the insert. String 7 is not counted, although
    // its text has the form of a marker.
    EXPECT_EQ(partly.errors, "partly.txt:2 strings still hold their marker, the first is M03\n");

    // Made from the dump text read at the start, so the insert before it, which changed the image,
    // has no effect on this script.
    ws.write("done.txt", FillTranslation(dump, script_fixtures::Texts()));
    auto done = ws.run({image.name, "t", "done.txt"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.errors, "");

    auto untouched = ws.run({image.name, "t", "dump.txt"});
    EXPECT_EQ(untouched.status, 0);
    // Each marker is inserted as three characters and a terminator, and all 24 differ, so nothing
    // is shared: 24 * 4 = 96 bytes, and 96 of 307 is 31% rounded down.
    EXPECT_EQ(untouched.output, "dump.txt:24 strings - 96/307 (31%)\n");
    EXPECT_EQ(untouched.errors, "dump.txt:24 strings still hold their marker, the first is M00\n");
}

} // namespace
