/*
 * Each calculator reads a byte span and returns a sum cut to the checksum's width; its Fix partner
 * stores that value in the same span. A Fix must run after the last other change to the bytes it
 * covers, since later edits are not noticed. The caller makes sure that the header bytes lie
 * inside the span.
 */
#include "rom/rom_checksums.h"

#include <bit>

namespace rom {

namespace {

std::uint32_t PlainSum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

// The sum of `bytes` as they fill `length` bytes (a power of two at
// least their size) in the console's mirroring.
std::uint32_t MirroredSum(std::span<const std::uint8_t> bytes, std::size_t length) {
    if (bytes.empty()) {
        return 0;
    }
    if (bytes.size() >= length) {
        return PlainSum(bytes.first(length));
    }
    const std::size_t half = length / 2;
    if (bytes.size() <= half) {
        return 2 * MirroredSum(bytes, half);
    }
    // A 3 MiB image fills 4 MiB: the first 2 MiB count once, and the last 1 MiB, taken with a
    // length of 2 MiB, counts twice.
    return PlainSum(bytes.first(half)) + MirroredSum(bytes.subspan(half), half);
}

} // namespace

std::uint16_t SnesChecksum(std::span<const std::uint8_t> image) {
    return std::uint16_t(MirroredSum(image, std::bit_ceil(image.size())));
}

std::uint16_t FixSnesChecksum(std::span<std::uint8_t> image, std::size_t headerOffset) {
    std::uint8_t* pair = image.data() + headerOffset + kSnesComplementAt;
    // These four bytes add up to 1FEh, and so does any finished pair, because a byte and its
    // complement add up to FFh. The stored sum therefore still holds when the image is summed
    // again.
    pair[0] = 0xFF;
    pair[1] = 0xFF;
    pair[2] = 0x00;
    pair[3] = 0x00;
    const std::uint16_t sum = SnesChecksum(image);
    const std::uint16_t complement = std::uint16_t(sum ^ 0xFFFF);
    pair[0] = std::uint8_t(complement);
    pair[1] = std::uint8_t(complement >> 8);
    pair[2] = std::uint8_t(sum);
    pair[3] = std::uint8_t(sum >> 8);
    return sum;
}

std::uint16_t GenesisChecksum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::size_t i = kGenesisSummedFrom; i < image.size(); i += 2) {
        const std::uint32_t low = i + 1 < image.size() ? image[i + 1] : 0;
        sum += std::uint32_t(image[i]) << 8 | low;
    }
    return std::uint16_t(sum);
}

std::uint16_t FixGenesisChecksum(std::span<std::uint8_t> image) {
    // The sum starts at 200h, past the checksum's own bytes, so storing it does not change it.
    const std::uint16_t sum = GenesisChecksum(image);
    image[kGenesisChecksumOffset] = std::uint8_t(sum >> 8);
    image[kGenesisChecksumOffset + 1] = std::uint8_t(sum);
    return sum;
}

std::uint8_t GameBoyHeaderChecksum(std::span<const std::uint8_t> image) {
    std::uint8_t x = 0;
    for (std::size_t i = 0x134; i <= 0x14C; ++i) {
        // The value wraps at 8 bits: 25 zero bytes give E7h.
        x = std::uint8_t(x - image[i] - 1);
    }
    return x;
}

std::uint8_t FixGameBoyHeaderChecksum(std::span<std::uint8_t> image) {
    const std::uint8_t x = GameBoyHeaderChecksum(image);
    image[kGameBoyHeaderChecksumOffset] = x;
    return x;
}

} // namespace rom
