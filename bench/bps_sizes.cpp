// Patch sizes of BPS creation on the generated pairs of the round-trip
// tests, beside a plain linear encoder (SourceRead where the target still
// equals the source at the same offset, TargetRead for the rest), with the
// time each creation takes. Prints a Markdown table for bench/README.md.
// Given a folder, writes the pairs there instead (case N as N-source.bin
// and N-target.bin, a line "N name" each on standard output), for
// bench/run-bps.sh to time the whole command on.
//     kelvarin_bps_sizes [scale] [folder]    (scale 1: 256 KiB images)
#include "ips/bps_patch.h"
#include "ips/checksummed_patch_fixtures.h"
#include "platform/file_system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace checksummed_fixtures;

int main(int argc, char** argv) {
    const std::size_t scale = argc > 1 ? std::size_t(std::atoi(argv[1])) : 1;
    if (argc > 2) {
        int n = 0;
        for (const Pair& pair : GeneratedPairs(scale)) {
            const std::string stem = std::string(argv[2]) + "/" + std::to_string(n);
            if (!platform::WriteFileAtomically(stem + "-source.bin", pair.source) ||
                !platform::WriteFileAtomically(stem + "-target.bin", pair.target)) {
                std::fprintf(stderr, "cannot write %s\n", stem.c_str());
                return 1;
            }
            std::printf("%d %s\n", n++, pair.name.c_str());
        }
        return 0;
    }
    std::printf("| case | source | target | BPS | linear | ratio | create ms |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Pair& pair : GeneratedPairs(scale)) {
        const auto start = std::chrono::steady_clock::now();
        const Bytes patch = bps::Create(pair.source, pair.target);
        const auto took = std::chrono::steady_clock::now() - start;
        const Bytes linear = LinearBps(pair.source, pair.target);
        std::printf("| %s | %zu | %zu | %zu | %zu | %.1f | %lld |\n", pair.name.c_str(),
                    pair.source.size(), pair.target.size(), patch.size(), linear.size(),
                    double(linear.size()) / double(patch.size()),
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    }
    return 0;
}
