// IPS creation and application over two images with scattered
// differences, beside the time it takes just to read both files.
#include "bench_files.h"
#include "ips/ips_patch.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_data;

struct IpsFiles {
    std::string original;
    std::string modified;
    std::string patch;
    std::string target;
};

// A pair of images of `size` bytes, 2000 short runs apart, and the patch
// between them.
IpsFiles Files(std::size_t size) {
    auto& files = BenchFiles::instance();
    std::string tag = std::to_string(size / kMiB);
    IpsFiles f;
    f.original = files.file("ips" + tag + "-original.smc", [size] { return RandomImage(size, 1); });
    f.modified = files.file("ips" + tag + "-modified.smc",
                            [size] { return ScatteredChanges(RandomImage(size, 1), 2000, 2); });
    f.patch = files.path("ips" + tag + ".ips");
    f.target = files.file("ips" + tag + "-target.smc", [size] { return RandomImage(size, 1); });
    if (!Kelvarin_CreateIPS(f.patch.c_str(), f.original.c_str(), f.modified.c_str())) {
        throw std::runtime_error("cannot create the patch");
    }
    return f;
}

void BM_ReadBothFiles(benchmark::State& state) {
    IpsFiles f = Files(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto a = platform::ReadWholeFile(f.original);
        auto b = platform::ReadWholeFile(f.modified);
        benchmark::DoNotOptimize(a->data());
        benchmark::DoNotOptimize(b->data());
    }
}

void BM_CreateIps(benchmark::State& state) {
    IpsFiles f = Files(std::size_t(state.range(0)));
    for (auto _ : state) {
        if (!Kelvarin_CreateIPS(f.patch.c_str(), f.original.c_str(), f.modified.c_str())) {
            state.SkipWithError("creation failed");
            break;
        }
    }
}

// Applying the same patch again gives the same image, so every iteration
// does the same work.
void BM_ApplyIps(benchmark::State& state) {
    IpsFiles f = Files(std::size_t(state.range(0)));
    for (auto _ : state) {
        if (!Kelvarin_ApplyIPS(f.patch.c_str(), f.target.c_str())) {
            state.SkipWithError("application failed");
            break;
        }
    }
}

// The difference runs and the encoding alone, in memory.
void BM_DifferenceRuns(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(0));
    Bytes a = RandomImage(size, 1);
    Bytes b = ScatteredChanges(a, 2000, 2);
    for (auto _ : state) {
        auto runs = ips::FindDifferenceRuns(a, b);
        auto patch = ips::EncodePatch(b, runs);
        benchmark::DoNotOptimize(patch->data());
    }
}

// Writing the created patch alone: the file layer writes a new file and
// syncs it to the disk before it takes the old one's place, which is wall
// time more than CPU time.
void BM_WritePatchFile(benchmark::State& state) {
    IpsFiles f = Files(std::size_t(state.range(0)));
    auto patch = platform::ReadWholeFile(f.patch);
    const std::string copy = f.patch + ".copy";
    for (auto _ : state) {
        if (!platform::WriteFileAtomically(copy, *patch)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.counters["patch_bytes"] = double(patch->size());
}

BENCHMARK(BM_ReadBothFiles)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateIps)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyIps)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DifferenceRuns)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePatchFile)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);

} // namespace
