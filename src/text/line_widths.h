// Whether the lines of an encoded string fit a text box, measured by the
// widths that a table gives its codes, and wrapping a string's lines at
// its spaces so that they do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CharTable;

namespace text {

struct BoxSize {
    std::int32_t width = 0; // pixels of a line; 0: lines are not measured
    std::int32_t lines = 0; // lines of a page; 0: pages are not counted
};

// What does not fit.
struct BoxFault {
    enum class Kind { Line, Page };
    Kind kind;
    std::int32_t number;  // the line of the string (from 1), or the page
    std::int32_t measure; // its width in pixels, or its lines
};

struct BoxMeasure {
    std::vector<BoxFault> faults;
    // The first entry (by code bytes) without a width, when one is met.
    std::optional<std::vector<std::uint8_t>> missing;
};

// Measures `bytes` (one string, its terminal code at the end) of font
// number `font`: every line (ended by a line-break code) whose codes are
// wider together than the box, and every page (begun by the string or a
// code marked page) of more lines than the box holds. Line-break and end
// codes take no room; every other code needs a width.
[[nodiscard]] BoxMeasure MeasureBox(CharTable& table, int font, std::span<const std::uint8_t> bytes,
                                    const BoxSize& box);

// Breaks the lines of `bytes` that are wider than the box: at the last
// space code (a code whose text is a single space) before the code that
// passes the box's width, the font's line-break code takes the space's
// place; a word wider than the box stays whole on its line. Control codes are never split. The
// string is returned as it is when the font has no line-break code, or when a code has no width.
[[nodiscard]] std::vector<std::uint8_t>
WrapToBox(CharTable& table, int font, std::span<const std::uint8_t> bytes, const BoxSize& box);

} // namespace text
