// DTE pair analysis: which pairs of adjacent characters of a script are
// worth a dual-tile-encoding code. The script's strings are encoded with a
// font, the pairs of adjacent characters are listed run by run, weighted
// and ranked, every run's best set of non-overlapping pairs is chosen, and
// the chosen pairs are counted.
#pragma once

#include "messages/diagnostic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A pair value: the first character's code in the low byte, the second's
// in the high byte. 0 separates runs in a pair list.
using DtePair = std::uint16_t;
// Number of pair values: one per two bytes.
inline constexpr std::size_t kPairValues = 65536;
inline constexpr DtePair DTE_RUN_END = 0;

[[nodiscard]] inline constexpr DtePair MakeDtePair(std::uint8_t first, std::uint8_t second) {
    return DtePair(first | (second << 8));
}

struct DtePairCount {
    DtePair pair;
    std::int32_t count;
};

// Negative, zero or positive as a's count is below, equal to or above b's.
int CompareByCount(const DtePairCount& a, const DtePairCount& b);

// The encoding and decoding the analysis needs from a font.
class DteCodec {
  public:
    virtual ~DteCodec() = default;
    // The codes of `text` with its terminal code, or nullopt when it
    // cannot be encoded.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>>
    encode(const std::string& text) = 0;
    // The text of the string that `bytes` begin (they end with terminal
    // codes), or nullopt when there is none.
    [[nodiscard]] virtual std::optional<std::string>
    decode(std::span<const std::uint8_t> bytes) = 0;
};

// The texts of the strings of a script file: the lines after each string
// header ("[0012]"), without comments, trailing line breaks and blanks,
// with '_' read as a space. Everything up to and including the first line
// holding a '[' is the file's header.
[[nodiscard]] std::vector<std::string> ReadScriptBlocks(std::string_view file);
// The same texts handed to `visit` one at a time, none kept.
void ForEachScriptBlock(std::string_view file,
                        const std::function<void(const std::string&)>& visit);

// What a code byte stands for.
struct DteCodeKind {
    enum class Kind { Control, Single, Dte };
    Kind kind = Kind::Control;
    DtePair pair = 0; // the pair a DTE code already encodes
};

// Builds the list of candidate pairs in text order, with DTE_RUN_END
// after every run.
class DtePairList {
  public:
    explicit DtePairList(DteCodec& codec) : codec_(codec) {}

    // Encodes one string and lists its pairs. Strings that cannot be
    // encoded or have fewer than two codes add nothing.
    void addBlock(const std::string& text);
    // Forgets the values listed so far.
    void clear() { values_.clear(); }
    [[nodiscard]] const std::vector<DtePair>& values() const { return values_; }
    [[nodiscard]] DteCodeKind kindOf(std::uint8_t code);

  private:
    [[nodiscard]] std::optional<std::uint8_t> firstCode(const std::string& text);

    DteCodec& codec_;
    std::optional<std::uint8_t> terminal_;
    std::array<std::optional<DteCodeKind>, 256> kinds_{};
    std::vector<DtePair> values_;
};

// Weights every value of a pair list, indexed by pair value: 3 for the
// first and last pair of a run, 2 for the pairs between.
[[nodiscard]] std::vector<std::int32_t> WeightedPairCounts(std::span<const DtePair> pairList);

// The same weights for a pair list handed over value by value, so that the
// list need not be kept whole.
class WeightedPairCounter {
  public:
    void add(DtePair value);
    // The counts, indexed by pair value; called once, at the end.
    [[nodiscard]] std::vector<std::int32_t> finish();

  private:
    enum class Mode { RunStart, AfterStart, InRun };
    Mode mode_ = Mode::RunStart;
    DtePair last_ = 0;
    std::vector<std::int32_t> counts_ = std::vector<std::int32_t>(kPairValues, 0);
};

// The pairs with a count other than 0 (pair value 0 excluded), in
// increasing pair value order.
[[nodiscard]] std::vector<DtePairCount> CountedPairs(std::span<const std::int32_t> counts);

// Ranks indexed by pair value: 1 for the lowest count, one more for each
// higher count; equal counts share a rank; 0 for pairs without a count.
[[nodiscard]] std::vector<std::int32_t> RankPairs(std::span<const std::int32_t> counts);

// Chooses the non-overlapping pairs of one run (adjacent values overlap)
// whose ranks add up to the most, and appends them to `selected` in run
// order. Returns that sum.
std::int64_t SelectRunPairs(std::span<const DtePair> run, std::span<const std::int32_t> rankOf,
                            std::vector<DtePair>& selected);

// The chosen pairs of every run of `pairList`.
[[nodiscard]] std::vector<DtePair> SelectPairs(std::span<const DtePair> pairList,
                                               std::span<const std::int32_t> rankOf);
// The same, appended to `selected`.
void SelectPairs(std::span<const DtePair> pairList, std::span<const std::int32_t> rankOf,
                 std::vector<DtePair>& selected);

// Orders the final list: ascending count; pairs with equal counts so that,
// read from the end, they come in increasing order of their printed codes
// (first code, then second).
void SortForHandOut(std::vector<DtePairCount>& records);

struct DteAnalysis {
    std::size_t fileLength = 0;
    std::size_t pairListLength = 0;  // values listed, separators included
    std::size_t possiblePairs = 0;   // distinct listed pairs
    std::size_t selectedLength = 0;  // pairs chosen over all runs
    std::vector<DtePairCount> pairs; // distinct chosen pairs, see SortForHandOut
};

// The whole analysis of a script file's text.
[[nodiscard]] DteAnalysis AnalyseScript(std::string_view file, DteCodec& codec);

} // namespace text

// The results of the last analysis, handed out most frequent first.
struct DteResults {
    std::vector<text::DtePairCount> pairs; // ascending; the next one is last
    int font = 1;
    std::optional<std::uint8_t> terminal; // found on the first hand-out
};
DteResults& TheDteResults();

// Reads `textFile` and analyses it with font `font` of the character table.
// Fails with KVERR_FILE_NOREAD when the file cannot be read, KVERR_NUL_BYTE
// when it holds a NUL byte, and KVERR_ID_BAD when the font is not loaded.
Status AnalyseDtePairs(int font, const char* textFile);

// A pair handed out: its two codes and the terminal code, its count, and
// the pair as the font decodes it.
struct DtePairFound {
    std::array<std::uint8_t, 3> codes{};
    std::int32_t count = 0;
    std::string text;
};

// Hands out the next pair, most frequent first; the failure is
// KVMSG_SEARCH_NOTFOUND (file "unknown") when none is left.
Result<DtePairFound> NextDtePair();
