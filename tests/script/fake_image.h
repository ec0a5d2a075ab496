// A plain image for the pointer routines: an image in memory whose
// strings end at the byte 00.
#pragma once

#include "rom/image_view.h"
#include "script/pointer_table.h"

#include <cstdint>
#include <string>
#include <vector>

// The image the fake reads through (a base, so that it is made first).
struct FakeImageBytes {
    explicit FakeImageBytes(std::size_t size) : view(std::vector<std::uint8_t>(size, 0xEE)) {}
    rom::MemoryImageView view;
};

class FakeImage final : private FakeImageBytes, public TextImageAccess {
  public:
    explicit FakeImage(std::size_t size)
        : FakeImageBytes(size), TextImageAccess(view), bytes(view.mutableBytes()) {}

    std::int32_t stringLength(std::span<const std::uint8_t> text) override {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == 0x00) {
                return std::int32_t(i + 1);
            }
        }
        return std::int32_t(text.size());
    }

    // Writes `text` and its terminal at `address`; returns the address after it.
    std::int32_t putString(std::int32_t address, const std::string& text) {
        for (char c : text) {
            bytes.at(std::size_t(address++)) = std::uint8_t(c);
        }
        bytes.at(std::size_t(address++)) = 0x00;
        return address;
    }
    // Writes `value` little-endian in `size` bytes at `address`.
    void putValue(std::int32_t address, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.at(std::size_t(address + i)) = std::uint8_t(value >> (8 * i));
        }
    }

    // The image's bytes, for a test to set before it reads them.
    std::vector<std::uint8_t>& bytes;
};
