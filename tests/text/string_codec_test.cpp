#include "table_test_support.h"

#include "messages/run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using text_testing::TableTest;

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string HexOf(const std::optional<Bytes>& bytes) {
    if (!bytes) {
        return "FAIL";
    }
    std::string out;
    for (std::uint8_t b : *bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += FormatText("%02X", b);
    }
    return out;
}

const char* const kPlain = "[00] terminal\n"
                           "[01] newline\n"
                           "[20] \" \"\n"
                           "[41] \"A\" [42] \"B\"\n"
                           "[7F] no_encode \"AB\"\n"
                           "[80] \"AB\"\n"
                           "[F0] \"<F0 @>\"\n"
                           "[F1] \"<F1 @>\" byte\n"
                           "[F2] \"<F2>\" byte\n"
                           "[FE] \"<end>\" terminal\n"
                           "[8140] \"ka\"\n"
                           "[8141] \"k\"\n"
                           "[8142] \"<w@>\"\n";

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

struct EncodeCase {
    std::string text;
    std::string bytes;
};

void ExpectEncodings(CharTable& table, int font, const std::vector<EncodeCase>& cases) {
    for (const EncodeCase& c : cases) {
        std::optional<Bytes> encoded = table.encode(font, c.text);
        EXPECT_EQ(HexOf(encoded), c.bytes) << "text: " << c.text;
        if (encoded) {
            EXPECT_EQ(table.lastLength(), static_cast<int>(encoded->size())) << c.text;
        }
    }
}

TEST_F(TableTest, EncodePlainFont) {
    ASSERT_EQ(mustLoad(kPlain), 1);
    ExpectEncodings(table, 1,
                    {
                        {"AB", "80 00"}, // the longest match; no_encode 7F is never chosen
                        {"ABA", "80 41 00"},
                        {"BA B", "42 41 20 42 00"},
                        {"", "00"},
                        {"[0a]A", "0A 41 00"}, // raw bytes, whatever the font has
                        {"A[00]", "41 00"},    // a raw terminal ends the string
                        {"[zz]", "00"},        // non-digits count as 0
                        {"[41", "FAIL"},
                        {"<F0 1E>", "F0 1E 00"},
                        {"<F0 \t 1e>A", "F0 1E 41 00"},
                        {"<F1 12 34>", "F1 12 34 00"},
                        {"<F1 12  \t34>", "F1 12 34 00"},
                        {"<F1 1234>", "FAIL"}, // two parameters need a blank between
                        {"<F0 1E", "FAIL"},
                        {"<F2>", "F2 00"}, // declared with byte: the code alone
                        {"A<end>", "41 FE"},
                        {"<end>A", "FE 41 00"},
                        {"A\nB", "41 01 42 00"},
                        {"\n\n", "01 01 00"},
                        {"ka", "81 40 00"},
                        {"kA", "81 41 41 00"},
                        {"<w@>", "81 42 00"}, // '@' of a two-byte entry is plain text
                        {"?", "FAIL"},
                    });
    EXPECT_EQ(HexOf(table.encode(3, "A")), "FAIL");
}

TEST_F(TableTest, EncodeNeedsNewlineAndEmptyTerminal) {
    ASSERT_EQ(mustLoad("[41] \"A\" [FE] \"<end>\" terminal"), 1);
    ExpectEncodings(table, 1,
                    // Without a terminal of the empty text, the first terminal code
                    // ends a text.
                    {{"A", "41 FE"}, {"A<end>", "41 FE"}, {"A\n<end>", "FAIL"}, {"[FE]", "FE"}});
    EXPECT_EQ(table.terminalLength(), 1);
    EXPECT_FALSE(table.encode(1, "AxA"));
    EXPECT_EQ(table.failurePosition(), 1u);
}

TEST_F(TableTest, EncodeMultilineBackslash) {
    ASSERT_EQ(mustLoad("fontrule = 1, multiline\n"
                       "[00] terminal [41] \"A\" [5C] \"\\\"\n"
                       "[E0] \"<BACK00>\" [E3] \"<back03>\" [E4] \"<back:0>\" [E5] \"<back05>\"\n"),
              1);
    ExpectEncodings(table, 1,
                    {
                        {"\\", "E0 00"}, // names ignore letter case
                        {"AAA\\", "41 41 41 E3 00"},
                        {"[41][41]A\\", "41 41 41 E3 00"}, // a raw byte counts one
                        {"A\\", "FAIL"},                   // no <back01>
                        {std::string(100, 'A') + "\\", Repeat("41 ", 100) + "E4 00"},
                    });
}

TEST_F(TableTest, BackslashIsPlainTextWithoutMultilineRule) {
    ASSERT_EQ(mustLoad("[00] terminal [5C] \"\\\" [E0] \"<back00>\""), 1);
    ExpectEncodings(table, 1, {{"\\", "5C 00"}});
}

struct DecodeCase {
    std::string bytes;
    std::string text;
    int length;
};

void ExpectDecodings(CharTable& table, int font, const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        Bytes bytes = Hex(c.bytes);
        std::optional<std::string> text = table.decode(font, bytes);
        ASSERT_TRUE(text) << c.bytes;
        EXPECT_EQ(*text, c.text) << "bytes: " << c.bytes;
        EXPECT_EQ(table.lastLength(), c.length) << "bytes: " << c.bytes;
        EXPECT_FALSE(table.limitReached()) << c.bytes;
    }
}

TEST_F(TableTest, DecodePlainFont) {
    ASSERT_EQ(mustLoad(kPlain), 1);
    ExpectDecodings(
        table, 1,
        {
            {"41 42 00", "AB", 3},
            {"80 01 41 00", "AB\nA", 4},
            {"F0 1E 00", "<F0 1E>", 3},
            {"F1 12 34 00", "<F1 12 34>", 4},
            {"F2 99 41 00", "<F2>[99]A", 4}, // a parameter byte without '@' as a code
            {"81 40 20 81 41 00", "ka k", 6},
            {"81 99 00", "[81][99]", 3}, // a lead byte without pair is a code of its own
            {"90 91 00", "[90][91]", 3},
            {"41 FE 41", "A<end>", 2},
            {"81 42 00", "<w@>", 3},
            {"41", "A", 1},             // the bytes end before a terminal
            {"F1 12", "<F1 12 00>", 2}, // parameters past the end read as 00
            {"", "", 0},
        });
}

TEST_F(TableTest, DecodeStopsAfterTheOutputLimit) {
    ASSERT_EQ(mustLoad(kPlain), 1);
    Bytes bytes(1024, 0x90);
    std::optional<std::string> text = table.decode(1, bytes);
    ASSERT_TRUE(text);
    // Four characters a byte: the 497th code passes 1984 characters.
    EXPECT_EQ(table.lastLength(), 497);
    EXPECT_EQ(text->size(), 1988u);
    EXPECT_TRUE(table.limitReached());
    EXPECT_EQ(text->substr(0, 8), "[90][90]");
}

const char* const kRomanised =
    "fontrule = 1, romanji\n"
    "[00] terminal [01] newline\n"
    "[F0] \"<F0 @>\" [F1] \"<F1 @>\" byte\n"
    "[10] \"ki\" [11] \"shi\" [12] \"chi\" [13] \"ji\" [14] \"te\"\n"
    "[16] \"KI\" [17] \"SHI\" [18] \"CHI\" [19] \"DE\" [1A] \"TE\"\n"
    "[1B] \"JI\"\n"
    "[20] \"-ya\" [21] \"-yu\" [22] \"-yo\" [23] \"-tsu\" [24] \"-TSU\"\n"
    "[25] \"-YA\" [26] \"-YO\" [27] \"-I\" [28] \"-x\" [29] \"-A\"\n"
    "[8140] \"to\"\n";

TEST_F(TableTest, DecodeRomanisedFont) {
    ASSERT_EQ(mustLoad(kRomanised), 1);
    ExpectDecodings(table, 1,
                    {
                        {"10 20 00", "kya", 3},
                        {"11 22 00", "sho", 3},
                        {"12 21 00", "chu", 3},
                        {"13 22 00", "jo", 3},
                        {"23 14 00", "tte", 3},
                        {"23 00", "-tsu", 2}, // the terminal's text is empty
                        {"24 1A 00", "TTE", 3},
                        {"24 14 00", "-TSUte", 3},
                        {"16 25 00", "KYA", 3},
                        {"17 26 00", "SHO", 3},
                        {"18 25 00", "CHYA", 3}, // no CH rule in upper case
                        {"1B 26 00", "JO", 3},
                        {"19 27 00", "Di", 3},
                        {"1A 27 00", "TE-I", 3},
                        {"14 20 00", "te-ya", 3},
                        {"20 00", "-ya", 2}, // nothing written before it
                        {"28 10 00", "-xki", 3},
                        {"23 81 40 00", "tto", 4},          // a two-byte code after the mark
                        {"23 81 41 00", "-tsu[81][41]", 4}, // a lead byte without pair
                        {"23 90 00", "-tsu[90]", 3},        // a code without text
                        {"10 01 20 00", "ki\n-ya", 4},      // the line break comes between
                        {"F0 1E 00", "<F0  1E>", 3},        // a space before each parameter
                        {"F1 12 34 00", "<F1  12 34>", 4},
                    });
}

TEST_F(TableTest, RomanisedDecodeAtTheLimitKeepsItsText) {
    ASSERT_EQ(mustLoad(kRomanised), 1);
    Bytes bytes(1024, 0x90);
    std::optional<std::string> text = table.decode(1, bytes);
    ASSERT_TRUE(text);
    EXPECT_TRUE(table.limitReached());
    EXPECT_EQ(text->size(), 1984u);
    EXPECT_EQ(table.lastLength(), 496);
}

TEST_F(TableTest, SecondFontDecodesWithItsOwnRule) {
    ASSERT_EQ(mustLoad("fontrule = 2, romanji\n"
                       "[00] terminal\n"
                       "[10] \"\xE3\x81\x8D\" {ki}\n"
                       "[20] \"\xE3\x82\x83\" {-ya}\n"),
              1);
    ExpectDecodings(table, 1, {{"10 20 00", "\xE3\x81\x8D\xE3\x82\x83", 3}});
    ExpectDecodings(table, 2, {{"10 20 00", "kya", 3}});
    ExpectEncodings(table, 2, {{"ki-ya", "10 20 00"}});
}

// Over a realistic font, the text of any encoded string encodes back to
// the same bytes, and every plain code survives a decode and encode.
TEST_F(TableTest, RoundTrip) {
    std::string font = "[00] terminal\n[01] newline\n[02] \"<wait>\"\n[03] \"<name @>\"\n";
    for (char c = 'a'; c <= 'z'; ++c) {
        font += FormatText("[%02X] \"%c\"\n", c, c);
        font += FormatText("[%02X] \"%c\"\n", c - 0x20, c - 0x20);
    }
    font += "[20] \" \" [21] \"!\" [2C] \",\" [2E] \".\" [3F] \"?\"\n";
    font += "[80] \"th\" [81] \"e \" [82] \"in\" [83] \"er\"\n";
    ASSERT_EQ(mustLoad(font), 1);

    const std::vector<std::string> texts = {
        "The winter is here.\nNo one knows, <name 05>!<wait>",
        "[F7]odd[00]",
        "?!",
        "",
    };
    for (const std::string& text : texts) {
        std::optional<Bytes> bytes = table.encode(1, text);
        ASSERT_TRUE(bytes) << text;
        std::optional<std::string> decoded = table.decode(1, *bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(table.lastLength(), static_cast<int>(bytes->size()));
        std::optional<Bytes> again = table.encode(1, *decoded);
        EXPECT_EQ(HexOf(again), HexOf(bytes)) << text;
    }
    for (int b = 1; b < 256; ++b) {
        if (b == 0x03) {
            continue; // a parameter code takes the terminal as its parameter
        }
        Bytes bytes = {static_cast<std::uint8_t>(b), 0x00};
        std::optional<std::string> decoded = table.decode(1, bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(HexOf(table.encode(1, *decoded)), HexOf(bytes)) << b;
    }
}

} // namespace

namespace {

// What a dump writes for a string comes back to exactly its bytes, for
// tables whose end codes a dump can only show by their bytes: a two-byte
// end code whose text is a line break, and an end code that is also the
// parameter byte of the code before it.
TEST(LosslessDump, EncodesBackToTheSameBytes) {
    struct Case {
        const char* table; // own format; a name ending in .tbl is a Thingy table
        const char* name;
        const char* bytes;
    };
    const Case cases[] = {
        {"[8141]\"\n\"terminal\n", "font.txt", "81 41"},
        {"[00] terminal\n[5F]\"@\"[5B]\"@\"terminal\n", "font.txt", "5F 5B 32 00"},
        {"[00] terminal\n[5F]\"@\"[5B]\"@\"terminal\n", "font.txt", "5F 5B F0 00"},
        {"$F0=2\n/F0=2\n", "font.tbl", "F0 30 5D"},
    };
    for (const Case& c : cases) {
        testing_support::Workspace ws;
        ws.write(c.name, c.table);
        CharTable table;
        ASSERT_EQ(table.load(ws.path(c.name)).font, 1) << c.table;
        const Bytes bytes = Hex(c.bytes);
        const std::optional<std::string> text = table.decodeLossless(1, bytes);
        ASSERT_TRUE(text) << c.table;
        ASSERT_TRUE(table.endedAtTerminal()) << c.table;
        ASSERT_EQ(table.lastLength(), static_cast<int>(bytes.size())) << c.table;
        EXPECT_EQ(HexOf(table.encode(1, *text)), HexOf(bytes)) << c.table << " as " << *text;
    }
}

} // namespace
