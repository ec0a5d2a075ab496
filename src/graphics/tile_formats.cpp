#include "graphics/tile_formats.h"

#include "messages/error_record.h"

#include <cctype>

namespace graphics {

const std::array<TileFormatRow, 20> kTileFormatTable = {{
    {"GB", "gb", TileFormat::Interleaved2Swapped},
    {"GB1", nullptr, TileFormat::Mono1},
    {"GB2", nullptr, TileFormat::Interleaved2Swapped},
    {"GB4", "gbc", TileFormat::Interleaved2Swapped},
    {"GEN", "smd", TileFormat::Packed4},
    {"GEN", "bin", TileFormat::Packed4},
    {"GEN", "md", TileFormat::Packed4},
    {"GEN", "gen", TileFormat::Packed4},
    {"MODE7", nullptr, TileFormat::Linear8},
    {"NES", "nes", TileFormat::Planar2},
    // Never chosen by extension: the NES row above answers "nes" first.
    {"NES2", "nes", TileFormat::Planar2},
    {"NGP", "ngp", TileFormat::Packed2Words},
    {"NGP", "ngc", TileFormat::Packed2Words},
    {"SNES", nullptr, TileFormat::Interleaved4},
    {"SNES1", nullptr, TileFormat::Interleaved4},
    {"SNES2", "smc", TileFormat::Interleaved2},
    {"SNES2", "fig", TileFormat::Interleaved2},
    {"SNES2", "sfc", TileFormat::Interleaved2},
    {"SNES2", "swc", TileFormat::Interleaved2},
    {"SNES8", nullptr, TileFormat::Interleaved8},
}};

int CompareFormatNames(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

TileFormat LookUpTileFormat(std::string_view name) {
    int low = 0;
    int high = static_cast<int>(kTileFormatTable.size()) - 1;
    while (low <= high) {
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

} // namespace graphics

graphics::TileFormat FindTileFormat(const char* name) {
    const graphics::TileFormat format =
        name ? graphics::LookUpTileFormat(name) : graphics::TileFormat::None;
    if (format == graphics::TileFormat::None) {
        Kelvarin_SetLastError(KVERR_FORMAT_BAD, "unknown", 0, 0, name ? name : "");
    }
    return format;
}

int FormatFromExtension(std::string_view path, std::string& out) {
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("\\/");
    if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator)) {
        const std::string_view extension = path.substr(dot + 1);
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
