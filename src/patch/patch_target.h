// Where a patch session sends its writes: the pending patches of the
// loaded image in a run, a recorder in tests.
#pragma once

#include <cstdint>
#include <span>

namespace patch {

class PatchTarget {
  public:
    virtual ~PatchTarget() = default;
    // Queues `bytes` for the image at `address` (an image offset, or a CPU
    // address above the image size). False with the last error set when
    // it cannot be queued.
    virtual bool queuePatch(std::span<const std::uint8_t> bytes, std::int32_t address) = 0;
    // Image offset of a CPU address.
    virtual std::int32_t addressToOffset(std::int32_t address) = 0;
    // CPU address of an image offset.
    virtual std::int32_t offsetToAddress(std::int32_t offset) = 0;
    // Size of the image in bytes: every queued byte must lie below it.
    virtual std::int64_t imageSize() = 0;
    // Replaces the image's mapping base (a jsl with a decimal operand).
    virtual void setMappingBase(std::int32_t base) = 0;
};

} // namespace patch
