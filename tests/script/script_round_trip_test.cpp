// The round trip a translator relies on, end to end: a string dumped with
// x and inserted again with t, its comment text used as the translation,
// comes back as exactly its bytes, for any table and any bytes.
#include "support/workspace.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

constexpr std::int32_t kImageSize = 0x10000;
constexpr std::int32_t kText = 0x1000;

// The dump with every M line replaced by the comment text above it (the
// "; " taken off each comment line), as a translator who keeps the text
// writes it.
std::string CommentsAsTranslation(const std::string& dump) {
    std::string out;
    std::string comments;
    std::size_t p = 0;
    while (p < dump.size()) {
        std::size_t end = dump.find("\r\n", p);
        if (end == std::string::npos) {
            end = dump.size();
        }
        const std::string line = dump.substr(p, end - p);
        p = end + 2;
        if (!line.empty() && line[0] == '[') {
            comments.clear();
        } else if (line.rfind("; ", 0) == 0) {
            comments += (comments.empty() ? "" : "\r\n") + line.substr(2);
        } else if (!line.empty() && line[0] == 'M') {
            out += comments + "\r\n";
            continue;
        }
        out += line + "\r\n";
    }
    return out;
}

// The comment lines of string i in a dump, joined by "|".
std::string CommentsOf(const std::string& dump, std::size_t i) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "[%04X] ;", unsigned(i));
    std::size_t p = dump.find(marker);
    if (p == std::string::npos) {
        return "<no string>";
    }
    p = dump.find("\r\n", p) + 2;
    std::string out;
    while (dump.compare(p, 2, "; ") == 0 || dump.compare(p, 3, ";\r\n") == 0) {
        const std::size_t end = dump.find("\r\n", p);
        out += (out.empty() ? "" : "|") + dump.substr(p, end - p);
        p = end + 2;
    }
    return out;
}

struct RoundTrip {
    std::string dump;
    std::string output;
    std::vector<Bytes> back; // the bytes at each string's new pointer
};

// Lays the strings one after another at 1000h of a blank Genesis image,
// with 2-byte pointers (image offsets) from 0, dumps them, inserts the
// comment text and reads each string back through its new pointer.
RoundTrip DumpAndInsert(const std::string& table, const std::vector<Bytes>& strings) {
    Workspace ws;
    Bytes image(kImageSize, 0);
    std::int32_t at = kText;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        image[2 * i] = std::uint8_t(at);
        image[2 * i + 1] = std::uint8_t(at >> 8);
        std::copy(strings[i].begin(), strings[i].end(), image.begin() + at);
        at += std::int32_t(strings[i].size());
    }
    ws.write("game.smd", image);
    ws.write("table.txt", table);
    RoundTrip r;
    auto dumped = ws.run(
        {"game.smd", "x", "table.txt", "dump.txt", "0", "2", "1", std::to_string(strings.size())});
    r.dump = ws.read("dump.txt").value_or("");
    if (dumped.status != 0) {
        r.output = dumped.output;
        return r;
    }
    ws.write("script.txt", CommentsAsTranslation(r.dump));
    auto inserted = ws.run({"game.smd", "t", "script.txt"});
    r.output = inserted.output;
    const Bytes after = ws.readBytes("game.smd").value_or(Bytes{});
    if (inserted.status != 0 || after.size() != image.size()) {
        return r;
    }
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::size_t pointer = after[2 * i] | std::size_t(after[2 * i + 1]) << 8;
        const std::size_t end = std::min(after.size(), pointer + strings[i].size());
        r.back.emplace_back(after.begin() + std::ptrdiff_t(pointer),
                            after.begin() + std::ptrdiff_t(end));
    }
    return r;
}

// Checks the round trip; returns the dump.
std::string ExpectRoundTrip(const std::string& table, const std::vector<Bytes>& strings,
                            const std::string& what) {
    RoundTrip r = DumpAndInsert(table, strings);
    EXPECT_EQ(r.back.size(), strings.size()) << what << "\n" << r.output << "\n" << r.dump;
    for (std::size_t i = 0; i < strings.size() && i < r.back.size(); ++i) {
        EXPECT_EQ(r.back[i], strings[i]) << what << ": string " << i << "\n" << r.dump;
    }
    return r.dump;
}

// Each case: a table, a string that a dump used to lose bytes of, and the
// comment lines the dump shows for it now.
TEST(ScriptRoundTrip, StringsThatLostBytesComeBack) {
    const std::string plain = "[00] terminal [01] newline [20] \" \" [41] \"A\" [42] \"B\"\n"
                              "[64] \"d\" [6C] \"l\" [4D] \"M\" [65] \"e\" [69] \"i\"\n";
    struct Case {
        const char* what;
        std::string table;
        Bytes string;
        std::string shows;
    };
    const std::vector<Case> cases = {
        {"a lead byte with no pair under it",
         plain + "[8140] \"ka\"",
         {0x41, 0x81, 0x41, 0x00},
         "; A[81]A"},
        {"a byte parameter without '@'",
         plain + "[F1] \"<F1>\" byte",
         {0xF1, 0x1E, 0x41, 0x00},
         "; <F1>[1E]A"},
        {"two byte parameters",
         plain + "[F3] \"<F3>\" byte byte",
         {0xF3, 0x00, 0x02, 0x41, 0x00},
         "; <F3>[00][02]A"},
        {"a line-break code with a text",
         plain + "[FE] \"<br>\" newline",
         {0x41, 0xFE, 0x42, 0x00},
         "; A<br>|; B"},
        {"an empty line inside",
         plain,
         {0x4D, 0x69, 0x01, 0x01, 0x64, 0x6C, 0x65, 0x00},
         "; Mi|; [01]dle"},
        {"a line break at the end", plain, {0x41, 0x42, 0x01, 0x00}, "; AB[01]"},
        {"a line break at the start", plain, {0x01, 0x41, 0x00}, "; [01]A"},
        {"';' and '_' in the text",
         plain + "[3B] \";\" [5F] \"_\" [80] \"a;b\"",
         {0x41, 0x3B, 0x42, 0x5F, 0x80, 0x20, 0x20, 0x00},
         "; A[3B]B[5F][80]__"},
        {"a pair that encodes as a longer code",
         plain + "[80] \"AB\"",
         {0x41, 0x42, 0x00},
         "; [41]B"},
        {"a terminal that encoding does not append",
         plain + "[FF] terminal",
         {0x41, 0xFF},
         "; A[FF]"},
        {"an end code with a text",
         "[00] terminal [FF] \"<END>\" terminal [41] \"A\"",
         {0x41, 0xFF},
         "; A<END>"},
        // Its text cannot stand in a script, so it shows by its bytes,
        // the parameter after it (found by fuzzing: encoding appended a
        // second end code).
        {"an end code with a parameter, shown by its bytes",
         plain + "[FF] \";@\" terminal",
         {0x41, 0xFF, 0x81},
         "; A[FF][81]"},
        {"a text that looks like a code",
         plain + "[5B] \"[\" [5D] \"]\"",
         {0x5B, 0x41, 0x42, 0x5D, 0x5B, 0x00},
         "; [5B]AB]["},
    };
    for (const Case& c : cases) {
        // A second, plain string after it; the string under test must
        // not leak into it.
        const std::vector<Bytes> strings = {c.string, {0x41, 0x00}};
        EXPECT_EQ(CommentsOf(ExpectRoundTrip(c.table, strings, c.what), 0), c.shows) << c.what;
    }
}

TEST(ScriptRoundTrip, EmptyLastStringShowsItsTerminal) {
    const std::string table = "[00] terminal [41] \"A\"";
    const std::vector<Bytes> strings = {{0x00}, {0x41, 0x00}, {0x00}};
    const std::string dump = ExpectRoundTrip(table, strings, "empty strings");
    EXPECT_EQ(CommentsOf(dump, 0), "; ");
    EXPECT_EQ(CommentsOf(dump, 2), "; [00]");
}

// A Japanese game's table: 3,000 two-byte codes, a script that uses them.
TEST(ScriptRoundTrip, KanjiSizedTable) {
    std::string table = "[00] terminal [01] newline\n";
    for (int i = 0; i < 3000; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "[%04X] \"k%d.\"\n", 0x8840 + i, i);
        table += line;
    }
    std::vector<Bytes> strings;
    for (int s = 0; s < 20; ++s) {
        Bytes string;
        for (int k = 0; k < 8; ++k) {
            const int code = 0x8840 + (s * 151 + k * 379) % 3000;
            string.push_back(std::uint8_t(code >> 8));
            string.push_back(std::uint8_t(code));
        }
        string.push_back(0x00);
        strings.push_back(string);
    }
    EXPECT_EQ(CommentsOf(ExpectRoundTrip(table, strings, "kanji"), 0),
              "; k0.k379.k758.k1137.k1516.k1895.k2274.k2653.");
}

// Random tables with every kind of entry, random strings of their codes.
class RandomTables {
  public:
    explicit RandomTables(unsigned seed) : rng_(seed) {}

    std::string table() {
        std::string out = "[00] terminal [01] newline\n";
        if (chance(2)) {
            out += "[02] \"<br>\" newline\n";
        }
        if (chance(2)) {
            out += chance(2) ? "[FF] terminal\n" : "[FF] \"<END>\" terminal\n";
        }
        out += "[F0] \"<F0 @>\" [F1] \"<F1>\" byte [F2] \"<F2 @>\" byte [F3] byte byte\n";
        out += "[8140] \"ka\" [8141] \"k\" [8242] \"@x\" [82] \"L\"\n";
        for (int code = 0x03; code < 0xF0; ++code) {
            if (code == 0x81 || code == 0x82 || !chance(3, 2)) {
                continue;
            }
            out += "[" + Hex(code) + "] \"" + text() + "\"";
            if (chance(12)) {
                out += " no_encode";
            }
            out += "\n";
        }
        return out;
    }

    // Codes of the table, a terminal at the end.
    Bytes string() {
        Bytes out;
        const int codes = int(rng_() % 10);
        for (int i = 0; i < codes; ++i) {
            const unsigned pick = unsigned(rng_() % 10);
            if (pick == 0) {
                out.push_back(std::uint8_t(0xF0 + rng_() % 4));
                out.push_back(byte());
                out.push_back(byte());
            } else if (pick == 1) {
                out.push_back(0x81);
                out.push_back(std::uint8_t(0x3F + rng_() % 4));
            } else if (pick == 2) {
                out.push_back(chance(2) ? 0x01 : 0x02);
            } else {
                out.push_back(std::uint8_t(0x03 + rng_() % 0xED));
            }
        }
        out.push_back(chance(3) ? 0xFF : 0x00);
        out.push_back(0x00);
        return out;
    }

  private:
    bool chance(unsigned in, unsigned of = 1) { return rng_() % in < of; }
    std::uint8_t byte() { return std::uint8_t(rng_()); }
    static std::string Hex(int code) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", code);
        return text;
    }
    std::string text() {
        static const std::string alphabet = "AaBb ;_[]@\\0F.-#";
        std::string out;
        const unsigned length = 1 + unsigned(rng_() % 3);
        for (unsigned i = 0; i < length; ++i) {
            out.push_back(alphabet[rng_() % alphabet.size()]);
        }
        return out;
    }

    std::mt19937 rng_;
};

TEST(ScriptRoundTrip, RandomTablesAndBytes) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        RandomTables random(seed);
        const std::string table = random.table();
        // Each string as decoding takes it: up to its first terminal.
        CharTable codec;
        ASSERT_EQ(codec.loadTableText("t.txt", Bytes(table.begin(), table.end())).font, 1);
        std::vector<Bytes> strings;
        for (int i = 0; i < 80; ++i) {
            Bytes bytes = random.string();
            ASSERT_TRUE(codec.decode(1, bytes));
            bytes.resize(std::size_t(codec.lastLength()));
            strings.push_back(bytes);
        }
        ExpectRoundTrip(table, strings, "seed " + std::to_string(seed));
    }
}

} // namespace

namespace {

// Tables that switch and control codes of every parameter form:
// dumped with x and inserted with t, every string comes back.
TEST(ScriptRoundTrip, SwitchingTablesAndParameterFormsComeBack) {
    const std::string table = "[00] terminal [01] newline [20] \" \" [41] \"A\" [42] \"B\"\n"
                              "[F0] \"<W @>\" decimal byte byte binary [F1] \"<C>\" byte byte\n"
                              "[F8] switch KANJI 0 [F9] switch KANA 2\n"
                              "table KANJI [8140] \"k\" [8141] \"j\"\n"
                              "table KANA [41] \"a\" [42] \"b\" [00] \"?\"\n";
    const std::vector<Bytes> strings = {
        {0x41, 0xF8, 0x81, 0x40, 0x81, 0x41, 0x41, 0x00},
        {0xF9, 0x41, 0x42, 0x41, 0x00},
        {0xF9, 0x00, 0x41, 0x00}, // the kana table's 00 is a letter there
        {0xF0, 0x0C, 0x0D, 0x0E, 0xF1, 0x01, 0x02, 0x41, 0x01, 0x42, 0x00},
        {0xF8, 0x81, 0x40, 0x00}, // the end code leaves the kanji table
    };
    const std::string dump = ExpectRoundTrip(table, strings, "switching");
    EXPECT_EQ(CommentsOf(dump, 0), "; A[F8]kjA");
    EXPECT_EQ(CommentsOf(dump, 1), "; [F9]abA");
    EXPECT_EQ(CommentsOf(dump, 3), "; <W 12 0D 00001110><C>[01][02]A|; B");
}

} // namespace
