// The DTE analysis over plain data: reading the strings of a script,
// listing pairs, weighting, ranking and choosing pairs run by run.
#include "text/dte_analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using namespace text;

// A font as a plain map: each code's text; code 00 is the terminal with the
// empty text. Encoding takes the longest text at each position.
class MapCodec : public DteCodec {
  public:
    explicit MapCodec(std::map<std::uint8_t, std::string> texts) : texts_(std::move(texts)) {
        texts_[0x00] = "";
    }
    std::optional<std::vector<std::uint8_t>> encode(const std::string& text) override {
        std::vector<std::uint8_t> out;
        std::size_t p = 0;
        while (p < text.size()) {
            std::size_t bestLength = 0;
            std::uint8_t bestCode = 0;
            for (const auto& [code, entry] : texts_) {
                if (entry.size() > bestLength && text.compare(p, entry.size(), entry) == 0) {
                    bestLength = entry.size();
                    bestCode = code;
                }
            }
            if (bestLength == 0) {
                return std::nullopt;
            }
            out.push_back(bestCode);
            p += bestLength;
        }
        out.push_back(0x00);
        return out;
    }
    std::optional<std::string> decode(std::span<const std::uint8_t> bytes) override {
        std::string text;
        for (std::uint8_t b : bytes) {
            if (b == 0x00) {
                return text;
            }
            auto entry = texts_.find(b);
            text += entry == texts_.end() ? "[??]" : entry->second;
        }
        return text;
    }

  private:
    std::map<std::uint8_t, std::string> texts_;
};

// Codes 41.. for A.., 20 for space, F0 a control code, E0 "th", E1 empty.
MapCodec LetterCodec() {
    std::map<std::uint8_t, std::string> texts;
    for (char c = 'A'; c <= 'Z'; ++c) {
        texts[std::uint8_t(c)] = std::string(1, c);
    }
    texts[0x20] = " ";
    texts[0xF0] = "<wait>";
    texts[0xE0] = "TH";
    texts[0xE1] = "";
    return MapCodec(texts);
}

std::vector<DtePair> PairsOf(const std::string& text) {
    MapCodec codec = LetterCodec();
    DtePairList list(codec);
    list.addBlock(text);
    return list.values();
}

DtePair P(char a, char b) {
    return MakeDtePair(std::uint8_t(a), std::uint8_t(b));
}

TEST(ScriptBlocks, ReadsTheStringsAfterEachHeader) {
    const std::string file = "; dump of game.smc\r\n"
                             "#load jp.txt\r\n"
                             "[0000]\r\n"
                             "\r\n"
                             "; original: something\r\n"
                             "HELLO_THERE   ; a note\r\n"
                             "SECOND LINE  \r\n"
                             "\r\n"
                             "[0001]\r\n"
                             "X;\r\n"
                             "[0002]\r\n"
                             "LAST\t\r\n";
    EXPECT_EQ(ReadScriptBlocks(file),
              (std::vector<std::string>{"HELLO THERE\nSECOND LINE", "X", "LAST"}));
}

TEST(ScriptBlocks, EdgesOfTheFile) {
    EXPECT_TRUE(ReadScriptBlocks("no strings here\n").empty());
    EXPECT_TRUE(ReadScriptBlocks("").empty());
    // A header without line break ends the file; lines that start with '['
    // but are no header belong to the text.
    EXPECT_TRUE(ReadScriptBlocks("[0000]").empty());
    EXPECT_EQ(ReadScriptBlocks("[0000]\n[AB]CD\n"), (std::vector<std::string>{"[AB]CD"}));
    // Text after a NUL byte is not read.
    EXPECT_EQ(ReadScriptBlocks(std::string("[0000]\nAB\0\n[0001]\nCD\n", 20)),
              (std::vector<std::string>{"AB"}));
}

TEST(PairList, SingleCharactersFormOneRun) {
    EXPECT_EQ(PairsOf("ABCD"), (std::vector<DtePair>{P('A', 'B'), P('B', 'C'), P('C', 'D'), 0}));
    EXPECT_EQ(PairsOf("A B"), (std::vector<DtePair>{P('A', ' '), P(' ', 'B'), 0}));
}

TEST(PairList, ControlAndEmptyCodesEndARun) {
    EXPECT_EQ(PairsOf("AB<wait>CD"), (std::vector<DtePair>{P('A', 'B'), 0, P('C', 'D'), 0}));
    EXPECT_EQ(PairsOf("<wait>AB<wait>"), (std::vector<DtePair>{P('A', 'B'), 0, 0}));
    // E1 decodes to nothing: it is no character.
    MapCodec codec = LetterCodec();
    DtePairList list(codec);
    EXPECT_EQ(list.kindOf(0xE1).kind, DteCodeKind::Kind::Control);
    EXPECT_EQ(list.kindOf(0xF0).kind, DteCodeKind::Kind::Control);
    EXPECT_EQ(list.kindOf(0x41).kind, DteCodeKind::Kind::Single);
}

TEST(PairList, ExistingDteCodeAddsItsPairAndJoinsBothSides) {
    // A TH E: the code E0 already encodes TH.
    EXPECT_EQ(PairsOf("ATHE"), (std::vector<DtePair>{P('A', 'T'), P('T', 'H'), P('H', 'E'), 0}));
    MapCodec codec = LetterCodec();
    DtePairList list(codec);
    DteCodeKind kind = list.kindOf(0xE0);
    EXPECT_EQ(kind.kind, DteCodeKind::Kind::Dte);
    EXPECT_EQ(kind.pair, P('T', 'H'));
}

TEST(PairList, ShortOrUnencodableStringsAddNothing) {
    EXPECT_TRUE(PairsOf("A").empty());
    EXPECT_TRUE(PairsOf("").empty());
    EXPECT_TRUE(PairsOf("ab").empty()); // no lower-case letters in the font
}

TEST(WeightedCounts, FirstAndLastPairOfARunWeighThree) {
    std::vector<DtePair> list = {P('A', 'B'), P('B', 'C'), P('C', 'D'), 0};
    auto counts = WeightedPairCounts(list);
    EXPECT_EQ(counts[P('A', 'B')], 3);
    EXPECT_EQ(counts[P('B', 'C')], 2);
    EXPECT_EQ(counts[P('C', 'D')], 3);

    // After a run of a single pair the separator starts the next stretch,
    // so the next run's first pair weighs as an inner one.
    list = {P('X', 'Y'), 0, P('A', 'B'), P('B', 'C'), 0};
    counts = WeightedPairCounts(list);
    EXPECT_EQ(counts[P('X', 'Y')], 3);
    EXPECT_EQ(counts[P('A', 'B')], 2);
    EXPECT_EQ(counts[P('B', 'C')], 3);
    EXPECT_EQ(CountedPairs(counts).size(), 3u);
}

TEST(Ranks, EqualCountsShareARank) {
    std::vector<std::int32_t> counts(65536, 0);
    counts[0x4241] = 9;
    counts[0x4342] = 2;
    counts[0x4443] = 9;
    counts[0x4544] = 5;
    counts[0] = 100; // the separator is never ranked
    auto ranks = RankPairs(counts);
    EXPECT_EQ(ranks[0x4342], 1);
    EXPECT_EQ(ranks[0x4544], 2);
    EXPECT_EQ(ranks[0x4241], 3);
    EXPECT_EQ(ranks[0x4443], 3);
    EXPECT_EQ(ranks[0], 0);
    EXPECT_EQ(ranks[0x4645], 0);
}

// The choice as a memoised recursion from the front of the run.
struct Reference {
    std::span<const DtePair> run;
    std::span<const std::int32_t> rankOf;
    std::map<std::size_t, std::int64_t> memo;
    std::map<std::size_t, int> choice; // 0 skip, 1 take s, 2 take s + 1

    std::int64_t best(std::size_t s) {
        std::size_t k = run.size();
        if (auto it = memo.find(s); it != memo.end()) {
            return it->second;
        }
        std::int64_t result;
        if (s == k - 1) {
            choice[s] = 1;
            result = rankOf[run[s]];
        } else if (s == k - 2) {
            choice[s] = rankOf[run[s]] > rankOf[run[s + 1]] ? 1 : 2;
            result = choice[s] == 1 ? rankOf[run[s]] : rankOf[run[s + 1]];
        } else {
            std::int64_t a = rankOf[run[s]] + best(s + 2);
            std::int64_t b = best(s + 1);
            choice[s] = a > b ? 1 : 0;
            result = a > b ? a : b;
        }
        return memo[s] = result;
    }
    std::vector<DtePair> chosen() {
        std::vector<DtePair> out;
        std::size_t s = 0;
        while (s < run.size()) {
            int c = choice.at(s);
            if (c == 2) {
                out.push_back(run[s + 1]);
                break;
            }
            if (c == 1) {
                out.push_back(run[s]);
                s += 2;
            } else {
                s += 1;
            }
        }
        return out;
    }
};

TEST(RunSelection, TwoPairsOfEqualRankTakeTheSecond) {
    std::vector<std::int32_t> ranks(65536, 0);
    ranks[0x4241] = 4;
    ranks[0x4342] = 4;
    std::vector<DtePair> run = {0x4241, 0x4342};
    std::vector<DtePair> selected;
    EXPECT_EQ(SelectRunPairs(run, ranks, selected), 4);
    EXPECT_EQ(selected, (std::vector<DtePair>{0x4342}));
    ranks[0x4241] = 5;
    selected.clear();
    SelectRunPairs(run, ranks, selected);
    EXPECT_EQ(selected, (std::vector<DtePair>{0x4241}));
}

TEST(RunSelection, AgreesWithTheMemoisedRecursion) {
    std::mt19937 random(7);
    std::vector<std::int32_t> ranks(65536, 0);
    for (DtePair v = 1; v <= 40; ++v) {
        ranks[v] = std::int32_t(1 + random() % 5);
    }
    for (int round = 0; round < 300; ++round) {
        std::vector<DtePair> run(1 + random() % 30);
        for (auto& v : run) {
            v = DtePair(1 + random() % 40);
        }
        Reference reference{run, ranks, {}, {}};
        std::int64_t expectedSum = reference.best(0);
        std::vector<DtePair> selected;
        EXPECT_EQ(SelectRunPairs(run, ranks, selected), expectedSum);
        EXPECT_EQ(selected, reference.chosen()) << "round " << round;
    }
}

TEST(RunSelection, LongRunsNeedNoStack) {
    // A million pairs alternating rank 1 and 2: every second pair is taken.
    std::vector<std::int32_t> ranks(65536, 0);
    ranks[1] = 1;
    ranks[2] = 2;
    std::vector<DtePair> run(1000000);
    for (std::size_t i = 0; i < run.size(); ++i) {
        run[i] = i % 2 ? 2 : 1;
    }
    std::vector<DtePair> selected;
    EXPECT_EQ(SelectRunPairs(run, ranks, selected), 1000000);
    EXPECT_EQ(selected.size(), 500000u);
    EXPECT_TRUE(std::all_of(selected.begin(), selected.end(), [](DtePair v) { return v == 2; }));
}

TEST(Analysis, CountsTheChosenPairsOfEveryRun) {
    MapCodec codec = LetterCodec();
    // Runs: AB BC CD | AB BC | CD
    const std::string file = "[0000]\nABCD\n[0001]\nABC\n[0002]\nCD\n";
    DteAnalysis analysis = AnalyseScript(file, codec);
    EXPECT_EQ(analysis.fileLength, file.size());
    EXPECT_EQ(analysis.pairListLength, 9u);
    EXPECT_EQ(analysis.possiblePairs, 3u);
    // Weights: AB 3+3=6, BC 2+3=5, CD 3+3=6 (the last run follows a run of
    // two, so it starts a stretch). Ranks: BC 1, AB 2, CD 2.
    // ABCD takes AB and CD; ABC takes AB; CD takes CD.
    EXPECT_EQ(analysis.selectedLength, 4u);
    ASSERT_EQ(analysis.pairs.size(), 2u);
    // Handed out from the back: equal counts by their printed codes.
    EXPECT_EQ(analysis.pairs[1].pair, P('A', 'B'));
    EXPECT_EQ(analysis.pairs[1].count, 2);
    EXPECT_EQ(analysis.pairs[0].pair, P('C', 'D'));
    EXPECT_EQ(analysis.pairs[0].count, 2);
}

TEST(Analysis, HandOutOrderIsMostFrequentFirstThenByCodes) {
    std::vector<DtePairCount> records = {
        {P('B', 'A'), 1}, {P('A', 'C'), 3}, {P('A', 'B'), 1}, {P('C', 'A'), 2}};
    SortForHandOut(records);
    std::vector<DtePair> order;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        order.push_back(it->pair);
    }
    EXPECT_EQ(order, (std::vector<DtePair>{P('A', 'C'), P('C', 'A'), P('A', 'B'), P('B', 'A')}));
}

} // namespace

namespace {

TEST(Analysis, AnyBytesAreReadWithoutFault) {
    // Random scripts over the characters that matter to the reader.
    const char kCharacters[] = "[]0123;_\r\n ABCTH<wait>\t\0x";
    const std::string alphabet(kCharacters, sizeof kCharacters - 1);
    std::mt19937 random(99);
    MapCodec codec = LetterCodec();
    for (int round = 0; round < 200; ++round) {
        std::string file(std::size_t(random() % 400), ' ');
        for (char& c : file) {
            c = alphabet[random() % alphabet.size()];
        }
        DteAnalysis analysis = AnalyseScript(file, codec);
        std::int64_t total = 0;
        for (const DtePairCount& record : analysis.pairs) {
            EXPECT_GT(record.count, 0);
            EXPECT_NE(record.pair, DTE_RUN_END);
            total += record.count;
        }
        EXPECT_EQ(total, std::int64_t(analysis.selectedLength));
        EXPECT_LE(analysis.selectedLength, analysis.pairListLength);
    }
}

// The analysis goes over the blocks twice and keeps no pair list; it
// agrees with listing every block's pairs first and weighing, ranking and
// choosing over the whole list.
TEST(Analysis, AgreesWithWorkingOnTheWholePairList) {
    // Scripts of pieces that encode, so that most blocks give pairs: runs
    // of one pair and longer ones, control codes and string headers.
    const std::vector<std::string> pieces = {"A", "B",      "C",  "AB",         "TH",
                                             " ", "<wait>", "\n", "\n[0000]\n", "\n[0001]\nA"};
    std::mt19937 random(7);
    MapCodec codec = LetterCodec();
    for (int round = 0; round < 100; ++round) {
        std::string file = "[0000]\n";
        for (std::size_t n = random() % 300; n > 0; --n) {
            file += pieces[random() % pieces.size()];
        }
        DtePairList list(codec);
        for (const std::string& block : ReadScriptBlocks(file)) {
            list.addBlock(block);
        }
        const std::vector<std::int32_t> weighted = WeightedPairCounts(list.values());
        const std::vector<DtePair> selected = SelectPairs(list.values(), RankPairs(weighted));
        std::vector<std::int32_t> counts(kPairValues, 0);
        for (DtePair pair : selected) {
            ++counts[pair];
        }
        std::vector<DtePairCount> expected = CountedPairs(counts);
        SortForHandOut(expected);

        const DteAnalysis analysis = AnalyseScript(file, codec);
        EXPECT_EQ(analysis.pairListLength, list.values().size());
        EXPECT_EQ(analysis.possiblePairs, CountedPairs(weighted).size());
        EXPECT_EQ(analysis.selectedLength, selected.size());
        ASSERT_EQ(analysis.pairs.size(), expected.size()) << "round " << round;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(analysis.pairs[k].pair, expected[k].pair);
            EXPECT_EQ(analysis.pairs[k].count, expected[k].count);
        }
    }
}

} // namespace
