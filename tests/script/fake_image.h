// A plain image for the pointer routines: a byte vector whose strings end
// at the byte 00.
#pragma once

#include "script/pointer_table.h"

#include <cstdint>
#include <string>
#include <vector>

class FakeImage final : public TextImageAccess {
  public:
    explicit FakeImage(std::size_t size) : bytes(size, 0xEE) {}

    void read(std::int32_t address, std::span<std::uint8_t> out) override {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::int64_t at = std::int64_t(address) + std::int64_t(i);
            out[i] = (at >= 0 && at < std::int64_t(bytes.size())) ? bytes[std::size_t(at)] : 0;
        }
    }
    std::int32_t stringLength(std::span<const std::uint8_t> text) override {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == 0x00) {
                return std::int32_t(i + 1);
            }
        }
        return std::int32_t(text.size());
    }
    std::int32_t imageSize() override { return std::int32_t(bytes.size()); }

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

    std::vector<std::uint8_t> bytes;
};
