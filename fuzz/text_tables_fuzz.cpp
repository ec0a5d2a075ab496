// Character tables: any bytes load as a table file or a Thingy table (or
// fail with a message), and every font loaded encodes, decodes and
// writes without reading outside its data. The first byte chooses the
// format.
#include "text/char_table.h"
#include "text/table_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    CharTable table;
    TableLoadResult result = (data[0] & 1) ? table.loadThingyText("fuzz.tbl", bytes)
                                           : table.loadTableText("fuzz.txt", bytes);
    if ((result.font == 0) != (table.loaded() == 0)) {
        __builtin_trap();
    }
    const std::string text(bytes.begin(), bytes.end());
    for (int font = 1; font <= table.loaded(); ++font) {
        (void)table.decode(font, bytes);
        if (auto encoded = table.encode(font, text)) {
            if (static_cast<int>(encoded->size()) != table.lastLength()) {
                __builtin_trap();
            }
            (void)table.decode(font, *encoded);
        }
        if (!FormatTableFile(table, font)) {
            __builtin_trap();
        }
    }
    return 0;
}
