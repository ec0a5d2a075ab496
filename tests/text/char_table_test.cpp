/*
 * Checks how table text becomes one or two fonts in a CharTable, and which messages come back when
 * it does not. The TableTest cases write a file into a temporary folder, load it and compare
 * texts, flags, two-byte codes and rules. Load results number fonts from 1, with 0 for failure,
 * while slot(), text() and flags() count from 0. Loads into the fixture's table add up within a
 * test, so their order matters; several tests take a fresh CharTable per case to avoid this. The
 * last tests work below loading, on the text pool and the token scanner.
 */
#include "messages/run_log.h"
#include "table_test_support.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using text_testing::TableTest;

// The braced {reading} is what makes this a two-font file: quoted texts go to the first font,
// braced ones to the second. The rule line names font 2, so it must leave the first font's rule
// alone.
const char* const kSample = "; comment\n"
                            "fontrule = 2, romanji\n"
                            "[00] terminal\n"
                            "[01] newline\n"
                            "[20] \" \"\n"
                            "[41] \"A\"\n"
                            "[F0] \"<F0 @>\"\n"
                            "[F1] \"<F1>\" byte\n"
                            "[8140] \"text\" {reading}\n"
                            "[FF] no_encode \"?\"\n";

TEST_F(TableTest, SampleTableFillsTwoFonts) {
    // The result is the number of the first font loaded, so a two-font file put into an empty
    // table still gives 1; loaded() tells that both slots were filled.
    ASSERT_EQ(mustLoad(kSample), 1);
    EXPECT_EQ(table.loaded(), 2);
    EXPECT_EQ(table.slot(0).rule, RULE_NONE);
    EXPECT_EQ(table.slot(1).rule, RULE_ROMANJI);

    struct Entry {
        int entry;
        std::string first;
        std::string second;
        std::uint8_t flags;
    };
    const std::vector<Entry> entries = {
        {0x00, "", "", ENTRY_TERMINAL},
        {0x01, "", "", ENTRY_NEWLINE},
        {0x20, " ", "<none>", 0},
        {0x41, "A", "<none>", 0},
        {0x42, "<none>", "<none>", 0},
        {0x81, "<none>", "<none>", ENTRY_PARAM}, // lead byte of 8140
        {0xF0, "<F0 @>", "<none>", ENTRY_PARAM},
        {0xF1, "<F1>", "<none>", ENTRY_PARAM},
        {0xFF, "?", "<none>", ENTRY_NO_ENCODE},
        {257, "text", "reading", 0},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(text(0, e.entry), e.first) << e.entry;
        EXPECT_EQ(text(1, e.entry), e.second) << e.entry;
        EXPECT_EQ(flags(0, e.entry), e.flags) << e.entry;
        EXPECT_EQ(flags(1, e.entry), e.flags) << e.entry; // the second font shares the codes
    }
    for (int slot = 0; slot < 2; ++slot) {
        // Index 0 means that a code is not defined, so real codes start at 1 and the count
        // includes the unused place: one code gives a count of 2.
        EXPECT_EQ(table.slot(slot).twoByteCount, 2);
        EXPECT_EQ(table.slot(slot).twoByteIndex[0x8140], 1);
        EXPECT_EQ(table.slot(slot).twoByteCodes[1], 0x8140);
    }
}

TEST_F(TableTest, SingleTerminalLineIsAFont) {
    ASSERT_EQ(mustLoad("[00] terminal"), 1);
    EXPECT_EQ(text(0, 0), "");
    // The slot after it gets the empty text too, for a second font.
    EXPECT_EQ(text(1, 0), "");
    EXPECT_EQ(table.loaded(), 1);
    // The first load left loaded() at 1, so this font goes into the second slot and replaces the
    // empty text put there before.
    ASSERT_EQ(mustLoad("[FF] terminal [41] \"a\""), 2);
    EXPECT_EQ(text(1, 0x41), "a");
}

// The first font decides. Code 41 has no quoted text, so its first text becomes empty while the
// braced "a" stays. Code 42 has "B", so nothing is filled in and the second font keeps no text.
// Code 43 has neither, and both fonts get the empty text.
TEST_F(TableTest, TerminalAndNewlineGiveTheEmptyTextOnlyWhereThereIsNone) {
    ASSERT_EQ(mustLoad("[41] {a} terminal [42] \"B\" newline [43] newline [00] terminal"), 1);
    EXPECT_EQ(text(0, 0x41), "");
    EXPECT_EQ(text(1, 0x41), "a");
    EXPECT_EQ(text(0, 0x42), "B");
    EXPECT_EQ(text(1, 0x42), "<none>");
    EXPECT_EQ(text(1, 0x43), "");
}

// A two-byte code takes an index when its bracket is read but keeps it only if a text follows.
// Here 8140 gets none, so 8141 ends up with index 1 and entry 257. The three contents leave 8140
// bare, give it a byte mark, or put a one-byte entry between the two codes.
TEST_F(TableTest, TwoByteCodeWithoutTextIsWithdrawn) {
    for (const char* contents :
         {"[8140] [8141] \"x\" [00] terminal", "[8140] byte [8141] \"x\" [00] terminal",
          "[8140] [41] no_encode [8141] \"x\" [00] terminal"}) {
        CharTable fresh;
        ws.write("w.txt", contents);
        TableLoadResult r = fresh.load(ws.path("w.txt"));
        ASSERT_EQ(r.font, 1) << contents;
        const Font& f = fresh.slot(0);
        EXPECT_EQ(f.twoByteIndex[0x8140], 0) << contents;
        EXPECT_EQ(f.twoByteIndex[0x8141], 1) << contents;
        EXPECT_EQ(f.twoByteCount, 2) << contents;
        EXPECT_EQ(f.entryFlags[257], 0) << contents; // a withdrawn byte mark goes too
        // The lead byte's mark stays, since 8141 begins with 81 as well.
        EXPECT_EQ(f.entryFlags[0x81], ENTRY_PARAM) << contents;
        EXPECT_EQ(fresh.text(0, 257), "x") << contents;
    }
}

// Two digits make a one-byte code, three or four a two-byte code, whatever the value. [0041] and
// [041] are therefore the same code 0041 defined twice: each takes an entry of its own, 257 and
// 258, and the index points to the later one, 2.
TEST_F(TableTest, DigitCountDecidesTwoByteCodes) {
    ASSERT_EQ(mustLoad("[0041] \"a\" [041] \"b\" [41] \"c\" [00] terminal"), 1);
    EXPECT_EQ(table.slot(0).twoByteIndex[0x0041], 2);
    EXPECT_EQ(text(0, 257), "a");
    EXPECT_EQ(text(0, 258), "b");
    EXPECT_EQ(text(0, 0x41), "c");
    // Byte 00 is both the lead byte of 0041 and the end code, and the two marks must add up
    // instead of replacing each other.
    EXPECT_EQ(flags(0, 0x00), ENTRY_PARAM | ENTRY_TERMINAL);
}

TEST_F(TableTest, LastTextWinsAndPoolSharesTexts) {
    ASSERT_EQ(mustLoad("[41] \"A\" [41] \"B\" [42] \"B\" [43] \"xyB\" [44] \"yB\" [00] terminal"),
              1);
    EXPECT_EQ(text(0, 0x41), "B");
    const Font& f = table.slot(0);
    // Entries hold offsets into the shared pool, so equal offsets prove that "B" was stored once
    // for both codes.
    EXPECT_EQ(f.entryTexts[0x41], f.entryTexts[0x42]);
    // "A" and "B" stay; "xyB" is new; "yB" is its tail; "" is a NUL.
    EXPECT_EQ(table.poolSize(), std::string("A\0B\0xyB\0", 8).size());
    // With "A" at 0 and "B" at 2, "xyB" starts at 4 and "yB" is found inside it at 5. A tail can
    // be shared because it ends at the same NUL.
    EXPECT_EQ(f.entryTexts[0x44], f.entryTexts[0x43] + 1);
}

// An '@' in the text counts as one parameter byte and each byte keyword adds another. "<@>" has
// one, "<@>" byte has two, and byte byte has two even without a text.
TEST_F(TableTest, ParameterMarksAndByteKeyword) {
    ASSERT_EQ(mustLoad("[F0] \"<@>\" [F1] \"<@>\" byte [F2] byte byte [F3] \"a@b\" [8140] \"k@\" "
                       "[00] terminal"),
              1);
    EXPECT_EQ(flags(0, 0xF0), ENTRY_PARAM);
    EXPECT_EQ(flags(0, 0xF1), ENTRY_PARAM | ENTRY_PARAM2);
    EXPECT_EQ(flags(0, 0xF2), ENTRY_PARAM | ENTRY_PARAM2);
    EXPECT_EQ(flags(0, 0xF3), ENTRY_PARAM);
    EXPECT_EQ(flags(0, 257), ENTRY_PARAM);
}

TEST_F(TableTest, QuotedAndBracedTextForms) {
    // A quote inside quoted text stands for itself, so the token "a"" gives a followed by one
    // quote. Line breaks within quotes or braces belong to the text unchanged, CR LF included.
    ASSERT_EQ(mustLoad("[41] \"a\"\" [42] \"\" [43] \"two\r\nlines\" {x\ny} [00] TERMINAL"), 1);
    EXPECT_EQ(text(0, 0x41), "a\"");
    EXPECT_EQ(text(0, 0x42), "");
    EXPECT_EQ(text(0, 0x43), "two\r\nlines");
    EXPECT_EQ(text(1, 0x43), "x\ny");
}

TEST_F(TableTest, FontRuleOfTheFirstFont) {
    // Neither the blanks around '=' and the comma nor the case of the keywords matter.
    ASSERT_EQ(mustLoad("FontRule=1,MultiLine [00] terminal"), 1);
    EXPECT_EQ(table.slot(0).rule, RULE_MULTILINE);
}

// Errors that stop loading: the message, where it points, and that the
// slot stays free.
TEST_F(TableTest, ErrorsThatStopLoading) {
    struct Case {
        std::string contents;
        MessageId code;
        int line;
        int column;
        std::string data0;
    };
    // Most cases begin with a valid end code, so that the bad token is what stops the load and not
    // a missing terminal. The last two have no end code at all; that error belongs to the whole
    // file and carries line and column 0.
    const std::vector<Case> cases = {
        {"[00] terminal\n[41] A", KVERR_UNKNOWN, 2, 6, "A"},
        {"[00] terminal [41] bytes", KVERR_UNKNOWN, 1, 20, "bytes"},
        {"[00] terminal\r\n  12x", KVERR_UNKNOWN, 2, 3, "12x"},
        {"[00] terminal 1Fh", KVERR_UNKNOWN, 1, 15, "1Fh"},
        {"[00] terminal romanji", KVERR_UNKNOWN, 1, 15, "romanji"},
        {"[00] terminal =", KVERR_UNKNOWN, 1, 15, "="},
        {"[00] terminal !", KVERR_UNKNOWN, 1, 14, "!"},
        {"[00] terminal [12345] \"x\"", KVERR_UNKNOWN, 1, 15, "[12345]"},
        {"[00] terminal [4G] \"x\"", KVERR_UNKNOWN, 1, 16, "["},
        {"[41] \"A\"", KVERR_NO_TERMINALS, 0, 0, ""},
        {"", KVERR_NO_TERMINALS, 0, 0, ""},
    };
    for (const Case& c : cases) {
        CharTable fresh;
        ws.write("bad.txt", c.contents);
        TableLoadResult r = fresh.load(ws.path("bad.txt"));
        EXPECT_EQ(r.font, 0) << c.contents;
        EXPECT_EQ(fresh.loaded(), 0) << c.contents;
        ASSERT_FALSE(r.messages.empty()) << c.contents;
        // The error that ends a load is the last message, so earlier messages would not disturb
        // this check.
        const TableMessage& m = r.messages.back();
        EXPECT_EQ(m.code, c.code) << c.contents;
        EXPECT_EQ(m.line, c.line) << c.contents;
        EXPECT_EQ(m.column, c.column) << c.contents;
        EXPECT_EQ(m.data0, c.data0) << c.contents;
        // Positioned messages name the file without its folders; the
        // others as it was given.
        EXPECT_EQ(m.file, c.line ? "bad.txt" : ws.path("bad.txt")) << c.contents;
    }
}

// Messages that let loading go on: the font still loads, and the message
// is reported with the offending token.
TEST_F(TableTest, WarningsAndFontRuleErrors) {
    struct Case {
        std::string line;
        MessageId code;
        int column;
        std::string data0;
        std::string data1;
    };
    // For KVERR_EXPECTED, data0 is what the syntax wanted and data1 the token found in its place,
    // whose start gives the column. For KVWRN_OBSOLETE, data0 is the keyword in the spelling of
    // the file.
    const std::vector<Case> cases = {
        {"fontrule 2, romanji", KVERR_EXPECTED, 10, "=", "2"},
        {"fontrule = x", KVERR_EXPECTED, 12, "number", "x"},
        {"fontrule = 3, romanji", KVERR_EXPECTED, 12, "1 or 2", "3"},
        // 2^32 + 1 is no 1: numbers past 32 bits saturate, never wrap.
        {"fontrule = 4294967297, romanji", KVERR_EXPECTED, 12, "1 or 2", "4294967297"},
        {"fontrule = 1 romanji", KVERR_EXPECTED, 14, "comma", "romanji"},
        {"fontrule = 1, bold", KVERR_EXPECTED, 15, "romanji/multiline", "bold"},
        {"base 8000h", KVWRN_OBSOLETE, 1, "base", ""},
        {"  FORMAT 4bpp [99] \"ignored\"", KVWRN_OBSOLETE, 3, "FORMAT", ""},
        {"Image x", KVWRN_OBSOLETE, 1, "Image", ""},
    };
    for (const Case& c : cases) {
        CharTable fresh;
        // The tested line stands between two good ones: the end code before it lets the font load,
        // and the entry for 41 after it shows that reading resumed.
        ws.write("warn.txt", "[00] terminal\n" + c.line + "\n[41] \"A\"\n");
        TableLoadResult r = fresh.load(ws.path("warn.txt"));
        EXPECT_EQ(r.font, 1) << c.line;
        // Exactly one message also proves that the rest of the line is skipped: the 8000h after
        // base would otherwise be an unknown token and stop the load.
        ASSERT_EQ(r.messages.size(), 1u) << c.line;
        const TableMessage& m = r.messages[0];
        EXPECT_EQ(m.code, c.code) << c.line;
        EXPECT_EQ(m.file, "warn.txt") << c.line;
        EXPECT_EQ(m.line, 2) << c.line;
        EXPECT_EQ(m.column, c.column) << c.line;
        EXPECT_EQ(m.data0, c.data0) << c.line;
        EXPECT_EQ(m.data1, c.data1) << c.line;
        // The line after the message is still read; the rest of its own
        // line is not.
        EXPECT_EQ(fresh.text(0, 0x41), "A") << c.line;
        EXPECT_FALSE(fresh.text(0, 0x99)) << c.line;
        // A rule line with an error in it has no effect, even when its other half is valid, as in
        // "fontrule = 3, romanji".
        EXPECT_EQ(fresh.slot(0).rule, RULE_NONE) << c.line;
    }
}

TEST_F(TableTest, MissingFileIsReportedWithTheNameGiven) {
    TableLoadResult r = table.load(ws.path("absent"));
    EXPECT_EQ(r.font, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].code, KVERR_FILE_NOREAD);
    EXPECT_EQ(r.messages[0].file, ws.path("absent"));
    // The default extension is added when the name has none.
    ws.write("present.txt", "[00] terminal");
    // The result 1 also shows that the failed load before it used up no slot.
    EXPECT_EQ(table.load(ws.path("present")).font, 1);
}

TEST_F(TableTest, NoMoreThanTwoSlots) {
    ASSERT_EQ(mustLoad("[00] terminal"), 1);
    // A two-font file with one slot left.
    TableLoadResult r = load("[00] terminal [41] \"a\" {b}");
    EXPECT_EQ(r.font, 0);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back().code, KVERR_FILE_TOOMANY);
    EXPECT_EQ(r.messages.back().data0, "fonts");
    EXPECT_EQ(table.loaded(), 1);

    ASSERT_EQ(mustLoad("[00] terminal"), 2);
    // "/00=" is an end code in a tbl file but no valid line in a txt file. The same single message
    // for both names shows that full slots are reported ahead of anything wrong in the contents.
    for (const char* name : {"third.txt", "third.tbl"}) {
        r = load("/00=\n", name);
        EXPECT_EQ(r.font, 0);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].code, KVERR_FILE_TOOMANY);
        EXPECT_EQ(r.messages[0].file, ws.path(name));
    }
}

// A font holds as many two-byte codes as its table file defines.
TEST_F(TableTest, TwoByteCodesWithoutALimit) {
    std::string contents = "[00] terminal\n";
    for (int i = 0; i < 3000; ++i) {
        contents += FormatText("[%04X] \"x%d\"\n", 0x8140 + i, i);
    }
    ASSERT_EQ(mustLoad(contents), 1);
    // The codes run from 8140 to 8CF7 and take indexes 1 to 3000 in file order, so the last one,
    // with text "x2999", is entry 256 + 3000.
    EXPECT_EQ(text(0, 256 + 3000), "x2999");
    EXPECT_EQ(table.slot(0).twoByteIndex[0x8140 + 2999], 3000);
}

TEST(CharTableIntern, FindsEqualTextsAndTails) {
    CharTable table;
    const std::int32_t hello = table.intern("hello");
    EXPECT_EQ(table.intern("hello"), hello);
    EXPECT_EQ(table.intern("llo"), hello + 2);
    // The empty text is the tail of any stored text: it is found at the NUL that ends "hello",
    // five bytes in.
    EXPECT_EQ(table.intern(""), hello + 5);
    // "hell" is a beginning of "hello", not a tail: no NUL follows it there. It is added after the
    // six bytes of "hello" and its NUL, at 6.
    const std::int32_t hell = table.intern("hell");
    EXPECT_EQ(hell, 6);
    EXPECT_EQ(table.poolText(hell), "hell");
    EXPECT_EQ(table.poolText(hello + 2), "llo");
    // The pool grows past any fixed size.
    std::string big(40000, 'q');
    const std::int32_t at = table.intern(big);
    EXPECT_EQ(table.poolText(at), big);
    // The longer text cannot share the q's, as its tail is different, so it starts right after the
    // NUL that ends big.
    EXPECT_EQ(table.intern(big + "r"), static_cast<std::int32_t>(at + big.size() + 1));
}

// The pool's tail index gives what a scan of the whole pool gives: the
// first place where the text with its NUL appears, over many short texts
// of a small alphabet (so that equal texts and tails are common) and a
// few long ones.
TEST(CharTableIntern, AgreesWithAScanOfThePool) {
    CharTable table;
    // A plain copy of what the pool should hold, kept in step by the simplest possible search, so
    // that offsets can be compared and not just texts.
    std::string pool;
    std::uint32_t seed = 12345;
    // A fixed seed gives the same texts in each run, so a failure can be repeated. The upper 16
    // bits are used because the low bits of such a generator repeat after short cycles.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int k = 0; k < 20000; ++k) {
        std::string text;
        // Every 997th text, from k = 0 on, has 300 to 499 characters; the others have 0 to 5, so
        // empty texts occur too.
        const std::size_t length = k % 997 == 0 ? 300 + next() % 200 : next() % 6;
        for (std::size_t i = 0; i < length; ++i) {
            // The bytes 80 and FF are negative where char is signed, which would show up in an
            // index that used them without a conversion.
            text.push_back(static_cast<char>("abc\x80\xFF"[next() % 5]));
        }
        // The NUL is part of the search: without it, "ab" would be found at the start of "abc",
        // where no text ends.
        std::string wanted = text;
        wanted.push_back('\0');
        std::size_t expected = pool.find(wanted);
        if (expected == std::string::npos) {
            expected = pool.size();
            pool += wanted;
        }
        ASSERT_EQ(table.intern(text), static_cast<std::int32_t>(expected)) << "text " << k;
    }
    EXPECT_EQ(table.poolSize(), pool.size());
    // A text holding a NUL is found the same way.
    const std::string withNul("ab\0c", 4);
    const std::int32_t at = table.intern(withNul);
    // poolText reads up to the first NUL, so it gives back just the part before the one inside the
    // text.
    EXPECT_EQ(table.poolText(at), "ab");
}

// The table scanner: every token of the format, keywords in any case, and
// the whole-word rule.
TEST(TableFileAutomaton, Tokens) {
    testing_support::Workspace ws;
    ws.write("tokens.txt", "base BYTE ; \"q\" = Format 1Fh word image [41] {b} multiline newline "
                           "no_encode 12 terminal romanji fontrule , 1F bytes 12x ABh AB h 0h "
                           "\"a\"\" [8140] fontrule1 _x Terminal_ 9");
    TextSource source;
    ASSERT_TRUE(source.open(ws.path("tokens.txt"), ""));
    source.setAutomaton(&TableFileAutomaton());
    std::vector<std::pair<std::int32_t, std::string>> tokens;
    for (std::int32_t code = source.nextToken(); code != TOKEN_END; code = source.nextToken()) {
        // The text is taken along with its code before the next token is read. It keeps quotes,
        // brackets and the case of the file.
        tokens.push_back({code, source.tokenText()});
    }
    // A semicolon is a plain token here, and the words after it are still scanned: skipping
    // comments is not the scanner's work. Digits with a closing h are code 17 and those without it
    // 25, so "ABh" is a number but "AB" a word. A keyword with anything attached, as in "bytes" or
    // "Terminal_", is a word, code 18.
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {11, "base"},      {12, "BYTE"},      {13, ";"},        {14, "\"q\""},     {15, "="},
        {16, "Format"},    {17, "1Fh"},       {18, "word"},     {19, "image"},     {20, "[41]"},
        {21, "{b}"},       {22, "multiline"}, {23, "newline"},  {24, "no_encode"}, {25, "12"},
        {26, "terminal"},  {27, "romanji"},   {28, "fontrule"}, {29, ","},         {25, "1F"},
        {18, "bytes"},     {18, "12x"},       {17, "ABh"},      {18, "AB"},        {18, "h"},
        {17, "0h"},        {14, "\"a\"\""},   {20, "[8140]"},   {18, "fontrule1"}, {18, "_x"},
        {18, "Terminal_"}, {25, "9"},
    };
    EXPECT_EQ(tokens, expected);
}

} // namespace
