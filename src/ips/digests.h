// The message digests translators compare images with in ROM databases:
// MD5 and SHA-1, beside the CRC32 of patch_codec.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace digests {

using Md5 = std::array<std::uint8_t, 16>;
using Sha1 = std::array<std::uint8_t, 20>;

[[nodiscard]] Md5 ComputeMd5(std::span<const std::uint8_t> bytes);
[[nodiscard]] Sha1 ComputeSha1(std::span<const std::uint8_t> bytes);

// A digest as lower-case hexadecimal digits, as md5sum and sha1sum print it.
[[nodiscard]] std::string ToHex(std::span<const std::uint8_t> digest);

} // namespace digests
