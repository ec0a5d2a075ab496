// How a game stores one string: ended by a terminal code, in a fixed
// number of bytes filled up with a pad byte, or after a count of its
// bytes. The dump measures and decodes strings in their form; the
// inserter shapes each encoded string into it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A control code inside the text followed by a pointer to another string
// (a "jump to text" code, say): the code's byte and the pointer's size in
// bytes, 1 to 4. Size 0: the text holds no such pointers.
struct EmbeddedPointer {
    std::uint8_t code = 0;
    std::int32_t size = 0;
};

struct StringForm {
    enum class Kind { Terminated, Fixed, Prefixed };
    Kind kind = Kind::Terminated;
    std::int32_t length = 0;    // Fixed: bytes of every string
    std::uint8_t pad = 0;       // Fixed: the byte after the text
    std::int32_t prefix = 0;    // Prefixed: bytes of the count (1 or 2, little-endian)
    EmbeddedPointer embedded{}; // pointers inside the text, in every kind
};

// The bytes the string at the start of `bytes` occupies in `form`; for a
// terminated string `terminated`, the length the character table gives.
[[nodiscard]] std::int32_t FormStringLength(const StringForm& form,
                                            std::span<const std::uint8_t> bytes,
                                            std::int32_t terminated);

// The bytes of the text of a fixed-length or length-prefixed string at
// the start of `bytes` (trailing pad bytes left out), nullopt for a
// terminated string.
[[nodiscard]] std::optional<std::span<const std::uint8_t>>
FormStringText(const StringForm& form, std::span<const std::uint8_t> bytes);

// Why an encoded string does not fit its form.
enum class ShapeFault { None, TooLong };

// The string's bytes in `form` from its encoding (`terminal` the bytes of
// the terminal code that ends `encoded`): the terminal code replaced by
// pad bytes up to the fixed length, or a count before the text. Sets
// `fault` when the text does not fit (longer than the fixed length or the
// count can give); the result is then empty.
[[nodiscard]] std::vector<std::uint8_t> ShapeString(const StringForm& form,
                                                    std::span<const std::uint8_t> encoded,
                                                    std::size_t terminal, ShapeFault& fault);

// The most text bytes a string of `form` holds (terminated: none).
[[nodiscard]] std::optional<std::int64_t> FormCapacity(const StringForm& form);
