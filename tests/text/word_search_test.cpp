// The pattern searches: a word placed in generated images in each layout
// and with each shift is found at every place with its letters' values;
// without wildcards the patterns find what the three string searches find;
// wildcards and runs; the character orders; the table a match implies.
#include "text/char_table.h"
#include "text/string_search.h"
#include "text/word_search.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<CharacterOrder> Orders(std::initializer_list<const char*> names) {
    std::vector<CharacterOrder> orders;
    for (const char* name : names) {
        orders.push_back(*NamedOrder(name));
    }
    return orders;
}

const std::vector<CharacterOrder> kLatin = Orders({"upper", "lower", "digits"});

SearchPattern Word(std::string_view word, const std::vector<CharacterOrder>& orders = kLatin,
                   int maxRun = 8) {
    std::string missing;
    std::optional<SearchPattern> p = WordPattern(word, orders, U'?', U'*', maxRun, missing);
    EXPECT_TRUE(p) << word << " misses " << missing;
    return p.value_or(SearchPattern{});
}

std::vector<PatternHit> Scan(const SearchPattern& pattern, ValueLayout layout, const Bytes& image) {
    MemorySearchSource source(image);
    std::vector<PatternHit> hits;
    EXPECT_TRUE(ScanImage(PatternScanner(pattern, layout), source,
                          [&](const PatternHit& hit) { hits.push_back(hit); }));
    return hits;
}

std::vector<std::int64_t> Offsets(const std::vector<PatternHit>& hits) {
    std::vector<std::int64_t> offsets;
    for (const PatternHit& hit : hits) {
        offsets.push_back(hit.offset);
    }
    return offsets;
}

// Stores `value` at `at` in the layout.
void PutValue(Bytes& image, std::size_t at, ValueLayout layout, std::uint32_t value) {
    switch (layout) {
    case ValueLayout::Byte:
    case ValueLayout::Wide:
        image[at] = std::uint8_t(value);
        break;
    case ValueLayout::Le16:
        image[at] = std::uint8_t(value);
        image[at + 1] = std::uint8_t(value >> 8);
        break;
    case ValueLayout::Be16:
        image[at] = std::uint8_t(value >> 8);
        image[at + 1] = std::uint8_t(value);
        break;
    }
}

// A game's encoding: upper case from `upper`, lower case from `lower`,
// the space at `space`.
struct Encoding {
    std::uint32_t upper;
    std::uint32_t lower;
    std::uint32_t space;
    std::uint32_t end;

    [[nodiscard]] std::uint32_t code(char c) const {
        if (c >= 'A' && c <= 'Z') {
            return upper + std::uint32_t(c - 'A');
        }
        if (c >= 'a' && c <= 'z') {
            return lower + std::uint32_t(c - 'a');
        }
        return space;
    }
};

// Writes `text` and its end code at `at`; returns the bytes it took.
std::size_t PutText(Bytes& image, std::size_t at, ValueLayout layout, const Encoding& encoding,
                    std::string_view text) {
    const std::size_t stride = ValueStride(layout);
    for (std::size_t i = 0; i < text.size(); ++i) {
        PutValue(image, at + i * stride, layout, encoding.code(text[i]));
    }
    PutValue(image, at + text.size() * stride, layout, encoding.end);
    return (text.size() + 1) * stride;
}

struct LayoutCase {
    ValueLayout layout;
    Encoding encoding;
    const char* name;
};

const LayoutCase kLayouts[] = {
    {ValueLayout::Byte, {0x80, 0xA0, 0xFE, 0xFF}, "8-bit"},
    {ValueLayout::Byte, {0x01, 0x41, 0x00, 0xFF}, "8-bit, other shift"},
    {ValueLayout::Le16, {0x0120, 0x0140, 0x0100, 0x0000}, "16-bit little-endian"},
    {ValueLayout::Le16, {0x8000, 0x80A0, 0x8100, 0xFFFF}, "16-bit little-endian, other shift"},
    {ValueLayout::Be16, {0x0120, 0x0140, 0x0100, 0x0000}, "16-bit big-endian"},
    {ValueLayout::Be16, {0x10F0, 0x1110, 0x1000, 0x1200}, "16-bit big-endian, other shift"},
};

TEST(WordSearch, FindsAWordAtRandomPlacesInEachLayoutWithItsLettersValues) {
    for (const LayoutCase& c : kLayouts) {
        std::mt19937 random(7);
        Bytes image(600000);
        for (auto& b : image) {
            b = std::uint8_t(random());
        }
        // Places on both sides of the windows' edges (every 256 KiB), at
        // odd and even offsets, at the very start and at the end.
        std::vector<std::size_t> places = {0, 262144 - 5, 262144 - 4, 524288 - 3};
        for (int i = 0; i < 12; ++i) {
            places.push_back(std::size_t(random() % 500000) + 1000);
        }
        const std::size_t textBytes = 10 * ValueStride(c.layout);
        places.push_back(image.size() - textBytes);
        std::sort(places.begin(), places.end());
        for (std::size_t i = 1; i < places.size(); ++i) {
            places[i] = std::max(places[i], places[i - 1] + textBytes + 2);
        }
        for (std::size_t at : places) {
            PutText(image, at, c.layout, c.encoding, "Translate");
        }
        // The last text's end code lies past the image: cut to the word.
        image.resize(places.back() + textBytes - ValueStride(c.layout) + ValueBytes(c.layout));

        const std::vector<PatternHit> hits = Scan(Word("Translate"), c.layout, image);
        EXPECT_EQ(Offsets(hits), std::vector<std::int64_t>(places.begin(), places.end())) << c.name;
        for (const PatternHit& hit : hits) {
            std::map<std::string, std::int32_t> values;
            for (const LetterValue& v : HitLetterValues("Translate", kLatin, U'?', U'*', hit)) {
                values[v.letter] = v.value;
            }
            EXPECT_EQ(values.size(), 8u) << c.name; // T r a n s l t e
            EXPECT_EQ(values["T"], std::int32_t(c.encoding.code('T'))) << c.name;
            EXPECT_EQ(values["a"], std::int32_t(c.encoding.code('a'))) << c.name;
            EXPECT_EQ(values["s"], std::int32_t(c.encoding.code('s'))) << c.name;
        }
    }
}

TEST(WordSearch, TheTableOfAMatchDecodesTheGamesOtherStrings) {
    const char* const others[] = {"HelloWorld", "TheQuickBrownFox", "JumpsOverLazyDogs"};
    for (const LayoutCase& c : kLayouts) {
        Bytes image(4096, 0);
        std::size_t at = 0x100;
        at += PutText(image, at, c.layout, c.encoding, "Welcome");
        std::vector<std::pair<std::size_t, std::string>> stored;
        for (const char* text : others) {
            stored.emplace_back(at, text);
            at += PutText(image, at, c.layout, c.encoding, text);
        }
        const std::vector<PatternHit> hits = Scan(Word("Welcome"), c.layout, image);
        ASSERT_FALSE(hits.empty()) << c.name;
        EXPECT_EQ(hits.front().offset, 0x100) << c.name;

        // The end code the game uses, given as the user would.
        const std::uint32_t end = ValueCode(c.layout, std::int32_t(c.encoding.end));
        std::string clash;
        const std::optional<std::string> thingy =
            HitThingyTable(c.layout, kLatin, hits.front(), end, clash);
        ASSERT_TRUE(thingy) << c.name << " " << clash;
        CharTable table;
        const TableLoadResult loaded =
            table.loadThingyText("hit.tbl", Bytes(thingy->begin(), thingy->end()));
        ASSERT_EQ(loaded.font, 1) << c.name;
        for (const auto& [place, text] : stored) {
            const std::optional<std::string> decoded =
                table.decode(1, std::span(image).subspan(place));
            ASSERT_TRUE(decoded) << c.name;
            EXPECT_EQ(*decoded, text) << c.name;
        }
    }
}

TEST(WordSearch, WithoutWildcardsPatternsFindWhatTheStringSearchesFind) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        // Few distinct bytes, so that matches are many.
        Bytes image(std::size_t(random() % 3000) + 1);
        for (auto& b : image) {
            b = std::uint8_t(0x40 + random() % 3);
        }
        Bytes pattern(std::size_t(random() % 4) + 1);
        for (auto& b : pattern) {
            b = std::uint8_t(0x40 + random() % 3);
        }
        struct Kind {
            SearchKind kind;
            ValueLayout layout;
            bool relative;
        };
        for (const Kind k : {Kind{SearchKind::Exact, ValueLayout::Byte, false},
                             Kind{SearchKind::Wide, ValueLayout::Wide, false},
                             Kind{SearchKind::Relative, ValueLayout::Byte, true}}) {
            if (pattern.size() < MinimumPatternLength(k.kind)) {
                continue;
            }
            SearchPattern p;
            p.relative = k.relative;
            for (std::uint8_t b : pattern) {
                p.elements.push_back({PatternElement::Kind::Value, 0, b, 0});
            }
            std::vector<std::int64_t> expected;
            const std::int64_t span = PatternSpan(k.kind, pattern.size());
            for (std::int64_t q = 0; q + span <= std::int64_t(image.size()); ++q) {
                if (MatchesAt(k.kind, std::span(image).subspan(std::size_t(q)), pattern)) {
                    expected.push_back(q);
                }
            }
            EXPECT_EQ(Offsets(Scan(p, k.layout, image)), expected)
                << "round " << round << " kind " << int(k.kind);
        }
    }
}

TEST(WordSearch, RelativeValuesDoNotWrapAround) {
    // A rise of one: 00 01 as bytes; 00FFh to 0100h and 0000h to 0001h in
    // 16 bits. FFh to 00h and FFFFh to 0000h are no rise.
    const Bytes image = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x01, 0x00};
    EXPECT_EQ(Offsets(Scan(Word("ab"), ValueLayout::Byte, image)), std::vector<std::int64_t>{6});
    EXPECT_EQ(Offsets(Scan(Word("ab"), ValueLayout::Le16, image)),
              (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(Offsets(Scan(Word("ab"), ValueLayout::Be16, image)), std::vector<std::int64_t>{8});
}

TEST(WordSearch, WildcardsAtTheStartInTheMiddleAndAtTheEndAndRuns) {
    // Lower case at 61h as in ASCII: "hello" at 11h, "help" at 40h. The
    // search is relative: every shape of the word counts, so the texts
    // hold no other place where the letters rise and fall alike.
    Bytes image(0x80, 0x00);
    const std::string hello = "xhello";
    const std::string help = "help";
    std::copy(hello.begin(), hello.end(), image.begin() + 0x10);
    std::copy(help.begin(), help.end(), image.begin() + 0x40);
    const std::string run = "hAAAAAAp"; // h, six bytes, p
    std::copy(run.begin(), run.end(), image.begin() + 0x60);
    struct Case {
        const char* word;
        std::vector<std::int64_t> offsets;
    };
    const Case cases[] = {
        {"?ello", {0x11}},       // any letter before ello
        {"he?lo", {0x11}},       // any byte for the first l
        {"hel?", {0x11, 0x40}},  // hell and help
        {"h*p", {0x40, 0x60}},   // el, then six bytes
        {"*hel*", {0x11, 0x40}}, // runs at the ends change nothing
        {"?", {}},               // filled below: every byte
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> expected = c.offsets;
        if (std::string_view(c.word) == "?") {
            for (std::int64_t q = 0; q < std::int64_t(image.size()); ++q) {
                expected.push_back(q);
            }
        }
        const std::vector<PatternHit> hits = Scan(Word(c.word), ValueLayout::Byte, image);
        EXPECT_EQ(Offsets(hits), expected) << c.word;
    }
    // A run no longer than the longest allowed: the six bytes need a run of six.
    EXPECT_EQ(Offsets(Scan(Word("h*p", kLatin, 5), ValueLayout::Byte, image)),
              std::vector<std::int64_t>{0x40});
    // The values come from the letters the match found.
    const std::vector<PatternHit> hits = Scan(Word("he?lo"), ValueLayout::Byte, image);
    ASSERT_EQ(hits.size(), 1u);
    const std::vector<LetterValue> values = HitLetterValues("he?lo", kLatin, U'?', U'*', hits[0]);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].letter, "h");
    EXPECT_EQ(values[0].value, 'h');
    EXPECT_EQ(values[3].letter, "o");
    EXPECT_EQ(values[3].value, 'o');
    // A wildcard stays one in an order that holds its character too, and
    // has no value of its own.
    const std::vector<CharacterOrder> ascii = {*CustomOrder("!-~")};
    const std::vector<PatternHit> asciiHits = Scan(Word("he?lo", ascii), ValueLayout::Byte, image);
    ASSERT_EQ(Offsets(asciiHits), std::vector<std::int64_t>{0x11});
    EXPECT_EQ(HitLetterValues("he?lo", ascii, U'?', U'*', asciiHits[0]).size(), 4u);
}

TEST(WordSearch, GroupsShiftApartAndALoneLetterTakesAnyValue) {
    // "Ab": A alone in the upper case order matches any value; b is in
    // the lower case order, so every pair of bytes matches.
    const Bytes image = {0x10, 0x20, 0x30};
    const std::vector<PatternHit> hits = Scan(Word("Ab"), ValueLayout::Byte, image);
    EXPECT_EQ(Offsets(hits), (std::vector<std::int64_t>{0, 1}));
    // One order for both cases ties them: b must follow 27 places after A.
    std::vector<CharacterOrder> tied = {*CustomOrder("A-Za-z")};
    const Bytes tiedImage = {0x10, 0x2B, 0x10, 0x2C};
    EXPECT_EQ(Offsets(Scan(Word("Ab", tied), ValueLayout::Byte, tiedImage)),
              std::vector<std::int64_t>{0});
}

TEST(WordSearch, CharacterOrders) {
    EXPECT_EQ(NamedOrder("upper")->letters.size(), 26u);
    EXPECT_EQ(NamedOrder("digits")->letters.front(), U'0');
    const auto hiragana = NamedOrder("hiragana")->letters;
    ASSERT_EQ(hiragana.size(), 46u);
    EXPECT_EQ(hiragana[0], U'あ');
    EXPECT_EQ(hiragana[5], U'か');
    EXPECT_EQ(hiragana[35], U'や');
    EXPECT_EQ(hiragana[45], U'ん');
    const auto katakana = NamedOrder("Katakana")->letters;
    EXPECT_EQ(katakana[5], U'カ');
    const auto voiced = NamedOrder("hiragana+voiced")->letters;
    ASSERT_EQ(voiced.size(), 46u + 26u);
    EXPECT_EQ(voiced[5], U'か');
    EXPECT_EQ(voiced[6], U'が');
    EXPECT_EQ(voiced.back(), U'ゔ');
    const auto small = NamedOrder("katakana+small")->letters;
    ASSERT_EQ(small.size(), 46u + 10u);
    EXPECT_EQ(small[0], U'ァ');
    EXPECT_EQ(small[1], U'ア');
    const auto all = NamedOrder("hiragana+small+voiced")->letters;
    EXPECT_EQ(all.size(), 46u + 10u + 26u);
    EXPECT_EQ(NamedOrder("hiragana+voiced+small")->letters, all);
    for (const char* bad : {"kana", "hiragana+", "hiragana+big", "hiragana+small+small"}) {
        EXPECT_FALSE(NamedOrder(bad)) << bad;
    }
    EXPECT_EQ(CustomOrder("a-c-")->letters, (std::vector<char32_t>{U'a', U'b', U'c', U'-'}));
    EXPECT_FALSE(CustomOrder("z-a"));
}

TEST(WordSearch, AKanaWordFindsTheGameThatStoresItInGojuonOrder) {
    // さくら in a game whose kana start at 10h in gojūon order.
    const auto orders = Orders({"hiragana"});
    Bytes image(0x40, 0xEE);
    image[0x20] = 0x10 + 10; // sa
    image[0x21] = 0x10 + 7;  // ku
    image[0x22] = 0x10 + 38; // ra
    std::string missing;
    const std::optional<SearchPattern> p =
        WordPattern("さくら", orders, std::nullopt, std::nullopt, 0, missing);
    ASSERT_TRUE(p);
    const std::vector<PatternHit> hits = Scan(*p, ValueLayout::Byte, image);
    ASSERT_EQ(Offsets(hits), std::vector<std::int64_t>{0x20});
    EXPECT_EQ(HitLetterValues("さくら", orders, U'?', U'*', hits[0])[0].value, 0x1A);
    // A voiced kana is in no order of plain kana.
    EXPECT_FALSE(WordPattern("さが", orders, std::nullopt, std::nullopt, 0, missing));
    EXPECT_EQ(missing, "が");
}

TEST(WordSearch, TheTableLeavesOutValuesOutOfRangeAndRefusesAnEndCodeThatIsALetter) {
    // A at FCh: only A to D fit in a byte.
    PatternHit hit;
    hit.shifts = {0xFC, std::nullopt, std::nullopt};
    std::string clash;
    EXPECT_EQ(*HitThingyTable(ValueLayout::Byte, kLatin, hit, 0x00, clash),
              "/00=\r\nFC=A\r\nFD=B\r\nFE=C\r\nFF=D\r\n");
    EXPECT_EQ(FreeEndCode(ValueLayout::Byte, kLatin, hit), 0u);
    // Every code a letter's: no end code is free.
    std::vector<CharacterOrder> all = {
        *CustomOrder(EncodeUtf8(U'\u0100') + "-" + EncodeUtf8(U'\u01FF'))};
    PatternHit full;
    full.shifts = {0};
    EXPECT_FALSE(FreeEndCode(ValueLayout::Byte, all, full));
    full.shifts = {1};
    EXPECT_EQ(FreeEndCode(ValueLayout::Byte, all, full), 0u);
    EXPECT_FALSE(HitThingyTable(ValueLayout::Byte, kLatin, hit, 0xFE, clash));
    EXPECT_EQ(clash, "C");
    // Little-endian codes are written in the image's byte order.
    hit.shifts = {0x0100, std::nullopt, std::nullopt};
    const std::string table = *HitThingyTable(ValueLayout::Le16, kLatin, hit, 0xFFFF, clash);
    EXPECT_EQ(table.substr(0, 16), "0001=A\r\n0101=B\r\n");
    EXPECT_EQ(table.substr(table.size() - 8), "/FFFF=\r\n");
}

} // namespace
