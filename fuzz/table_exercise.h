// What the table fuzz targets do with a table that loaded: encode and
// decode with each of its fonts and write each font out as a table file
// text, checking the promises the codec makes about its results.
#pragma once

#include "fuzz_support.h"
#include "text/char_table.h"
#include "text/table_file.h"

#include <cstdint>
#include <span>

namespace fuzzing {

inline void ExerciseLoadedTable(CharTable& table, std::span<const std::uint8_t> sample) {
    for (int font = 1; font <= table.loaded(); ++font) {
        // Decoding any bytes stops inside them and within the output limit.
        for (std::size_t start = 0; start < sample.size() && start < 16; ++start) {
            auto text = table.decode(font, sample.subspan(start));
            if (!text || table.lastLength() < 0 ||
                std::size_t(table.lastLength()) > sample.size() - start) {
                __builtin_trap();
            }
        }
        // Encoding the same bytes read as text: the length matches the bytes.
        auto bytes = table.encode(font, AsText(sample));
        if (bytes && std::size_t(table.lastLength()) != bytes->size()) {
            __builtin_trap();
        }
        if (bytes) {
            (void)table.decode(font, *bytes);
        }
        if (!FormatTableFile(table, font)) {
            __builtin_trap();
        }
    }
    if (FormatTableFile(table, table.loaded() + 1)) {
        __builtin_trap();
    }
}

} // namespace fuzzing
