// Mapping-base detection of a Super NES image, and saving a Game Boy image
// with its global checksum.
#include "bench_files.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_data;

// Random bytes with 40 000 long calls into banks C0h and up.
Bytes SnesImage(std::size_t size) {
    Bytes image = RandomImage(size, 6);
    Random rng(8);
    for (int k = 0; k < 40000; ++k) {
        std::size_t at = rng.below(std::uint32_t(size - 4));
        image[at] = 0x22;
        image[at + 3] = std::uint8_t(0xC0 + rng.below(0x40));
    }
    return image;
}

void BM_DetectMappingBase(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(0));
    const std::string& path =
        BenchFiles::instance().file("base" + std::to_string(size / kMiB) + ".smc",
                                    [size] { return WithCopierHeader(SnesImage(size)); });
    for (auto _ : state) {
        int handle = Kelvarin_LoadROM(path.c_str());
        if (!handle || !DetectMappingBase() || GetMappingBase() != 0xC00000) {
            state.SkipWithError("detection failed");
            break;
        }
        Kelvarin_ReleaseROM(handle);
    }
}
BENCHMARK(BM_DetectMappingBase)->Arg(4 * kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);

// Load, queue a patch in the first and one in the last page, save: the
// save writes the file whole and sums every byte for the checksum. The
// patched bytes differ from run to run, since a save that changes nothing
// leaves the file alone.
void BM_SaveGameBoy(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(0));
    const std::string& path = BenchFiles::instance().file(
        "save" + std::to_string(size / kMiB) + ".gb", [size] { return RandomImage(size, 10); });
    std::uint8_t bytes[] = {1, 2, 3, 4};
    for (auto _ : state) {
        ++bytes[0];
        int handle = Kelvarin_LoadROM(path.c_str());
        if (!handle || !Kelvarin_QueuePatch(bytes, 0x200, 4) ||
            !Kelvarin_QueuePatch(bytes, std::int32_t(size - 16), 4) ||
            !Kelvarin_SaveROM(path.c_str())) {
            state.SkipWithError("saving failed");
            break;
        }
        Kelvarin_ReleaseROM(handle);
    }
}
BENCHMARK(BM_SaveGameBoy)->Arg(4 * kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);

} // namespace
