// The searches of l - (a word without a table) and of the texts with
// wildcards over a 16 MiB image file, beside reading that file through the
// same windows without searching it.
#include "bench_files.h"
#include "rom/rom_image.h"
#include "text/word_search.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_data;

// A 16 MiB image of random bytes (no text in it), loaded as the current
// image, as l loads it.
bool LoadBenchImage() {
    static const bool loaded = [] {
        const std::string& path = BenchFiles::instance().file(
            "search16.smc", [] { return WithCopierHeader(RandomImage(16 * kMiB, 9)); });
        return Kelvarin_LoadROM(path.c_str()) != 0;
    }();
    return loaded;
}

// Reading the image: every window of a scan, nothing searched.
void BM_ReadImageWindows(benchmark::State& state) {
    if (!LoadBenchImage()) {
        state.SkipWithError("the image does not load");
        return;
    }
    for (auto _ : state) {
        ImageFileSource source;
        source.restart();
        std::uint64_t sum = 0;
        const auto step = std::int64_t(kSearchReadAhead);
        for (std::int64_t base = 0; base < source.imageSize(); base += step) {
            if (!source.loadWindow(base, std::size_t(step) + 15)) {
                state.SkipWithError("a window does not read");
                return;
            }
            sum += source.window().bytes.size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(16 * kMiB));
}
BENCHMARK(BM_ReadImageWindows)->Unit(benchmark::kMillisecond);

struct Case {
    const char* word;
    ValueLayout layout;
};
// The word without a table in each width, and words with wildcards and a
// run (one letter alone in its order, as the T of "Translation").
const Case kCases[] = {
    {"Translation", ValueLayout::Byte}, {"Translation", ValueLayout::Le16},
    {"Translation", ValueLayout::Be16}, {"Tr?nsl?tion", ValueLayout::Byte},
    {"Tr?nsl?tion", ValueLayout::Le16}, {"trans*tion", ValueLayout::Byte},
    {"trans*tion", ValueLayout::Be16},
};

void BM_WordSearch(benchmark::State& state) {
    if (!LoadBenchImage()) {
        state.SkipWithError("the image does not load");
        return;
    }
    const Case& c = kCases[state.range(0)];
    std::vector<CharacterOrder> orders;
    for (const char* name : {"upper", "lower", "digits", "hiragana", "katakana"}) {
        orders.push_back(*NamedOrder(name));
    }
    std::string missing;
    const PatternScanner scanner(*WordPattern(c.word, orders, U'?', U'*', 8, missing), c.layout);
    state.SetLabel(std::string(c.word) + (c.layout == ValueLayout::Byte   ? " 8-bit"
                                          : c.layout == ValueLayout::Le16 ? " 16-bit LE"
                                                                          : " 16-bit BE"));
    for (auto _ : state) {
        ImageFileSource source;
        long matches = 0;
        if (!ScanImage(scanner, source, [&](const PatternHit&) { ++matches; })) {
            state.SkipWithError("a window does not read");
            return;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(16 * kMiB));
}
BENCHMARK(BM_WordSearch)->DenseRange(0, int(std::size(kCases)) - 1)->Unit(benchmark::kMillisecond);

} // namespace
