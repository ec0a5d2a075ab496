// Unsigned little-endian numbers read from bytes.
#pragma once

#include <cstdint>
#include <span>

// The bytes as one little-endian number (at most four bytes count).
inline std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

inline std::uint32_t ReadLittle16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

inline std::uint32_t ReadLittle32(const std::uint8_t* p) {
    return ReadLittle16(p) | ReadLittle16(p + 2) << 16;
}
