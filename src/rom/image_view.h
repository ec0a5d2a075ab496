// One view of a ROM image that every subsystem reads and writes through:
// its size, its bytes by image offset, the writes queued for it, and its
// mapping between CPU addresses and image offsets. The loaded image is
// one such view (LoadedImageView); tests build a MemoryImageView over
// bytes of their own.
//
// Failures follow the error record: an operation that fails returns
// false (or nullopt / nullptr) with the failure stored as the last error
// (the loaded image's through the cores of rom_access.h, which the view
// reports).
#pragma once

#include "rom/rom_access.h"
#include "rom/rom_mapping.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rom {

class ImageView {
  public:
    virtual ~ImageView() = default;

    // Size of the image in bytes.
    [[nodiscard]] virtual std::int64_t size() = 0;
    // Fills `out` with the bytes from image offset `offset` on; bytes
    // outside the image read as 00. False (last error set) when the
    // image cannot be read; `out` is then unspecified.
    [[nodiscard]] virtual bool read(std::int64_t offset, std::span<std::uint8_t> out) = 0;
    // Queues `bytes` to be written at image offset `offset` when the image
    // is saved. False (last error set) when they cannot be queued.
    [[nodiscard]] virtual bool queue(std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;

    // The image's mapping, worked out first when it is not yet known;
    // nullptr (last error set) when it cannot be.
    [[nodiscard]] virtual const RomMapping* mapping() = 0;
    // Replaces the linear mapping base (the patch language's jsl with a
    // decimal number); an image that maps by a layout keeps it.
    virtual void setMappingBase(std::int32_t base) = 0;

    // Image offset of the CPU address `address` by the mapping alone,
    // whatever its value (the addresses in code are CPU addresses even
    // where they are not above the image size). An NES or Game Boy CPU
    // address has 16 bits: a larger value can only be an image offset.
    // nullopt (last error set) when the mapping is not known.
    [[nodiscard]] virtual std::optional<std::int64_t> cpuToOffset(std::int32_t address);
    // CPU address of image offset `offset` (NES: -1 outside the PRG ROM);
    // nullopt (last error set) when the mapping is not known.
    [[nodiscard]] virtual std::optional<std::int32_t> offsetToCpu(std::int64_t offset);
    // Image offset of an address as the user types it: a value above the
    // image size is a CPU address, any other an image offset (NES and Game
    // Boy CPU addresses are never above an image's size, so there every
    // value is an offset). The result may lie outside the image; nullopt
    // (last error set) when the mapping is needed and not known.
    [[nodiscard]] virtual std::optional<std::int64_t> argumentToOffset(std::int32_t address);

    // The CPU address the processor starts at: the emulation-mode reset
    // vector of the cartridge header the mapping was found by; nullopt
    // without such a header, or when its bytes cannot be read.
    [[nodiscard]] virtual std::optional<std::int32_t> resetAddress();

    // The layout's rules by the view's mapping (rom_access.h says what each
    // gives); without a layout: nullopt, INT64_MAX, none, and offsets.
    // The image offset a pointer value of `bits` bits leads to, in the
    // bank of `context`.
    [[nodiscard]] std::optional<std::int64_t> pointerTarget(std::uint32_t value, int bits,
                                                            std::int64_t context);
    // The pointer value of the byte at image offset `offset`.
    [[nodiscard]] std::optional<std::uint32_t> pointerValue(std::int64_t offset);
    // Where the bytes the CPU sees one after another from `offset` end.
    [[nodiscard]] std::int64_t windowEnd(std::int64_t offset);
    // The cartridge header and the vectors, which text must never cover.
    [[nodiscard]] std::vector<ImageRange> protectedRanges();
    // The image offset of a bank-apart address; nullopt where it names no
    // byte of the image or the mapping is not known.
    [[nodiscard]] std::optional<std::int64_t> bankedOffset(BankedAddress address);
    // How image offset `offset` is printed (bank apart under a layout).
    [[nodiscard]] std::string addressText(std::int64_t offset);

  protected:
    // The reset vector of the header `known` was found by (nullptr: none).
    [[nodiscard]] std::optional<std::int32_t> resetAddressOf(const RomMapping* known);
};

// A write a MemoryImageView was asked to queue.
struct QueuedWrite {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// An image held in memory for tests: reads copy the bytes (00 outside
// them) and are counted; queued writes are recorded, not applied, and can
// be applied afterwards (saved()). The mapping is the one given (linear
// with base 0 unless told otherwise).
class MemoryImageView : public ImageView {
  public:
    explicit MemoryImageView(std::vector<std::uint8_t> bytes, RomMapping mapping = LinearMapping(0))
        : bytes_(std::move(bytes)), mapping_(mapping) {}

    [[nodiscard]] std::int64_t size() override { return std::int64_t(bytes_.size()); }
    [[nodiscard]] bool read(std::int64_t offset, std::span<std::uint8_t> out) override;
    [[nodiscard]] bool queue(std::int64_t offset, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] const RomMapping* mapping() override { return &mapping_; }
    void setMappingBase(std::int32_t base) override;

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The bytes for a test to change before it reads them.
    [[nodiscard]] std::vector<std::uint8_t>& mutableBytes() { return bytes_; }
    // The bytes with every queued write applied in order (the parts of a
    // write outside the bytes are dropped, as saving drops them).
    [[nodiscard]] std::vector<std::uint8_t> saved() const;

    static RomMapping LinearMapping(std::int32_t base) {
        RomMapping mapping;
        mapping.base = base;
        return mapping;
    }

    // What the tests look at and steer.
    int reads = 0;
    std::vector<std::int64_t> readOffsets;
    std::vector<QueuedWrite> writes;
    bool failReads = false;
    bool failQueues = false;

  private:
    std::vector<std::uint8_t> bytes_;
    RomMapping mapping_;
};

// The loaded image (rom_image.h, rom_access.h): reads through its page
// cache, writes into its queue of pending patches, its mapping detected
// on first need (with the run log's lines as ever). Holds no state of its
// own, so a front may make one wherever it needs one.
class LoadedImageView final : public ImageView {
  public:
    // 0 when no image is loaded.
    [[nodiscard]] std::int64_t size() override;
    // Fails with "ROM not loaded" when no image is loaded.
    [[nodiscard]] bool read(std::int64_t offset, std::span<std::uint8_t> out) override;
    // A write wholly past the end of the image is queued where saving
    // never writes (the queue holds an offset above the image size as a
    // CPU address, so it cannot hold such an offset as it is).
    [[nodiscard]] bool queue(std::int64_t offset, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] const RomMapping* mapping() override;
    void setMappingBase(std::int32_t base) override;
    // Fails with "ROM not loaded" when no image is loaded, whatever the
    // address.
    [[nodiscard]] std::optional<std::int64_t> argumentToOffset(std::int32_t address) override;
    // By the mapping as it stands: asking for the reset address detects
    // nothing.
    [[nodiscard]] std::optional<std::int32_t> resetAddress() override;
};

} // namespace rom
