// The l# command with options: the relative search without a table ("-"
// in place of the table), the tables it writes from a match, wildcards in
// the searches through a table, every kind with a limit, and the errors.
#include "support/workspace.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using testing_support::Bytes;
using testing_support::Workspace;

void Put(Bytes& image, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
}

// A game that stores upper case from 80h and lower case from A0h, the
// space at FEh and the end code FFh.
Bytes Encode8(std::string_view text) {
    Bytes out;
    for (char c : text) {
        out.push_back(c >= 'A' && c <= 'Z'   ? std::uint8_t(0x80 + (c - 'A'))
                      : c >= 'a' && c <= 'z' ? std::uint8_t(0xA0 + (c - 'a'))
                                             : std::uint8_t(0xFE));
    }
    out.push_back(0xFF);
    return out;
}

// The same letters as 16-bit values from 0120h and 0140h, in either byte
// order; the end code 0000h.
Bytes Encode16(std::string_view text, bool little) {
    Bytes out;
    auto put = [&](unsigned v) {
        if (little) {
            out.push_back(std::uint8_t(v));
            out.push_back(std::uint8_t(v >> 8));
        } else {
            out.push_back(std::uint8_t(v >> 8));
            out.push_back(std::uint8_t(v));
        }
    };
    for (char c : text) {
        put(c >= 'A' && c <= 'Z' ? 0x0120u + unsigned(c - 'A') : 0x0140u + unsigned(c - 'a'));
    }
    put(0);
    return out;
}

TEST(LocateWord, FindsAWordWithoutATableInEachWidthWithItsLettersValues) {
    Workspace ws;
    Bytes image(0x10000, 0x00);
    Put(image, 0x1230, Encode8("hello"));
    Put(image, 0x4001, Encode16("hello", true));
    Put(image, 0x9000, Encode16("hello", false));
    // (A letter alone in its order, as the H of "Hello", takes any value:
    // the little-endian text at 4001h would then also be found as a
    // big-endian one at 4000h.)
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "-", "hello"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "*  1 001230h h=A7h e=A4h l=ABh o=AEh\n"
                             "<  2 004001h h=0147h e=0144h l=014Bh o=014Eh\n"
                             ">  3 009000h h=0147h e=0144h l=014Bh o=014Eh\n");
    // One width alone; the run log has an entry per search with its count.
    ws.enableLog();
    result = ws.run({"game.gb", "l", "-", "hello", "--width=16be"});
    EXPECT_NE(ws.log().find("Kelvarin_LocateValues(\"hello\",\"16be\",1)\r\n  matches=1\r\n"),
              std::string::npos)
        << ws.log();
    EXPECT_EQ(ws.log().find("\"16le\""), std::string::npos);
    EXPECT_EQ(result.output, ">  1 009000h h=0147h e=0144h l=014Bh o=014Eh\n");
    // The wide search, when asked for: one byte a letter in every second
    // byte, whatever the bytes between hold.
    Bytes wide(0x100, 0x00);
    Put(wide, 0x41, {0xA7, 0x13, 0xA4, 0x9C, 0xAB, 0x01, 0xAB, 0x55, 0xAE});
    ws.write("wide.gb", wide);
    result = ws.run({"wide.gb", "l", "-", "hello", "--width", "16le,wide"});
    EXPECT_EQ(result.output, "?  1 000041h h=A7h e=A4h l=ABh o=AEh\n");
    // The match chosen need not be printed: the third, big-endian one.
    result = ws.run({"game.gb", "l", "-", "hello", "--limit=0", "--hit=3", "--table=t.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              "3 more matches not shown (limit 0).\nt.txt: table written from match 3.\n");
    EXPECT_NE(ws.read("t.txt").value_or("").find("[0147] \"h\"\r\n"), std::string::npos);
    // A word stored nowhere.
    result = ws.run({"game.gb", "l", "-", "Goodbye"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "No matches found.\n");
}

TEST(LocateWord, WritesTheTableOfTheChosenMatchThatDecodesTheOtherStrings) {
    struct Case {
        const char* name;
        bool wide;
        bool little;
        const char* expectedLine; // one line of the table file
    };
    const Case cases[] = {
        {"8-bit", false, false, "[87]   \"H\""},
        {"16-bit little-endian", true, true, "[2701] \"H\""},
        {"16-bit big-endian", true, false, "[0127] \"H\""},
    };
    const char* const others[] = {"WelcomeHome", "TheKeeperSleeps"};
    for (const Case& c : cases) {
        Workspace ws;
        auto encode = [&](std::string_view text) {
            return c.wide ? Encode16(text, c.little) : Encode8(text);
        };
        Bytes image(0x4000, 0x00);
        std::size_t at = 0x200;
        Put(image, at, encode("Lighthouse"));
        at += encode("Lighthouse").size();
        std::vector<std::size_t> places;
        for (const char* text : others) {
            places.push_back(at);
            Put(image, at, encode(text));
            at += encode(text).size();
        }
        ws.write("game.gb", image);
        const std::string end = c.wide ? "--end=0" : "--end=FFh";
        auto result = ws.run(
            {"game.gb", "l", "-", "Lighthouse", "--hit=1", end, "--table=t.txt", "--table=t.tbl"});
        EXPECT_EQ(result.status, 0) << c.name << result.output;
        EXPECT_NE(result.output.find("t.txt: table written from match 1.\n"), std::string::npos)
            << c.name;
        EXPECT_NE(result.output.find("t.tbl: table written from match 1.\n"), std::string::npos)
            << c.name;
        const std::string own = ws.read("t.txt").value_or("");
        EXPECT_NE(own.find(c.expectedLine), std::string::npos) << c.name << own;
        EXPECT_EQ(own.substr(0, 18), "; Kelvarin table\r\n") << c.name;

        // Both tables, read as l# and d# read them, decode the other strings.
        for (const char* file : {"t.txt", "t.tbl"}) {
            const std::string text = ws.read(file).value_or("");
            CharTable table;
            const TableLoadResult loaded =
                std::string_view(file).ends_with(".tbl")
                    ? table.loadThingyText(file, Bytes(text.begin(), text.end()))
                    : table.loadTableText(file, Bytes(text.begin(), text.end()));
            ASSERT_EQ(loaded.font, 1) << c.name << " " << file;
            for (std::size_t i = 0; i < places.size(); ++i) {
                const std::optional<std::string> decoded =
                    table.decode(1, std::span(image).subspan(places[i]));
                EXPECT_EQ(decoded.value_or("?"), others[i]) << c.name << " " << file;
            }
        }
        // The table written finds the word through the table as l# does.
        result = ws.run({"game.gb", "l", "t.txt", "Lighthouse"});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output.substr(0, 13), "   1 000200h\n") << c.name;
    }
}

TEST(LocateWord, AWordOfWildcardsMatchesEverywhereAndTheLimitKeepsTheOutputShort) {
    Workspace ws;
    ws.write("game.gb", Bytes(0x1000, 0x00));
    auto result = ws.run({"game.gb", "l", "-", "???", "--limit=5"});
    EXPECT_EQ(result.status, 0);
    // 8-bit: every start up to 0FFDh; 16-bit: up to 0FFAh, in each order.
    const long total = (0x1000 - 2) + 2 * (0x1000 - 5);
    char rest[64];
    std::snprintf(rest, sizeof rest, "%ld more matches not shown (limit 5).\n", total - 5);
    EXPECT_EQ(result.output, std::string("*  1 000000h\n*  2 000001h\n*  3 000002h\n"
                                         "*  4 000003h\n*  5 000004h\n") +
                                 rest);
    // Without --limit a thousand lines are shown.
    result = ws.run({"game.gb", "l", "-", "??", "--width=8"});
    EXPECT_NE(result.output.find("\n*1000 0003E7h\n3095 more matches not shown (limit 1000).\n"),
              std::string::npos);
}

// A table with the letters A..Z at 41h.. and the terminal 00.
std::string LetterTable() {
    std::string table = "[00] terminal\r\n";
    for (int i = 0; i < 26; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "[%02X] \"%c\"\r\n", 0x41 + i, 'A' + i);
        table += line;
    }
    return table;
}

TEST(LocateWord, WildcardsInTheSearchesThroughATable) {
    Workspace ws;
    ws.write("font.txt", LetterTable());
    Bytes image(0x10000, 0x00);
    Put(image, 0x0100, {0x43, 0x41, 0x42});                   // CAB
    Put(image, 0x0200, {0x43, 0x58, 0x42});                   // CXB
    Put(image, 0x0300, {0x43, 0x10, 0x5A, 0x20, 0x42});       // C?Z?B, wide
    Put(image, 0x0400, {0x63, 0x61, 0x62});                   // cab, shifted
    Put(image, 0x0500, {0x43, 0x11, 0x22, 0x33, 0x44, 0x42}); // C, four bytes, B
    ws.write("game.gb", image);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"C?B", "--wild"},
         "   1 000100h\n   2 000200h\n?  3 000300h\n*  4 000100h\n*  5 000200h\n"
         "*  6 000400h\n"},
        // At the start and the end: any code before or after AB.
        {{"?AB", "--wild"}, "   1 000100h\n*  2 000100h\n*  3 000400h\n"},
        // 44 42 at 504h falls by two as C A does.
        {{"CA?", "--wild"}, "   1 000100h\n*  2 000100h\n*  3 000400h\n*  4 000504h\n"},
        // A run of up to eight codes; --run=3 leaves the four bytes out.
        {{"C*B", "--wild"},
         "   1 000100h\n   2 000200h\n   3 000300h\n   4 000500h\n"
         "?  5 000100h\n?  6 000200h\n?  7 000300h\n"
         "*  8 000100h\n*  9 000200h\n* 10 000300h\n* 11 000400h\n* 12 000500h\n"},
        {{"C*B", "--wild", "--run=3"},
         "   1 000100h\n   2 000200h\n   3 000300h\n"
         "?  4 000100h\n?  5 000200h\n?  6 000300h\n"
         "*  7 000100h\n*  8 000200h\n*  9 000300h\n* 10 000400h\n"},
        // Other characters chosen for the wildcards.
        {{"C.B", "--wild=.+"},
         "   1 000100h\n   2 000200h\n?  3 000300h\n*  4 000100h\n*  5 000200h\n"
         "*  6 000400h\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"game.gb", "l", "font.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = ws.run(args);
        EXPECT_EQ(result.status, 0) << c.args[0];
        EXPECT_EQ(result.output, c.output) << c.args[0] << " " << c.args.back();
    }
}

TEST(LocateWord, WithAllEveryKindRunsAfterTenMatches) {
    Workspace ws;
    ws.write("font.txt", LetterTable());
    Bytes image(0x20000, 0x00);
    for (std::size_t i = 0; i < 11; ++i) {
        Put(image, 0x100 * (i + 1), {0x41, 0x42});
    }
    Put(image, 0x5000, {0x41, 0xFF, 0x42});
    Put(image, 0x6000, {0x11, 0x12});
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "font.txt", "AB", "--all"});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    int n = 0;
    char line[32];
    for (std::size_t i = 0; i < 11; ++i) {
        std::snprintf(line, sizeof line, " %3d %06Xh\n", ++n, unsigned(0x100 * (i + 1)));
        expected += line;
    }
    std::snprintf(line, sizeof line, "? %d 005000h\n", ++n);
    expected += line;
    for (std::size_t i = 0; i < 11; ++i) {
        std::snprintf(line, sizeof line, "*%3d %06Xh\n", ++n, unsigned(0x100 * (i + 1)));
        expected += line;
    }
    std::snprintf(line, sizeof line, "*%3d 006000h\n", ++n);
    expected += line;
    EXPECT_EQ(result.output, expected);
    // A value may follow as the next word.
    EXPECT_EQ(ws.run({"game.gb", "l", "font.txt", "AB", "--limit", "100"}).output, expected);
    // Words after the text that are no options are passed over, as they
    // always were, and "--" ends the options: the search is the one
    // without options, which stops after the eleven exact matches.
    const std::string exactOnly = expected.substr(0, expected.find("? 12"));
    EXPECT_EQ(ws.run({"game.gb", "l", "font.txt", "AB", "extra"}).output, exactOnly);
    EXPECT_EQ(ws.run({"game.gb", "l", "font.txt", "AB", "--", "--all"}).output, exactOnly);
    // The limit counts across the kinds.
    result = ws.run({"game.gb", "l", "font.txt", "AB", "--limit=11"});
    EXPECT_TRUE(result.output.ends_with("  11 000B00h\n13 more matches not shown (limit 11).\n"))
        << result.output;
}

TEST(LocateWord, KanaWordsInGojuonOrder) {
    Workspace ws;
    Bytes image(0x100, 0xEE);
    // さくら with the kana from 10h; サクラ with the voiced kana between
    // from 40h (ァ ア ィ イ ... in that order: サ is at 20, ク at 14, ラ at 72).
    Put(image, 0x20, {0x10 + 10, 0x10 + 7, 0x10 + 38});
    Put(image, 0x80, {0x40 + 20, 0x40 + 14, 0x40 + 72});
    ws.write("game.gb", image);
    auto result = ws.run({"game.gb", "l", "-", "さくら", "--width=8"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "*  1 000020h さ=1Ah く=17h ら=36h\n");
    result = ws.run({"game.gb", "l", "-", "サクラ", "--width=8", "--sets=katakana+small+voiced"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "*  1 000080h サ=54h ク=4Eh ラ=88h\n");
}

TEST(LocateWord, BadOptionsAndChoicesFailWithTheirMessage) {
    Workspace ws;
    ws.write("font.txt", LetterTable());
    Bytes image(0x400, 0x00);
    Put(image, 0x100, Encode8("Hello"));
    ws.write("game.gb", image);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"-", "Hello", "--fast"},
         "Unknown option: --fast; l takes --all, --limit, --wild, --run and, with - in place of "
         "the table, --width, --sets, --order, --hit, --table and --end.\n"},
        {{"-", "Hello", "--limit", "ten"},
         "Option --limit ten: give the most matches to print, 0 or more.\n"},
        {{"-", "Hello", "--run=0"}, "Option --run 0: give the longest run, 1 to 255.\n"},
        {{"-", "Hello", "--run"}, "Option --run: the option needs a value.\n"},
        {{"-", "Hello", "--all=yes"}, "Option --all yes: the option takes no value.\n"},
        {{"-", "Hello", "limit=5"},
         "Unknown option: --limit=5; l takes --all, --limit, --wild, --run and, with - in place "
         "of the table, --width, --sets, --order, --hit, --table and --end.\n"},
        {{"-", "Hello", "--width=32"},
         "Option --width 32: give 8, wide, 16le, 16be or 16, separated by commas.\n"},
        {{"-", "Hello", "--sets=upper,greek"},
         "Option --sets upper,greek: give upper, lower, digits, hiragana or katakana (with "
         "+small, +voiced), separated by commas.\n"},
        {{"-", "Hello", "--order=z-a"},
         "Option --order z-a: give the characters in their order, a-b for those from a to b.\n"},
        {{"-", "Hello", "--hit=1"}, "Option --hit: give --table too.\n"},
        {{"-", "Hello", "--table=t.txt"}, "Option --table: give --hit too.\n"},
        {{"font.txt", "HELLO", "--width=8"},
         "Option --width: it is for the search without a table (- in place of the table).\n"},
        {{"-", "Hello!"},
         "'!' is in no character order of the search; write a wildcard in its place.\n"},
        {{"-", "H*e*l*o", "--run=255"},
         "The runs of H*e*l*o can be placed in too many ways; use fewer or shorter runs.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"game.gb", "l"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = ws.run(args);
        EXPECT_EQ(result.status, 255) << c.output;
        EXPECT_EQ(result.output, c.output);
    }
    // A match that does not exist, and an end code that a letter has:
    // the listing, the error, and no table.
    auto result = ws.run({"game.gb", "l", "-", "Hello", "--width=8", "--hit=2", "--table=t.txt"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "*  1 000100h H=87h e=A4h l=ABh o=AEh\n"
                             "No match 2 to write a table from: 1 found.\n");
    result = ws.run(
        {"game.gb", "l", "-", "Hello", "--width=8", "--hit=1", "--end=A0h", "--table=t.txt"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output.substr(result.output.find('\n') + 1),
              "End code A0h is the code of 'a' in match 1.\n");
    EXPECT_FALSE(ws.exists("t.txt"));
}

TEST(LocateWord, HugeWordsAndOrdersEndQuickly) {
    Workspace ws;
    Bytes image(0x400, 0x00);
    Put(image, 0x100, {0x10, 0x11});
    ws.write("game.gb", image);
    // A word longer than the image, and one order of every character.
    auto result = ws.run({"game.gb", "l", "-", std::string(20000, '?')});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "No matches found.\n");
    result = ws.run({"game.gb", "l", "-", "ab", "--order", "\x01-\xF4\x8F\xBF\xBF", "--width=8",
                     "--hit=1", "--table=t.tbl"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.substr(0, 27), "*  1 000100h a=10h b=11h\nt.");
    // With a at 10h, code 00 is Q (U+0051) and every code is a letter's
    // but 2Eh, where DEL (U+007F) would stand: a control character is left
    // out, and the end code takes its place.
    const std::string table = ws.read("t.tbl").value_or("");
    EXPECT_EQ(table.substr(0, 6), "00=Q\r\n");
    EXPECT_NE(table.find("2D=~\r\n/2E=\r\n2F="), std::string::npos);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 256);
}

} // namespace
