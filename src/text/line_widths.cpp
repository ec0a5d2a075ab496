/*
 * Measures an encoded string against a text box and moves its breaks to fit. Both public functions
 * first have Codes turn the bytes into one record per code, with its position, width and flags,
 * and then walk those records with a running width. MeasureBox only reports what is too wide or
 * too long. WrapToBox decides in one pass which spaces become breaks and copies the codes in a
 * second. Nothing is kept between calls, and the input bytes are not changed.
 */
#include "text/line_widths.h"

#include "text/char_table.h"

namespace text {

namespace {

// The codes of a string with what measuring needs of each.
struct MeasuredCode {
    std::size_t start;
    std::size_t length;
    std::int32_t width; // Font::kNoWidth when the code has none
    bool lineBreak;
    bool end;
    bool page;
    bool space;
};

// The list is empty when the font number is out of range or the bytes do not decode. Font numbers
// start at 1, slots at 0.
std::vector<MeasuredCode> Codes(CharTable& table, int font, std::span<const std::uint8_t> bytes) {
    std::vector<CharTable::CodeRead> codes;
    std::vector<MeasuredCode> out;
    if (font < 1 || font > CharTable::kSlotCount || !table.decodeListing(font, bytes, codes)) {
        return out;
    }
    const Font& main = table.slot(font - 1);
    for (const CharTable::CodeRead& code : codes) {
        // A code may come from another table of the font, so its flags, width and text are read
        // from the table that decoded it.
        const Font& f = *main.table(code.table);
        const std::uint8_t flags = f.entryFlags[static_cast<std::size_t>(code.entry)];
        const std::optional<std::string_view> t = table.textOf(f, code.entry);
        out.push_back({code.start, code.length, f.width(code.entry), (flags & ENTRY_NEWLINE) != 0,
                       (flags & ENTRY_TERMINAL) != 0, (flags & ENTRY_PAGE) != 0, t && *t == " "});
    }
    return out;
}

// A code marked page is not exempt: unless it is also a line break or an end, it needs a width.
bool TakesNoRoom(const MeasuredCode& code) {
    return code.lineBreak || code.end;
}

} // namespace

BoxMeasure MeasureBox(CharTable& table, int font, std::span<const std::uint8_t> bytes,
                      const BoxSize& box) {
    BoxMeasure result;
    std::int32_t line = 1;
    std::int32_t width = 0;
    std::int32_t page = 1;
    std::int32_t pageLines = 1;
    bool lineEmpty = true;
    auto endLine = [&] {
        // A line exactly as wide as the box fits.
        if (box.width > 0 && width > box.width) {
            result.faults.push_back({BoxFault::Kind::Line, line, width});
        }
    };
    auto endPage = [&] {
        if (box.lines > 0 && pageLines > box.lines) {
            result.faults.push_back({BoxFault::Kind::Page, page, pageLines});
        }
    };
    const std::vector<MeasuredCode> codes = Codes(table, font, bytes);
    for (const MeasuredCode& code : codes) {
        // The old line and page are closed before the counters restart, so the page code's own
        // width falls on the new page's first line.
        if (code.page) {
            endLine();
            endPage();
            ++page;
            ++line;
            pageLines = 1;
            width = 0;
            lineEmpty = true;
        }
        if (!TakesNoRoom(code)) {
            if (code.width == Font::kNoWidth) {
                // Only the first code without a width is kept. Measuring goes on, but such codes
                // add nothing to their line's width.
                if (!result.missing) {
                    result.missing = std::vector<std::uint8_t>(
                        bytes.begin() + static_cast<std::ptrdiff_t>(code.start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(code.start + code.length, bytes.size())));
                }
                continue;
            }
            width += code.width;
            lineEmpty = false;
        }
        if (code.lineBreak) {
            endLine();
            ++line;
            ++pageLines;
            width = 0;
            lineEmpty = true;
        }
    }
    // A line break right before the end opens no line of its own.
    if (lineEmpty && pageLines > 1 && !codes.empty() && line > 1) {
        --pageLines;
    } else {
        endLine();
    }
    endPage();
    return result;
}

std::vector<std::uint8_t> WrapToBox(CharTable& table, int font, std::span<const std::uint8_t> bytes,
                                    const BoxSize& box) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    if (box.width <= 0) {
        return out;
    }
    const std::vector<MeasuredCode> codes = Codes(table, font, bytes);
    const CharTable::EncodeIndex& index = table.encodeIndex(font - 1);
    if (index.newline < 0) {
        return out;
    }
    std::vector<std::uint8_t> lineBreak;
    // Values below 256 are the code byte itself; from 256 on they index twoByteCodes, so 258 means
    // entry 2. Its high byte is written first.
    if (index.newline < 256) {
        lineBreak.push_back(static_cast<std::uint8_t>(index.newline));
    } else {
        const std::uint16_t code =
            table.slot(font - 1).twoByteCodes[static_cast<std::size_t>(index.newline - 256)];
        lineBreak = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    }
    for (const MeasuredCode& code : codes) {
        if (!TakesNoRoom(code) && code.width == Font::kNoWidth) {
            return out;
        }
    }
    // Which space codes become line breaks.
    std::vector<bool> breakAt(codes.size(), false);
    std::int32_t width = 0;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lastSpace = kNone;    // on the current line
    std::int32_t widthAfterSpace = 0; // of the line's codes after it
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const MeasuredCode& code = codes[i];
        if (code.lineBreak || code.page) {
            width = 0;
            lastSpace = kNone;
            if (code.lineBreak) {
                continue;
            }
        }
        if (TakesNoRoom(code)) {
            continue;
        }
        if (code.space) {
            lastSpace = i;
            widthAfterSpace = 0;
            width += code.width;
            continue;
        }
        width += code.width;
        widthAfterSpace += code.width;
        // With codes 8 wide and a box of 40, "abc def" reaches 48 at "e": the space becomes the
        // break and width restarts at 16, for "de". The space is left out of widthAfterSpace
        // because it disappears.
        if (width > box.width && lastSpace != kNone) {
            breakAt[lastSpace] = true;
            width = widthAfterSpace;
            lastSpace = kNone;
        }
    }
    std::vector<std::uint8_t> wrapped;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(codes[i].start);
        if (breakAt[i]) {
            wrapped.insert(wrapped.end(), lineBreak.begin(), lineBreak.end());
        } else {
            wrapped.insert(wrapped.end(), from,
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                               codes[i].start + codes[i].length, bytes.size())));
        }
    }
    return wrapped;
}

} // namespace text
