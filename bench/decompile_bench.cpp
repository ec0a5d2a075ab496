// The ar walk and listing over a large code region of a Super NES image:
// routines that call one another in a chain, so that following calls
// reaches them all.
#include "bench_files.h"
#include "patch/decompiler.h"
#include "patch/patch_file.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_data;

void BM_DecompileFollowingCalls(benchmark::State& state) {
    const std::size_t codeBytes = std::size_t(state.range(0));
    const std::string& path = BenchFiles::instance().file("code.smc", [codeBytes] {
        Bytes image = RandomImage(16 * kMiB, 11);
        PutCode(image, 0, codeBytes / 32);
        return WithCopierHeader(image);
    });
    int handle = Kelvarin_LoadROM(path.c_str());
    if (!handle) {
        state.SkipWithError("the image does not load");
        return;
    }
    // The base of an image loaded earlier in this process stays set: this
    // image's own base is detected.
    SetMappingBase(-1);
    CreatePatchSession();
    std::size_t lines = 0;
    for (auto _ : state) {
        patch::Decompiler decompiler(*CurrentPatchSession(), patch::TheRomCodeImage());
        decompiler.walk(0, true);
        lines = 0;
        decompiler.list([&lines](const patch::ListingLine& line) {
            benchmark::DoNotOptimize(line.operand.data());
            ++lines;
        });
    }
    if (lines < codeBytes / 4) {
        state.SkipWithError("the walk did not reach the routines");
    }
    state.counters["lines"] = double(lines);
    Kelvarin_PatchFile_Close();
    Kelvarin_ReleaseROM(handle);
}
BENCHMARK(BM_DecompileFollowingCalls)->Arg(kMiB)->Unit(benchmark::kMillisecond);

} // namespace
