// The tile format names that the tile commands accept, the ROM file
// extensions that choose one by default, and the lookups over them.
#pragma once

#include "graphics/tile_codecs.h"
#include "messages/diagnostic.h"

#include <span>
#include <string>
#include <string_view>

namespace graphics {

struct TileFormatRow {
    const char* name;
    const char* extension; // nullptr: no extension selects this row
    TileFormat format;     // None: a name the commands take and then refuse
    // The name's place in the list that messages offer (1 the first), on
    // one row of the name; 0 on its other rows and for names not offered.
    int offered = 0;
};

// Sorted by name (without regard to case) for the binary search; a name
// with two extensions has two rows. The one list of tile format names:
// the command line's check and its fault message read it too.
extern const std::span<const TileFormatRow> kTileFormatTable;

// Whether the table has a row named `name` (without regard to case).
[[nodiscard]] bool IsTileFormatRowName(std::string_view name);

// The offered names in their order, separated by ", ".
[[nodiscard]] std::string OfferedTileFormatNames();

// Case-insensitive comparison of two names as unsigned bytes: <0, 0, >0.
int CompareFormatNames(std::string_view a, std::string_view b);

// The layout of a format name, by binary search; TileFormat::None when
// the name is not in the table.
TileFormat LookUpTileFormat(std::string_view name);

// The layout of a format name, or the failure "Unknown format: [data0]".
Result<TileFormat> TileFormatNamed(const char* name);

} // namespace graphics

// The same with the failure stored as the last error: the layout, or
// TileFormat::None (0) with the last error set to "Unknown format: [data0]".
graphics::TileFormat FindTileFormat(const char* name);

// Writes the default format name of a ROM file into `out` and returns 1;
// without a known extension in the file's last path component, writes
// "???" and returns 0.
int FormatFromExtension(std::string_view path, std::string& out);
