// The shortest encoding against an exhaustive search over every way to
// write a text as codes, on short random texts and tables.
#include "messages/run_log.h"
#include "support/workspace.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Entry {
    int code; // up to FF: a single-byte code; above: a two-byte code
    std::string text;
};

// The fewest bytes of any split of text[p...] into entry texts, with a
// terminal of one byte at the end.
int Exhaustive(const std::vector<Entry>& entries, const std::string& text, std::size_t p) {
    if (p == text.size()) {
        return 1;
    }
    int best = INT_MAX;
    for (const Entry& e : entries) {
        if (text.compare(p, e.text.size(), e.text) == 0) {
            const int rest = Exhaustive(entries, text, p + e.text.size());
            if (rest != INT_MAX) {
                best = std::min(best, rest + (e.code > 0xFF ? 2 : 1));
            }
        }
    }
    return best;
}

TEST(ShortestEncoding, AsShortAsAnExhaustiveSearchAndNeverLongerThanLongestMatch) {
    std::mt19937 random(20261221);
    const std::string letters = "abc";
    int shorter = 0;
    for (int round = 0; round < 300; ++round) {
        // Every letter has a code, so every text can be written; then
        // dictionary entries of two to four letters, some of two bytes.
        std::vector<Entry> entries = {{0x61, "a"}, {0x62, "b"}, {0x63, "c"}};
        std::string table = "[00] terminal [61] \"a\" [62] \"b\" [63] \"c\"\n";
        const int extra = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < extra; ++i) {
            std::string word;
            const std::size_t length = 2 + random() % 3;
            for (std::size_t k = 0; k < length; ++k) {
                word.push_back(letters[random() % 3]);
            }
            const bool twoBytes = random() % 3 == 0;
            const int code = twoBytes ? 0x9000 + i : 0x80 + i;
            entries.push_back({code, word});
            table +=
                FormatText(twoBytes ? "[%04X] \"%s\"\n" : "[%02X] \"%s\"\n", code, word.c_str());
        }
        testing_support::Workspace ws;
        ws.write("t.txt", table);
        CharTable t;
        ASSERT_EQ(t.load(ws.path("t.txt")).font, 1) << table;
        std::string text;
        const std::size_t length = random() % 11;
        for (std::size_t k = 0; k < length; ++k) {
            text.push_back(letters[random() % 3]);
        }
        const auto longest = t.encode(1, text);
        const auto shortest = t.encodeShortest(1, text);
        ASSERT_TRUE(longest && shortest) << table << text;
        EXPECT_EQ(static_cast<int>(shortest->size()), Exhaustive(entries, text, 0))
            << table << text;
        EXPECT_EQ(t.lastLength(), static_cast<int>(shortest->size()));
        EXPECT_LE(shortest->size(), longest->size()) << table << text;
        EXPECT_EQ(t.decode(1, *shortest), text) << table << text;
        if (shortest->size() < longest->size()) {
            ++shorter;
        } else {
            // Nothing shorter: the longest-match bytes themselves.
            EXPECT_EQ(*shortest, *longest) << table << text;
        }
    }
    EXPECT_GT(shorter, 0); // the random tables do hold cases where it matters
}

TEST(ShortestEncoding, DictionaryEntriesThatLongestMatchMisses) {
    testing_support::Workspace ws;
    // "there" takes "th" first and must write "e", "r", "e" alone; "t"
    // and "here" take two bytes.
    ws.write("t.txt", "[00] terminal [01] newline [20] \" \" [61] \"a\" [65] \"e\" [68] \"h\" "
                      "[72] \"r\" [74] \"t\" [80] \"th\" [81] \"here\" [82] \"er\"\n"
                      "[F0] \"<W @>\" decimal\n");
    CharTable t;
    ASSERT_EQ(t.load(ws.path("t.txt")).font, 1);
    struct Case {
        std::string text;
        std::vector<std::uint8_t> longest;
        std::vector<std::uint8_t> shortest;
    };
    const std::vector<Case> cases = {
        {"there", {0x80, 0x82, 0x65, 0x00}, {0x74, 0x81, 0x00}},
        {"ther", {0x80, 0x82, 0x00}, {0x80, 0x82, 0x00}},
        // Raw bytes, parameters and line breaks stay as they are.
        {"[41]there<W 12>\nthere",
         {0x41, 0x80, 0x82, 0x65, 0xF0, 12, 0x01, 0x80, 0x82, 0x65, 0x00},
         {0x41, 0x74, 0x81, 0xF0, 12, 0x01, 0x74, 0x81, 0x00}},
        {"", {0x00}, {0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.encode(1, c.text), c.longest) << c.text;
        EXPECT_EQ(t.encodeShortest(1, c.text), c.shortest) << c.text;
    }
    EXPECT_FALSE(t.encodeShortest(1, "x"));
    EXPECT_EQ(t.failurePosition(), 0u);
}

} // namespace
