#include "text/dte_analysis.h"
#include "text/text_source.h"

#include "common/hex_digits.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"

#include <algorithm>
#include <functional>

namespace text {

namespace {

// A string header: [0012], or [10000] in a dump of more than 65,536
// strings.
bool IsStringHeader(std::string_view line) {
    if (line.size() >= 6 && line[0] == '[' && line[5] == ']') {
        return true;
    }
    return line.size() >= 7 && line[0] == '[' && line[6] == ']' &&
           std::all_of(line.begin() + 1, line.begin() + 6,
                       [](char c) { return IsHexDigit(static_cast<unsigned char>(c)); });
}

// The line starting at `p` without its line break (CR LF, LF or a lone
// CR), and the position after the line break.
std::string_view LineAt(std::string_view file, std::size_t p, std::size_t& next) {
    std::size_t end = file.find_first_of("\r\n", p);
    if (end == std::string_view::npos) {
        next = file.size();
        return file.substr(p);
    }
    next = end + 1;
    if (file[end] == '\r' && next < file.size() && file[next] == '\n') {
        ++next;
    }
    return file.substr(p, end - p);
}

std::size_t SkipLineBreaks(std::string_view file, std::size_t p) {
    while (p < file.size() && (file[p] == '\r' || file[p] == '\n')) {
        ++p;
    }
    return p;
}

std::string FinishBlock(std::string block) {
    while (!block.empty() && (block.back() == '\n' || block.back() == '\r' || block.back() == ' ' ||
                              block.back() == '\t')) {
        block.pop_back();
    }
    std::replace(block.begin(), block.end(), '_', ' ');
    return block;
}

// Sorting key of a pair as it is printed: first code, then second.
unsigned PrintedOrder(DtePair pair) {
    return unsigned(pair & 0xFF) << 8 | unsigned(pair >> 8);
}

} // namespace

int CompareByCount(const DtePairCount& a, const DtePairCount& b) {
    return a.count < b.count ? -1 : (a.count > b.count ? 1 : 0);
}

void ForEachScriptBlock(std::string_view file,
                        const std::function<void(const std::string&)>& visit) {
    // The text ends at its first NUL byte, as a text read into memory does.
    file = file.substr(0, file.find('\0'));
    std::size_t first = file.find('[');
    if (first == std::string_view::npos) {
        return;
    }
    std::size_t p = file.find_first_of("\r\n", first);
    p = p == std::string_view::npos ? file.size() : SkipLineBreaks(file, p);
    std::string block;
    while (p < file.size()) {
        block.clear();
        bool headerFound = false;
        while (p < file.size()) {
            std::size_t next = 0;
            std::string_view line = LineAt(file, p, next);
            p = next;
            if (!line.empty() && line[0] == ';') {
                continue;
            }
            if (IsStringHeader(line)) {
                headerFound = true;
                break;
            }
            std::string_view text = line.substr(0, line.find_first_of(";\r\n"));
            while (!text.empty() && text.back() == ' ') {
                text.remove_suffix(1);
            }
            block.append(text);
            block.push_back('\n');
        }
        visit(FinishBlock(std::move(block)));
        if (headerFound) {
            p = SkipLineBreaks(file, p);
        }
    }
}

std::vector<std::string> ReadScriptBlocks(std::string_view file) {
    std::vector<std::string> blocks;
    ForEachScriptBlock(file, [&blocks](const std::string& block) { blocks.push_back(block); });
    return blocks;
}

std::optional<std::uint8_t> DtePairList::firstCode(const std::string& text) {
    std::optional<std::vector<std::uint8_t>> codes = codec_.encode(text);
    if (!codes || codes->empty()) {
        return std::nullopt;
    }
    return codes->front();
}

DteCodeKind DtePairList::kindOf(std::uint8_t code) {
    if (kinds_[code]) {
        return *kinds_[code];
    }
    if (!terminal_) {
        terminal_ = firstCode("").value_or(0);
    }
    // The code followed by terminal codes: enough of them to end the string
    // even when the code takes parameter bytes.
    const std::array<std::uint8_t, 6> probe = {code,       *terminal_, *terminal_,
                                               *terminal_, *terminal_, *terminal_};
    DteCodeKind kind;
    std::optional<std::string> text = codec_.decode(probe);
    // A line-break code (its text ends in the line break decoding writes)
    // is never part of a pair: a pair with it would print as two lines.
    const bool control = text && std::any_of(text->begin(), text->end(), [](char c) {
                             return static_cast<unsigned char>(c) < 0x20;
                         });
    if (control) {
    } else if (text && text->size() == 1) {
        kind.kind = DteCodeKind::Kind::Single;
    } else if (text && text->size() == 2) {
        std::optional<std::uint8_t> x = firstCode(text->substr(0, 1));
        std::optional<std::uint8_t> y = firstCode(text->substr(1, 1));
        // A DTE code whose characters have no codes of their own cannot be
        // joined with its neighbours: it ends the run like a control code.
        if (x && y) {
            kind.kind = DteCodeKind::Kind::Dte;
            kind.pair = MakeDtePair(*x, *y);
        }
    }
    kinds_[code] = kind;
    return kind;
}

void DtePairList::addBlock(const std::string& text) {
    std::optional<std::vector<std::uint8_t>> encoded = codec_.encode(text);
    if (!encoded || encoded->size() < 3) {
        return;
    }
    // The codes without the terminal.
    const std::vector<std::uint8_t> codes(encoded->begin(), encoded->end() - 1);
    for (std::size_t j = 0; j < codes.size(); ++j) {
        const DteCodeKind b = kindOf(codes[j]);
        if (j >= 1) {
            const DteCodeKind a = kindOf(codes[j - 1]);
            if (a.kind != DteCodeKind::Kind::Control) {
                if (b.kind == DteCodeKind::Kind::Control) {
                    values_.push_back(DTE_RUN_END);
                } else {
                    // The last character of a joined with the first of b.
                    std::uint8_t low =
                        a.kind == DteCodeKind::Kind::Dte ? std::uint8_t(a.pair >> 8) : codes[j - 1];
                    std::uint8_t high =
                        b.kind == DteCodeKind::Kind::Dte ? std::uint8_t(b.pair & 0xFF) : codes[j];
                    values_.push_back(MakeDtePair(low, high));
                }
            }
        }
        if (b.kind == DteCodeKind::Kind::Dte) {
            values_.push_back(b.pair);
        }
    }
    values_.push_back(DTE_RUN_END);
}

void WeightedPairCounter::add(DtePair value) {
    switch (mode_) {
    case Mode::RunStart:
        counts_[value] += 3;
        mode_ = Mode::AfterStart;
        break;
    case Mode::AfterStart:
        // After a run's first pair, a run end starts a run of its own.
        if (value == DTE_RUN_END) {
            counts_[value] += 3;
        } else {
            counts_[value] += 2;
            last_ = value;
            mode_ = Mode::InRun;
        }
        break;
    case Mode::InRun:
        if (value == DTE_RUN_END) {
            // The run's last pair gets its third, and its end is passed.
            counts_[last_] += 1;
            mode_ = Mode::RunStart;
        } else {
            counts_[value] += 2;
            last_ = value;
        }
        break;
    }
}

std::vector<std::int32_t> WeightedPairCounter::finish() {
    if (mode_ == Mode::InRun) {
        counts_[last_] += 1;
    }
    mode_ = Mode::RunStart;
    return std::move(counts_);
}

std::vector<std::int32_t> WeightedPairCounts(std::span<const DtePair> pairList) {
    WeightedPairCounter counter;
    for (DtePair value : pairList) {
        counter.add(value);
    }
    return counter.finish();
}

std::vector<DtePairCount> CountedPairs(std::span<const std::int32_t> counts) {
    std::vector<DtePairCount> records;
    for (std::size_t value = 1; value < counts.size() && value < kPairValues; ++value) {
        if (counts[value] != 0) {
            records.push_back({DtePair(value), counts[value]});
        }
    }
    return records;
}

std::vector<std::int32_t> RankPairs(std::span<const std::int32_t> counts) {
    std::vector<DtePairCount> records = CountedPairs(counts);
    std::stable_sort(
        records.begin(), records.end(),
        [](const DtePairCount& a, const DtePairCount& b) { return CompareByCount(a, b) < 0; });
    std::vector<std::int32_t> ranks(kPairValues, 0);
    std::int32_t rank = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == 0 || records[i].count != records[i - 1].count) {
            ++rank;
        }
        ranks[records[i].pair] = rank;
    }
    return ranks;
}

std::int64_t SelectRunPairs(std::span<const DtePair> run, std::span<const std::int32_t> rankOf,
                            std::vector<DtePair>& selected) {
    const std::size_t k = run.size();
    if (k == 0) {
        return 0;
    }
    auto rank = [&](std::size_t s) -> std::int64_t {
        return run[s] < rankOf.size() ? rankOf[run[s]] : 0;
    };
    // best[s]: the highest sum from position s on; take[s]: whether the
    // pair at s is taken there. Filled from the end of the run backwards,
    // so that every position is decided once and no call stack grows with
    // the run.
    std::vector<std::int64_t> best(k + 1, 0);
    std::vector<bool> take(k, false);
    best[k - 1] = rank(k - 1);
    take[k - 1] = true;
    if (k >= 2) {
        // Two left: they overlap; equal ranks take the later one.
        take[k - 2] = rank(k - 2) > rank(k - 1);
        best[k - 2] = take[k - 2] ? rank(k - 2) : rank(k - 1);
    }
    for (std::size_t s = k >= 2 ? k - 2 : 0; s-- > 0;) {
        const std::int64_t taken = rank(s) + best[s + 2];
        const std::int64_t skipped = best[s + 1];
        take[s] = taken > skipped; // equal sums skip
        best[s] = take[s] ? taken : skipped;
    }
    std::size_t s = 0;
    while (s < k) {
        if (s == k - 2) {
            selected.push_back(take[s] ? run[s] : run[s + 1]);
            break;
        }
        if (take[s]) {
            selected.push_back(run[s]);
            s += 2;
        } else {
            s += 1;
        }
    }
    return best[0];
}

std::vector<DtePair> SelectPairs(std::span<const DtePair> pairList,
                                 std::span<const std::int32_t> rankOf) {
    std::vector<DtePair> selected;
    SelectPairs(pairList, rankOf, selected);
    return selected;
}

void SelectPairs(std::span<const DtePair> pairList, std::span<const std::int32_t> rankOf,
                 std::vector<DtePair>& selected) {
    std::size_t start = 0;
    while (start < pairList.size()) {
        std::size_t end = start;
        while (end < pairList.size() && pairList[end] != DTE_RUN_END) {
            ++end;
        }
        SelectRunPairs(pairList.subspan(start, end - start), rankOf, selected);
        start = end + 1;
    }
}

void SortForHandOut(std::vector<DtePairCount>& records) {
    std::sort(records.begin(), records.end(), [](const DtePairCount& a, const DtePairCount& b) {
        int order = CompareByCount(a, b);
        if (order != 0) {
            return order < 0;
        }
        return PrintedOrder(a.pair) > PrintedOrder(b.pair);
    });
}

DteAnalysis AnalyseScript(std::string_view file, DteCodec& codec) {
    DteAnalysis analysis;
    analysis.fileLength = file.size();
    DtePairList list(codec);
    // Two passes over the blocks, each encoded as it is read and its pairs
    // dropped after use: the first weighs the pairs, the second chooses
    // among them with the ranks of the first. No list of all pairs is kept.
    WeightedPairCounter counter;
    ForEachScriptBlock(file, [&](const std::string& block) {
        list.clear();
        list.addBlock(block);
        for (DtePair value : list.values()) {
            counter.add(value);
        }
        analysis.pairListLength += list.values().size();
    });
    const std::vector<std::int32_t> weighted = counter.finish();
    analysis.possiblePairs = CountedPairs(weighted).size();
    const std::vector<std::int32_t> ranks = RankPairs(weighted);

    // Runs end within a block, so the blocks' runs are chosen one by one.
    std::vector<std::int32_t> finalCounts(kPairValues, 0);
    std::vector<DtePair> selected;
    ForEachScriptBlock(file, [&](const std::string& block) {
        list.clear();
        list.addBlock(block);
        selected.clear();
        SelectPairs(list.values(), ranks, selected);
        analysis.selectedLength += selected.size();
        for (DtePair pair : selected) {
            ++finalCounts[pair];
        }
    });
    analysis.pairs = CountedPairs(finalCounts);
    SortForHandOut(analysis.pairs);
    return analysis;
}

} // namespace text

namespace {

// A font of the process-wide character table.
class CharTableCodec : public text::DteCodec {
  public:
    explicit CharTableCodec(int font) : font_(font) {}
    std::optional<std::vector<std::uint8_t>> encode(const std::string& text) override {
        return TheCharTable().encode(font_, text);
    }
    // The text of the codes without the text of the terminal code that
    // ends them (an end code written <END>, say).
    std::optional<std::string> decode(std::span<const std::uint8_t> bytes) override {
        std::optional<std::string> text = TheCharTable().decode(font_, bytes);
        if (text) {
            text->resize(text->size() -
                         std::min(text->size(), std::size_t(TheCharTable().terminalTextLength())));
        }
        return text;
    }

  private:
    int font_;
};

} // namespace

DteResults& TheDteResults() {
    static DteResults results;
    return results;
}

Status AnalyseDtePairs(int font, const char* textFile) {
    DteResults& results = TheDteResults();
    results = DteResults{};
    results.font = font;
    std::optional<platform::Bytes> data;
    if (textFile) {
        data = platform::ReadTextFile(textFile);
    }
    if (!data) {
        return Diagnostic::of(KVERR_FILE_NOREAD,
                              textFile ? std::optional<std::string>(textFile) : std::nullopt);
    }
    LogDetailDecimal("filelength", static_cast<long long>(data->size()));
    // The script's reading ends at a NUL: the strings after it would not
    // be counted.
    if (const std::optional<NulPosition> nul = FindNulByte(*data)) {
        return Diagnostic::at(KVERR_NUL_BYTE, textFile, nul->line, nul->column);
    }
    // A font number that names no loaded font would drop every string.
    if (font < 1 || font > TheCharTable().loaded()) {
        return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font)});
    }
    CharTableCodec codec(font);
    const std::string_view file(reinterpret_cast<const char*>(data->data()), data->size());
    text::DteAnalysis analysis = text::AnalyseScript(file, codec);
    LogDetailDecimal("DTElength", static_cast<long long>(analysis.pairListLength));
    LogDetailDecimal("possible DTE pairs", static_cast<long long>(analysis.possiblePairs));
    LogDetailDecimal("pruned DTE length", static_cast<long long>(analysis.selectedLength));
    LogDetailDecimal("pruned DTE pairs", static_cast<long long>(analysis.pairs.size()));
    results.pairs = std::move(analysis.pairs);
    return {};
}

Result<DtePairFound> NextDtePair() {
    DteResults& results = TheDteResults();
    if (!results.terminal) {
        std::optional<std::vector<std::uint8_t>> empty = TheCharTable().encode(results.font, "");
        results.terminal = empty && !empty->empty() ? empty->front() : 0;
    }
    if (results.pairs.empty()) {
        return Diagnostic::of(KVMSG_SEARCH_NOTFOUND, "unknown");
    }
    const text::DtePairCount next = results.pairs.back();
    results.pairs.pop_back();
    DtePairFound found;
    found.codes = {std::uint8_t(next.pair & 0xFF), std::uint8_t(next.pair >> 8), *results.terminal};
    found.count = next.count;
    found.text = CharTableCodec(results.font).decode(found.codes).value_or("");
    return found;
}
