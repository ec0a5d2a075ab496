/*
 * Turns the option words of a tile command into a TileOptions, or into the diagnostic for the
 * first thing that cannot stand. For each word ReadTileOptions checks the name, then that a value
 * is present, then reads the value through the helpers, which return an empty optional for
 * unreadable text and leave the message to the caller. Rules between options are checked after the
 * last word, so they hold in whatever order the options came.
 */
#include "graphics/tile_options.h"

#include "common/ascii.h"
#include "messages/diagnostic.h"

#include <string>
#include <string_view>

namespace graphics {

namespace {

// Used only in the message for an unknown option; ReadTileOptions tests the names itself, so a new
// option has to be added in both places.
constexpr const char* kOptionNames = "--palette, --tiles, --width, --cells, --tilemap and --budget";

std::optional<std::int64_t> HexValue(std::string_view digits) {
    // Eight hexadecimal digits are 32 bits, so the value cannot pass FFFFFFFFh. Leading zeros
    // count towards the eight.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        const char l = LowerAscii(c);
        int d = 0;
        if (l >= '0' && l <= '9') {
            d = l - '0';
        } else if (l >= 'a' && l <= 'f') {
            d = l - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + d;
    }
    return value;
}

// A number as the command line writes them: decimal digits, or
// hexadecimal digits ending with h or starting with $ or 0x; 32 bits.
std::optional<std::int64_t> NumberValue(std::string_view text) {
    // The prefixes are tried before the h ending, and the length tests demand something besides
    // the mark: a lone $ or h falls through to the decimal loop and is refused there. 10 reads as
    // ten; 10h, $10 and 0x10 read as sixteen.
    if (text.size() > 1 && text[0] == '$') {
        return HexValue(text.substr(1));
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return HexValue(text.substr(2));
    }
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        return HexValue(text.substr(0, text.size() - 1));
    }
    // The largest 32-bit number, 4294967295, has ten digits, and any ten digits fit in 64 bits, so
    // the range can wait until after the loop.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 0xFFFFFFFFll ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<std::int32_t> AddressValue(std::string_view text) {
    const auto value = NumberValue(text);
    if (!value) {
        return std::nullopt;
    }
    // The 32 bits are kept as they are, so addresses from 80000000h up become negative: FFFFFFFFh
    // is stored as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::optional<int> CountValue(std::string_view text, int least, int most) {
    const auto value = NumberValue(text);
    // The limits are compared in 64 bits, before the cast could change a number too large for int.
    if (!value || *value < least || *value > most) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

Diagnostic Bad(const OptionWord& word, const std::string& why) {
    return Diagnostic::of(KVERR_OPTION_BAD, "unknown", {word.name, word.value, why});
}

// An option that cannot stand as it is given, whatever its value.
Diagnostic Refuse(const char* name, const std::string& why) {
    return Diagnostic::of(KVERR_OPTION_REFUSED, "unknown", {name, why});
}

// Hexadecimal digits with a letter but no h (1F000): the common slip of
// an address copied from a hex editor.
bool LacksItsH(std::string_view text) {
    bool letter = false;
    for (char c : text) {
        const char l = LowerAscii(c);
        if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) {
            return false;
        }
        letter = letter || l >= 'a';
    }
    return letter;
}

// The refusal of an address that does not read.
Diagnostic BadAddress(const OptionWord& word, std::string_view address, const std::string& why) {
    // Callers pass an empty address when another part of the value is at fault, which selects
    // `why`. For snes:1F000 the address is 1F000 and the message proposes 1F000h.
    if (LacksItsH(address)) {
        return Bad(word, "hexadecimal numbers end with h: " + std::string(address) + "h");
    }
    return Bad(word, why);
}

// "NAME:ADDRESS" and what follows a second colon.
struct NamedAddress {
    std::string_view name;
    std::string_view address;
    std::optional<std::string_view> rest;
};

std::optional<NamedAddress> SplitNamedAddress(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    NamedAddress parts;
    parts.name = text.substr(0, colon);
    std::string_view after = text.substr(colon + 1);
    const std::size_t second = after.find(':');
    // Without a second colon `second` is npos and substr takes all that is left. snes:7C000h:32x28
    // splits into snes, 7C000h and 32x28. A trailing colon gives a `rest` that is present but
    // empty, which both options refuse.
    parts.address = after.substr(0, second);
    if (second != std::string_view::npos) {
        parts.rest = after.substr(second + 1);
    }
    return parts;
}

} // namespace

Result<TileOptions> ReadTileOptions(const std::vector<OptionWord>& words, const char* command) {
    TileOptions options;
    // A repeated option replaces its earlier value.
    for (const OptionWord& word : words) {
        const std::string_view name = word.name;
        // This test lets the last else below stand for budget alone; a name admitted here without
        // its own branch would be read as a budget.
        const bool known = name == "palette" || name == "tiles" || name == "width" ||
                           name == "cells" || name == "tilemap" || name == "budget";
        if (!known) {
            return Diagnostic::of(KVERR_OPTION_UNKNOWN, "unknown",
                                  {word.name, command ? command : "", kOptionNames});
        }
        if (!word.hasValue) {
            return Refuse(word.name.c_str(), "the option needs a value");
        }
        const std::string_view value = word.value;
        if (name == "palette") {
            const auto parts = SplitNamedAddress(value);
            const auto system = parts ? PaletteSystemNamed(parts->name) : std::nullopt;
            const auto address = parts ? AddressValue(parts->address) : std::nullopt;
            // The address is handed on only when the system is known and nothing follows the
            // address, so the hint about h appears only where the address itself did not read.
            if (!system || !address || parts->rest) {
                return BadAddress(word, parts && system && !parts->rest ? parts->address : "",
                                  "give SYSTEM:ADDRESS, the system snes, gbc, gb, nes or gen "
                                  "(snes:1F000h)");
            }
            options.palette = PaletteOption{*system, *address};
        } else if (name == "tiles") {
            options.tiles = CountValue(value, 1, 262144);
            if (!options.tiles) {
                return Bad(word, "give a number of tiles from 1 to 262144");
            }
        } else if (name == "width") {
            options.width = CountValue(value, 1, 512);
            if (!options.width) {
                return Bad(word, "give the picture's width in tiles, 1 to 512");
            }
        } else if (name == "cells") {
            const auto order = CellOrderNamed(value);
            if (!order) {
                return Bad(word, "give 8x8, 8x16 or 16x16");
            }
            options.cells = *order;
            // Set even for 8x8, the default, so that the tilemap rule below can tell a given order
            // from none.
            options.cellsGiven = true;
        } else if (name == "tilemap") {
            const auto parts = SplitNamedAddress(value);
            const auto kind = parts ? TilemapKindNamed(parts->name) : std::nullopt;
            const auto address = parts ? AddressValue(parts->address) : std::nullopt;
            if (!kind || !address) {
                return BadAddress(word, parts && kind ? parts->address : "",
                                  "give KIND:ADDRESS or KIND:ADDRESS:COLUMNSxROWS, the kind snes, "
                                  "gb or nes (snes:7C000h:32x28)");
            }
            TilemapOption map{*kind, *address, std::nullopt, std::nullopt};
            if (parts->rest) {
                const std::string_view size = *parts->rest;
                // The first x divides the size, so hexadecimal columns are written with h or $:
                // 20hx28 is 32 columns and 28 rows.
                const std::size_t x = size.find_first_of("xX");
                const auto columns = x == std::string_view::npos
                                         ? std::nullopt
                                         : CountValue(size.substr(0, x), 1, 512);
                const auto rows = x == std::string_view::npos
                                      ? std::nullopt
                                      : CountValue(size.substr(x + 1), 1, 512);
                if (!columns || !rows) {
                    return Bad(word, "give the map's size as COLUMNSxROWS, each 1 to 512 (32x28)");
                }
                map.columns = columns;
                map.rows = rows;
            }
            options.tilemap = map;
        } else {
            options.budget = CountValue(value, 1, 1024);
            if (!options.budget) {
                return Bad(word, "give a number of tiles from 1 to 1024");
            }
        }
    }
    if (options.tilemap && (options.cellsGiven || options.tiles || options.width)) {
        return Refuse("tilemap",
                      "a tilemap places its tiles itself: leave out --cells, --tiles and --width");
    }
    if (options.budget && !options.tilemap) {
        return Refuse("budget", "a budget counts the tiles of a tilemap: give --tilemap too");
    }
    return options;
}

} // namespace graphics
