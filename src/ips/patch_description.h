// What a patch file holds, read without applying it: its format, its
// records or actions, the ranges it writes and, for BPS and UPS, the
// source and target it expects. Nothing is written.
#pragma once

#include "ips/patch_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace patchinfo {

enum class Format { Ips, Bps, Ups };

// Positions [start, end) that a patch writes: file offsets for IPS,
// offsets of the target for BPS and UPS.
struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct Description {
    Format format = Format::Ips;
    std::size_t patchSize = 0;
    // IPS: records by kind and the bytes they write (overlaps counted
    // each time).
    std::size_t dataRecords = 0;
    std::size_t runRecords = 0;
    std::uint64_t bytesWritten = 0;
    // BPS and UPS.
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;
    // BPS: the metadata, and the actions and bytes of each kind (source
    // read, target read, source copy, target copy).
    std::vector<std::uint8_t> metadata;
    std::array<std::uint64_t, 4> actions{};
    std::array<std::uint64_t, 4> actionBytes{};
    // UPS: records and the bytes they change.
    std::size_t upsRecords = 0;
    std::uint64_t upsBytes = 0;
    // What the patch writes, sorted, touching ranges joined. For BPS
    // everything but what is read from the source at the same offset.
    std::vector<Range> ranges;
};

// Reads `patch` (named `name`) into `out`. A failure is in the words the
// apply command uses; `out.format` and `out.patchSize` are set whenever
// the format was recognised.
[[nodiscard]] Status DescribePatch(const char* name, std::span<const std::uint8_t> patch,
                                   Description& out, bool& recognised);

// Sorts `ranges` and joins those that overlap or touch.
[[nodiscard]] std::vector<Range> JoinRanges(std::vector<Range> ranges);

} // namespace patchinfo
