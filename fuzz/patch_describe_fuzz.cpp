// The describing command's reading of IPS, BPS and UPS files, and the
// expansion of an image, on any bytes. A description's ranges must be
// sorted and apart and lie inside what the patch can write; an expansion
// must give the size asked for or refuse.
// Input: a mode byte, then the patch or image bytes.
#include "fuzz_support.h"

#include "ips/bps_patch.h"
#include "ips/digests.h"
#include "ips/patch_description.h"
#include "rom/rom_expand.h"

#include <cstdlib>

namespace {

void CheckDescription(std::span<const std::uint8_t> patch) {
    patchinfo::Description d;
    bool recognised = false;
    if (!patchinfo::DescribePatch("fuzz.bin", patch, d, recognised)) {
        return;
    }
    for (std::size_t i = 0; i < d.ranges.size(); ++i) {
        if (d.ranges[i].start >= d.ranges[i].end ||
            (i > 0 && d.ranges[i - 1].end >= d.ranges[i].start)) {
            std::abort();
        }
    }
    if (d.format == patchinfo::Format::Bps && !d.ranges.empty() &&
        d.ranges.back().end > d.targetSize) {
        std::abort();
    }
    if (d.format == patchinfo::Format::Ups && !d.ranges.empty() &&
        d.ranges.back().end > std::max(d.sourceSize, d.targetSize)) {
        std::abort();
    }
}

void CheckExpansion(std::span<const std::uint8_t> file, std::uint8_t mode) {
    rom::ExpandRequest request;
    const SystemType systems[] = {SystemType::Snes, SystemType::Nes, SystemType::GameBoy};
    request.system = systems[mode % 3];
    request.header = (mode & 4) && file.size() >= 512 ? 512 : 0;
    if (request.system == SystemType::Snes) {
        request.mapping.layout = (mode & 8) ? MappingLayout::HiRom : MappingLayout::LoRom;
        request.mapping.headerOffset = (mode & 8) ? 0xFFC0 : 0x7FC0;
        if (file.size() <
            std::size_t(request.header) + std::size_t(request.mapping.headerOffset) + 0x40) {
            return;
        }
    }
    request.newSize = std::int64_t(0x8000) << (mode >> 5);
    request.fill = mode;
    const platform::Bytes bytes(file.begin(), file.end());
    const rom::ExpandResult result = rom::ExpandImage(bytes, request);
    if (!result.refusal.empty()) {
        return;
    }
    if (request.system != SystemType::Nes &&
        std::int64_t(result.file.size()) != request.header + request.newSize) {
        std::abort();
    }
    if (result.file.size() <= bytes.size()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    CheckDescription(rest);
    if (rest.size() <= 0x10000) {
        CheckExpansion(rest, data[0]);
        (void)digests::ComputeMd5(rest);
        (void)digests::ComputeSha1(rest);
    }
    return 0;
}
