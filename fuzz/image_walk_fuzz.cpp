// The operations that walk an image's bytes, over any image: decoding
// strings, the three string searches, the pointer-table search and walk,
// reading strings through a table, writing a dump, and drawing tiles in
// every format.
// Input: a control block of 16 bytes, then the image file (its system
// taken from the first control byte, which picks the file extension).
#include "fuzz_support.h"

#include "graphics/rom_tiles.h"
#include "graphics/tile_codecs.h"
#include "graphics/tile_formats.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/pointer_search.h"
#include "script/pointer_table.h"
#include "script/script_dump.h"
#include "text/char_table.h"
#include "text/string_codec.h"
#include "text/string_search.h"

#include <array>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// A table with a terminal, a line break, a parameter code and letters.
const char* const kTable = "[00] terminal\n[01] newline\n[02] \"<c @>\"\n[20] \" \"\n"
                           "[41] \"A\"\n[42] \"B\"\n[43] \"C\"\n[8140] \"k\"\n[FF] terminal\n";

int LoadedFont() {
    static const int font = [] {
        const std::string path = fuzzing::WriteScratch("walk.txt", std::string_view(kTable));
        return Kelvarin_LoadFont(path.c_str());
    }();
    return font;
}

const char* const kExtensions[] = {"smc", "fig", "nes", "gb", "gbc", "smd", "ngp"};

// Values a field may take: small, near the image, or absurd.
std::int32_t Pick(fuzzing::InputReader& in, std::int32_t imageSize) {
    const std::uint8_t kind = in.byte();
    const std::uint32_t raw = in.u16();
    switch (kind % 6) {
    case 0:
        return std::int32_t(raw % 8);
    case 1:
        return std::int32_t(raw) % (imageSize + 1);
    case 2:
        return std::int32_t(0x800000 + raw);
    case 3:
        return -std::int32_t(raw);
    case 4:
        return std::int32_t(0x7FFF0000 + raw);
    default:
        return std::int32_t(raw);
    }
}

void Searches(std::span<const std::uint8_t> pattern) {
    TheSearchState().reset();
    for (auto locate : {Kelvarin_Locate, Kelvarin_LocateWide, Kelvarin_LocateRelative}) {
        std::int32_t previous = -1;
        for (int i = 0; i < 64; ++i) {
            const std::int32_t at = locate(pattern.data(), std::int32_t(pattern.size()));
            if (at == LOCATE_END) {
                break;
            }
            if (at <= previous || at < 0 || at >= Kelvarin_GetROMSize()) {
                __builtin_trap(); // matches come in rising order inside the image
            }
            previous = at;
        }
    }
    TheSearchState().reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int font = LoadedFont();
    if (font == 0) {
        __builtin_trap();
    }
    fuzzing::InputReader control(data, std::min<std::size_t>(size, 16));
    fuzzing::InputReader in(data, size);
    (void)in.take(16);
    const auto image = in.rest();
    const std::uint8_t choice = control.byte();
    const std::string name = std::string("walk.") + kExtensions[choice % std::size(kExtensions)];
    const std::string path = fuzzing::WriteScratch(name, image);

    const int handle = Kelvarin_LoadROM(path.c_str());
    if (handle == 0) {
        return 0;
    }
    CurrentRomHandle() = handle;
    const std::int32_t imageSize = Kelvarin_GetROMSize();

    std::string text;
    int length = 0;
    for (int i = 0; i < 3; ++i) {
        (void)Kelvarin_Decode(font, Pick(control, imageSize), &text, &length);
        if (length < 0 || length > 1024) {
            __builtin_trap();
        }
    }
    Searches(image.first(std::min<std::size_t>(image.size(), 1 + choice % 5)));

    // The pointer-table search and walk, and the dump written through
    // them, as the dump commands use them. The search prints progress
    // dots.
    std::int32_t count = 0;
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t bank = 0;
    std::int32_t entrySize = 0;
    std::int32_t freq = 0;
    std::int32_t first = Pick(control, imageSize);
    const std::string dump = fuzzing::ScratchPath("dump.txt");
    if (Kelvarin_FindPointerTable(font, count, low, high, bank, entrySize, freq, first)) {
        (void)WriteScriptDump(dump, PointerTable{low, high, bank, entrySize, freq, first},
                              std::min(count, 64), "walk.txt", font);
    }
    low = Pick(control, imageSize);
    high = control.byte() % 2 ? Pick(control, imageSize) : 0;
    bank = control.byte() % 3 == 0 ? Pick(control, imageSize) : 0;
    entrySize = std::int32_t(control.byte() % 5);
    freq = 1 + std::int32_t(control.byte() % 4);
    first = Pick(control, imageSize);
    for (std::int32_t index : {0, 1, 7, 1000, -1}) {
        (void)Kelvarin_GetPointer(index, font, low, high, bank, entrySize, freq, first);
    }
    (void)Kelvarin_AdjustPointerTable(font, count, low, high, bank, entrySize, freq, first);
    (void)WriteScriptDump(dump, PointerTable{low, high, bank, entrySize, freq, first},
                          std::min(count, 64), "walk.txt", font);

    std::vector<std::uint8_t> pixels(32 * 16);
    for (const auto& row : graphics::kTileFormatTable) {
        if (row.format == graphics::TileFormat::None) {
            continue; // a name the tile commands refuse
        }
        (void)Kelvarin_DecodeTiles(pixels, 32, 16, Pick(control, imageSize), row.name);
        // A colour number fits the format's depth (8 bits: any byte).
        const int depth = graphics::ColourDepth(row.format);
        for (std::uint8_t p : pixels) {
            if (depth < 8 && p >= (1u << depth)) {
                __builtin_trap();
            }
        }
    }
    Kelvarin_ReleaseROM(handle);
    CurrentRomHandle() = 0;
    return 0;
}
