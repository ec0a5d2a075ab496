// The three string searches over a whole image, and the DTE analysis of a
// generated 2 MiB script with the character table loaded as the o command
// loads it.
#include "bench_files.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/string_search.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace bench_data;

// Every match of a text that the image does not hold (random bytes), so
// that each search runs over all of it.
void BM_Search(benchmark::State& state) {
    const auto kind = SearchKind(state.range(1));
    MemorySearchSource source(RandomImage(std::size_t(state.range(0)), 4));
    const Bytes pattern = ToBytes("The dragon awaits");
    for (auto _ : state) {
        StringSearch search(kind);
        int matches = 0;
        while (search.next(pattern, source).outcome == SearchOutcome::Match) {
            ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Search)
    ->ArgNames({"bytes", "kind"})
    ->Args({16 * kMiB, int(SearchKind::Exact)})
    ->Args({16 * kMiB, int(SearchKind::Wide)})
    ->Args({16 * kMiB, int(SearchKind::Relative)})
    ->Unit(benchmark::kMillisecond);

// A text of 32,000 bytes that almost matches everywhere: an image of one
// byte and the text that byte repeated with another at its end, so that a
// search that compares the text at every position takes image size times
// text length.
void BM_SearchLongText(benchmark::State& state) {
    const auto kind = SearchKind(state.range(1));
    MemorySearchSource source(Bytes(std::size_t(state.range(0)), 0x41));
    Bytes pattern(32000, 0x41);
    pattern.back() = 0x42;
    for (auto _ : state) {
        StringSearch search(kind);
        int matches = 0;
        while (search.next(pattern, source).outcome == SearchOutcome::Match) {
            ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SearchLongText)
    ->ArgNames({"bytes", "kind"})
    ->Args({kMiB, int(SearchKind::Exact)})
    ->Args({kMiB, int(SearchKind::Wide)})
    ->Args({kMiB, int(SearchKind::Relative)})
    ->Unit(benchmark::kMillisecond);

void BM_DteAnalysis(benchmark::State& state) {
    auto& files = BenchFiles::instance();
    const std::size_t bytes = std::size_t(state.range(0));
    const std::string& table = files.file("dte-table.txt", [] { return ToBytes(TableFile()); });
    const std::string& script = files.file("dte-script.txt", [bytes] {
        return ToBytes(
            InsertionScript(ScriptTexts(60000 * bytes / (2 * kMiB), bytes, 9), 0x8000, 0x10000));
    });
    // The process-wide character table takes the font once, as a run does.
    static const bool loaded = Kelvarin_LoadFont(table.c_str()) != 0;
    if (!loaded) {
        state.SkipWithError("the table does not load");
        return;
    }
    for (auto _ : state) {
        if (!AnalyseDtePairs(1, script.c_str())) {
            state.SkipWithError("the analysis failed");
            break;
        }
    }
    state.counters["pairs"] = double(TheDteResults().pairs.size());
}
BENCHMARK(BM_DteAnalysis)->Arg(2 * kMiB)->Unit(benchmark::kMillisecond);

// A table file of `codes` two-byte codes, each with a text of its own
// (a game word and the code's number), as a large kanji table has them.
std::string ManyCodesTable(int codes) {
    static const char* const kWords[] = {"the", "dragon", "awaits", "king", "sword", "inn"};
    std::string text = "[00] terminal\n";
    for (int k = 0; k < codes; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "[%04X] \"%s%d\"\n", 0x0100 + k, kWords[k % 6], k);
        text += line;
    }
    return text;
}

// Loading a table of 8,192 to 65,280 codes: every text is interned in the
// table's pool, which must not be scanned for each one.
void BM_LoadManyCodes(benchmark::State& state) {
    const Bytes bytes = ToBytes(ManyCodesTable(int(state.range(0))));
    for (auto _ : state) {
        CharTable table;
        if (table.loadTableText("many.txt", bytes).font == 0) {
            state.SkipWithError("the table does not load");
            break;
        }
        benchmark::DoNotOptimize(table.poolSize());
    }
}
BENCHMARK(BM_LoadManyCodes)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65280)
    ->Unit(benchmark::kMillisecond);

// A Thingy table of 100,000 lines (codes 0000h to FFFFh, the later lines
// replacing the earlier ones' texts).
void BM_LoadThingy100k(benchmark::State& state) {
    static const char* const kWords[] = {"the", "dragon", "awaits", "king", "sword", "inn"};
    std::string text = "/00=<end>\n";
    for (int k = 0; k < 100000; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%04X=%s%d\n", k % 65536, kWords[k % 6], k);
        text += line;
    }
    const Bytes bytes = ToBytes(text);
    for (auto _ : state) {
        CharTable table;
        if (table.loadThingyText("many.tbl", bytes).font == 0) {
            state.SkipWithError("the table does not load");
            break;
        }
        benchmark::DoNotOptimize(table.poolSize());
    }
}
BENCHMARK(BM_LoadThingy100k)->Unit(benchmark::kMillisecond);

} // namespace
