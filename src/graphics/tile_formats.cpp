/*
 * Looks up tile format names and ROM file extensions in one constant table. Names are found by
 * binary search, so the rows must stay in ascending order under CompareFormatNames; extensions and
 * offered names are found by scanning. FindTileFormat goes through graphics::TileFormatNamed to
 * LookUpTileFormat and turns a failure into a reported diagnostic and TileFormat::None.
 * FormatFromExtension yields a name, not a layout, so its result still has to be looked up.
 */
#include "graphics/tile_formats.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "messages/error_record.h"

#include <array>
#include <cctype>

namespace graphics {

namespace {

// Sized by its rows: a new name is one more row.
constexpr auto kTileFormatRows = std::to_array<TileFormatRow>({
    {"GB", "gb", TileFormat::Interleaved2Swapped, 6},
    {"GB1", nullptr, TileFormat::Mono1, 5},
    {"GB2", nullptr, TileFormat::Interleaved2Swapped, 7},
    {"GB4", "gbc", TileFormat::Interleaved2Swapped, 8},
    {"GEN", "smd", TileFormat::Packed4, 9},
    {"GEN", "bin", TileFormat::Packed4},
    {"GEN", "md", TileFormat::Packed4},
    {"GEN", "gen", TileFormat::Packed4},
    {"MODE7", nullptr, TileFormat::Linear8, 13},
    {"NES", "nes", TileFormat::Planar2, 4},
    // An old name that passes the command line's check and is then
    // refused as an unknown format.
    {"NES1", nullptr, TileFormat::None},
    // Never chosen by extension: the NES row above answers "nes" first.
    {"NES2", "nes", TileFormat::Planar2, 10},
    {"NGP", "ngp", TileFormat::Packed2Words, 11},
    {"NGP", "ngc", TileFormat::Packed2Words},
    {"SNES", nullptr, TileFormat::Interleaved4, 3},
    {"SNES1", nullptr, TileFormat::Interleaved4, 1},
    {"SNES2", "smc", TileFormat::Interleaved2, 2},
    {"SNES2", "fig", TileFormat::Interleaved2},
    {"SNES2", "sfc", TileFormat::Interleaved2},
    {"SNES2", "swc", TileFormat::Interleaved2},
    {"SNES8", nullptr, TileFormat::Interleaved8, 12},
});

} // namespace

constinit const std::span<const TileFormatRow> kTileFormatTable = kTileFormatRows;

bool IsTileFormatRowName(std::string_view name) {
    for (const TileFormatRow& row : kTileFormatTable) {
        if (CompareFormatNames(name, row.name) == 0) {
            return true;
        }
    }
    return false;
}

std::string OfferedTileFormatNames() {
    std::string list;
    // The list ends at the first place that no row holds, so the offered numbers must run from 1
    // without a gap. With this table the text starts "SNES1, SNES2, SNES, NES".
    for (int place = 1;; ++place) {
        const TileFormatRow* found = nullptr;
        for (const TileFormatRow& row : kTileFormatTable) {
            found = row.offered == place ? &row : found;
        }
        if (found == nullptr) {
            return list;
        }
        list += list.empty() ? "" : ", ";
        list += found->name;
    }
}

int CompareFormatNames(std::string_view a, std::string_view b) {
    return CompareIgnoringCase(a, b);
}

TileFormat LookUpTileFormat(std::string_view name) {
    int low = 0;
    int high = static_cast<int>(kTileFormatTable.size()) - 1;
    while (low <= high) {
        // Rows that share a name must share a layout, since the search stops at whichever it meets
        // first: "gen" is compared with row 10 (NES1, counting from 0), then matches row 4, one of
        // four GEN rows.
        const int middle = (low + high) / 2;
        const int order = CompareFormatNames(name, kTileFormatTable[middle].name);
        if (order == 0) {
            return kTileFormatTable[middle].format;
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return TileFormat::None;
}

Result<TileFormat> TileFormatNamed(const char* name) {
    // A null name becomes None here because a string_view cannot be made from a null pointer. A
    // name whose row holds None fails just like one without a row.
    const TileFormat format = name ? LookUpTileFormat(name) : TileFormat::None;
    if (format == TileFormat::None) {
        return Diagnostic::of(KVERR_FORMAT_BAD, "unknown", {name ? name : ""});
    }
    return format;
}

} // namespace graphics

graphics::TileFormat FindTileFormat(const char* name) {
    const Result<graphics::TileFormat> format = graphics::TileFormatNamed(name);
    if (!format) {
        Report(format.diagnostic());
        return graphics::TileFormat::None;
    }
    return format.value();
}

int FormatFromExtension(std::string_view path, std::string& out) {
    if (LastExtensionDot(path)) {
        const std::string_view extension = LastExtension(path);
        // The first matching row in table order wins, whatever the case of the letters: SFC gives
        // SNES2.
        for (const auto& row : graphics::kTileFormatTable) {
            if (row.extension && graphics::CompareFormatNames(extension, row.extension) == 0) {
                out = row.name;
                return 1;
            }
        }
    }
    out = "???";
    return 0;
}
