// Builds ROM image files for tests: an image of a given size with known
// bytes, optionally behind a copier header, in memory or in a Workspace.
//
//     RomBuilder rom(0x20000);            // 128 KiB of 00
//     rom.pattern().set(0x1234, {0xAB}).header(512);
//     std::string path = rom.writeTo(ws, "game.smc");
#pragma once

#include "support/workspace.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class RomBuilder {
  public:
    explicit RomBuilder(std::size_t imageSize, std::uint8_t fill = 0) : image_(imageSize, fill) {}

    // A copier header of `size` bytes in front of the image; its bytes are
    // EE so that a test sees when they are touched.
    RomBuilder& header(std::size_t size, std::uint8_t fill = 0xEE) {
        header_.assign(size, fill);
        return *this;
    }
    // Every byte becomes a function of its offset, so that each position
    // is recognisable: (offset * 7 + offset / 251) & 0xFF.
    RomBuilder& pattern() {
        for (std::size_t i = 0; i < image_.size(); ++i) {
            image_[i] = std::uint8_t(i * 7 + i / 251);
        }
        return *this;
    }
    RomBuilder& set(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            at(offset++) = b;
        }
        return *this;
    }
    RomBuilder& fill(std::size_t offset, std::size_t count, std::uint8_t byte) {
        for (std::size_t i = 0; i < count; ++i) {
            at(offset + i) = byte;
        }
        return *this;
    }
    // `count` 65816 long calls (22 lo hi bank) from `offset` on, four bytes
    // apart, all into `bank`.
    RomBuilder& longCalls(std::size_t offset, std::uint8_t bank, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            set(offset + 4 * i, {0x22, 0x00, 0x80, bank});
        }
        return *this;
    }

    // A Super NES internal header at image offset `offset` (7FC0h for
    // LoROM, FFC0h for HiROM, 40FFC0h for ExHiROM): a printable title,
    // map mode `mapMode`, plausible sizes, a checksum and complement that
    // add up to FFFFh unless `validChecksum` is false, and the reset vector.
    RomBuilder& snesHeader(std::size_t offset, std::uint8_t mapMode, std::uint16_t reset,
                           bool validChecksum = true) {
        const char title[] = "KELVARIN TEST IMAGE  ";
        for (std::size_t i = 0; i < 21; ++i) {
            at(offset + i) = std::uint8_t(title[i]);
        }
        set(offset + 0x15, {mapMode, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00});
        const std::uint16_t checksum = 0x1234;
        const std::uint16_t complement = validChecksum ? 0xFFFF - checksum : 0x1234;
        set(offset + 0x1C, {std::uint8_t(complement), std::uint8_t(complement >> 8),
                            std::uint8_t(checksum), std::uint8_t(checksum >> 8)});
        set(offset + 0x3C, {std::uint8_t(reset), std::uint8_t(reset >> 8)});
        return *this;
    }

    [[nodiscard]] const Bytes& image() const { return image_; }
    [[nodiscard]] std::uint8_t operator[](std::size_t offset) const { return image_.at(offset); }
    // The file's bytes: header, then image.
    [[nodiscard]] Bytes file() const {
        Bytes bytes = header_;
        bytes.insert(bytes.end(), image_.begin(), image_.end());
        return bytes;
    }
    // Writes the file into `ws` and returns its full path.
    std::string writeTo(const Workspace& ws, const std::string& name) const {
        ws.write(name, file());
        return ws.path(name);
    }

  private:
    std::uint8_t& at(std::size_t offset) {
        if (offset >= image_.size()) {
            throw std::out_of_range("RomBuilder: offset beyond the image");
        }
        return image_[offset];
    }
    Bytes header_;
    Bytes image_;
};

} // namespace testing_support
