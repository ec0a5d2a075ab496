// The script tools: insertion's packing with the reuse index and with the
// plain rescan, and the pointer-table search with the look-up scan and with
// the plain passes, side by side on the same generated inputs.
#include "bench_data.h"
#include "script/fake_image.h"
#include "script/plain_references.h"
#include "script/pointer_search.h"
#include "script/script_packer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using bench_data::Bytes;

// The encoded strings of a script of `bytes` of text, 30 000 strings per
// MiB.
const std::vector<Bytes>& EncodedScript(std::size_t bytes) {
    static std::map<std::size_t, std::vector<Bytes>> scripts;
    auto& encoded = scripts[bytes];
    if (encoded.empty()) {
        std::size_t count = 30000 * bytes / bench_data::kMiB;
        for (const auto& text : bench_data::ScriptTexts(count, bytes, 7)) {
            encoded.push_back(bench_data::Encode(text));
        }
    }
    return encoded;
}

PackerSettings Settings() {
    PackerSettings s;
    s.hasTable = true;
    s.entrySize = 3;
    s.base = 0x200000;
    s.maxBlock = 0xFFFFF;
    return s;
}

void BM_InsertIndexed(benchmark::State& state) {
    const auto& strings = EncodedScript(std::size_t(state.range(0)));
    std::size_t placed = 0;
    for (auto _ : state) {
        ScriptPacker packer(Settings());
        for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
            packer.endString(strings[i]);
        }
        packer.finish(std::span<const std::uint8_t>(strings.back()));
        placed = packer.block().size();
        benchmark::DoNotOptimize(packer.lowTable().data());
    }
    state.counters["placed"] = double(placed);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The same packing with the reuse search as a rescan of the block.
void BM_InsertPlainRescan(benchmark::State& state) {
    const auto& strings = EncodedScript(std::size_t(state.range(0)));
    std::size_t placed = 0;
    for (auto _ : state) {
        Bytes block;
        Bytes table;
        for (const Bytes& s : strings) {
            auto match = plain::FindPlacedRun(block, s);
            std::uint32_t value = 0x200000 + std::uint32_t(match ? *match : block.size());
            for (int k = 0; k < 3; ++k) {
                table.push_back(std::uint8_t(value >> (8 * k)));
            }
            if (!match) {
                block.insert(block.end(), s.begin(), s.end());
            }
        }
        placed = block.size();
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["placed"] = double(placed);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// Insertion of `state.range(0)` strings of an eight-word vocabulary,
// about 20 bytes each: the reuse index's chains grow with the text.
void BM_InsertSmallVocabulary(benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    std::vector<Bytes> strings;
    for (const auto& text : bench_data::ScriptTexts(count, count * 20, 13, 8)) {
        strings.push_back(bench_data::Encode(text));
    }
    PackerSettings settings = Settings();
    settings.maxBlock = 0x3FFFFF;
    std::size_t placed = 0;
    for (auto _ : state) {
        ScriptPacker packer(settings);
        for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
            packer.endString(strings[i]);
        }
        packer.finish(std::span<const std::uint8_t>(strings.back()));
        placed = packer.block().size();
        benchmark::DoNotOptimize(packer.lowTable().data());
    }
    state.counters["placed"] = double(placed);
}

BENCHMARK(BM_InsertSmallVocabulary)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertIndexed)
    ->Arg(bench_data::kMiB / 4)
    ->Arg(bench_data::kMiB / 2)
    ->Arg(bench_data::kMiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertPlainRescan)
    ->Arg(bench_data::kMiB / 4)
    ->Arg(bench_data::kMiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An image of `size` random bytes with the text of a generated script at
// its middle; a table of 2-byte entries, 8 strings per pointer, is
// planted near its end when `table` is set (found in pass 9 of 15).
struct SearchImage {
    FakeImage image{0};
    std::int32_t textAddress = 0;
    std::vector<std::int32_t> offsets; // of the strings after the first
};

// Held by pointer: the image's access refers to its own bytes, so it is
// neither copied nor moved.
std::unique_ptr<SearchImage> MakeSearchImage(std::size_t size, bool table) {
    auto made = std::make_unique<SearchImage>();
    SearchImage& s = *made;
    s.image.bytes = bench_data::RandomImage(size, 3);
    s.textAddress = std::int32_t(size / 2);
    std::int32_t at = s.textAddress;
    std::vector<std::int32_t> starts;
    for (const auto& text : bench_data::ScriptTexts(300, 300 * 30, 5)) {
        starts.push_back(at);
        at = s.image.putString(at, text);
    }
    for (std::size_t k = 1; k < starts.size(); ++k) {
        s.offsets.push_back(starts[k] - starts[1]);
    }
    if (table) {
        std::int32_t low = std::int32_t(size) - 4096;
        for (int k = 0; k < 32; ++k) {
            s.image.putValue(low + 2 * k, std::uint32_t(starts[std::size_t(1 + 8 * k)] & 0xFFFF),
                             2);
        }
    }
    return made;
}

SearchImage& SearchImageOf(std::size_t size, bool table) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<SearchImage>> images;
    auto key = std::make_pair(size, table);
    auto it = images.find(key);
    if (it == images.end()) {
        it = images.emplace(key, MakeSearchImage(size, table)).first;
    }
    return *it->second;
}

template <typename Pass> void AllPasses(benchmark::State& state, Pass pass) {
    const SearchImage& s = SearchImageOf(std::size_t(state.range(0)), false);
    for (auto _ : state) {
        int found = 0;
        for (int size : {3, 2, 1}) {
            for (int freq : {1, 2, 4, 8, 16}) {
                found += pass(s.image.bytes, size, freq, s.offsets).has_value();
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0) * 15);
}

void BM_PointerPasses(benchmark::State& state) {
    AllPasses(state, [](auto&&... a) { return SearchPointerPass(a...); });
}
void BM_PointerPassesPlain(benchmark::State& state) {
    AllPasses(state, [](auto&&... a) { return plain::PointerPass(a...); });
}
BENCHMARK(BM_PointerPasses)->Arg(4 * bench_data::kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerPassesPlain)->Arg(4 * bench_data::kMiB)->Unit(benchmark::kMillisecond);

// The whole search: the string offsets, the image read and the passes.
void BM_FindPointerTable(benchmark::State& state) {
    const bool table = state.range(1) != 0;
    SearchImage& s = SearchImageOf(std::size_t(state.range(0)), table);
    int passes = 0;
    for (auto _ : state) {
        passes = 0;
        auto found = SearchPointerTable(s.image, s.textAddress, [&passes] { ++passes; });
        if (found.has_value() != table) {
            state.SkipWithError("the search did not give the expected result");
            break;
        }
    }
    state.counters["passes"] = passes;
}
BENCHMARK(BM_FindPointerTable)
    ->Args({4 * bench_data::kMiB, 0})
    ->Args({4 * bench_data::kMiB, 1})
    ->Args({16 * bench_data::kMiB, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
