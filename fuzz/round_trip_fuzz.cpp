// The round trip of a dump: for any table and any bytes, the text a dump
// shows for a string, read back the way a script reader reads its lines,
// encodes to exactly the string's bytes. The first byte chooses the table
// format (odd: Thingy); the table and the bytes are separated by "\n--\n".
// A table written in the table file format and read again keeps its
// tables, their switch codes, its parameter bytes with their forms, and
// its widths and page marks. The shortest encoding of a dumped text is
// never longer than the bytes it came from.
#include "fuzz_support.h"
#include "text/char_table.h"
#include "text/table_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The text as the script reader brings it back: a dump line that the
// reader would take for a comment or a string marker, or a character that
// it trims, skips or marks, is a fault; empty lines vanish.
std::optional<std::string> AsScriptReadsIt(std::string_view text) {
    if (text.find_first_of(std::string_view(";_\t\r\v\f\0", 8)) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    std::size_t p = 0;
    while (p <= text.size()) {
        std::size_t end = text.find('\n', p);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(p, end - p);
        p = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[' && !(line.size() >= 4 && line[3] == ']')) {
            return std::nullopt;
        }
        out += (out.empty() ? "" : "\n") + std::string(line);
    }
    return out;
}

// The tables, switches and parameter forms of `a` and `b` agree.
bool SameStructure(const CharTable& ta, const Font& a, const CharTable& tb, const Font& b) {
    if (a.tables.size() != b.tables.size() || a.switches != b.switches) {
        return false;
    }
    for (int number = 0; number <= static_cast<int>(a.tables.size()); ++number) {
        const Font& x = *a.table(number);
        const Font& y = *b.table(number);
        if (x.id != y.id || x.switchTo != y.switchTo || x.switchCount != y.switchCount) {
            return false;
        }
        for (int code = 0; code < 256; ++code) {
            const auto byte = static_cast<std::uint8_t>(code);
            if (!ta.textOf(x, code) || x.leadBytes[byte]) {
                continue; // a code without a text is not written
            }
            if (x.parameterCount(byte) != y.parameterCount(byte) ||
                x.width(code) != y.width(code) ||
                (x.entryFlags[byte] & ENTRY_PAGE) != (y.entryFlags[byte] & ENTRY_PAGE)) {
                return false;
            }
            for (int i = 0; i < x.parameterCount(byte); ++i) {
                if (x.parameterFormat(byte, i) != y.parameterFormat(byte, i)) {
                    return false;
                }
            }
        }
    }
    (void)tb;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const bool thingy = (in.byte() & 1) != 0;
    const auto tablePart = in.part();
    const std::vector<std::uint8_t> tableBytes(tablePart.begin(), tablePart.end());
    const auto sample = in.rest();
    CharTable table;
    const TableLoadResult loaded = thingy ? table.loadThingyText("fuzz.tbl", tableBytes)
                                          : table.loadTableText("fuzz.txt", tableBytes);
    if (loaded.font == 0) {
        return 0;
    }
    // Names and texts are written in double quotes without escapes, so a
    // table that holds a double quote cannot come back whole.
    if (std::find(tableBytes.begin(), tableBytes.end(), '"') == tableBytes.end() &&
        table.slot(0).rule == RULE_NONE) {
        const std::optional<std::string> written = FormatTableFile(table, 1);
        const std::string& text = written.value();
        CharTable back;
        if (back.loadTableText("back.txt", std::vector<std::uint8_t>(text.begin(), text.end()))
                    .font != 1 ||
            !SameStructure(table, table.slot(0), back, back.slot(0))) {
            __builtin_trap();
        }
    }
    for (int font = 1; font <= table.loaded(); ++font) {
        if (table.slot(font - 1).rule == RULE_ROMANJI) {
            continue; // a romanised dump is for reading
        }
        for (std::size_t start = 0; start < sample.size() && start < 8; ++start) {
            const auto bytes = sample.subspan(start);
            std::optional<std::string> text = table.decodeLossless(font, bytes);
            if (!text) {
                __builtin_trap();
            }
            if (!table.endedAtTerminal()) {
                continue; // a string cut short has no terminal to come back
            }
            const auto string = bytes.first(std::size_t(table.lastLength()));
            std::optional<std::string> script = AsScriptReadsIt(*text);
            if (!script) {
                __builtin_trap();
            }
            std::optional<std::vector<std::uint8_t>> back = table.encode(font, *script);
            if (!back || !std::equal(back->begin(), back->end(), string.begin(), string.end())) {
                __builtin_trap();
            }
            // The shortest encoding of the same text is never longer.
            std::optional<std::vector<std::uint8_t>> shortest = table.encodeShortest(font, *script);
            if (!shortest || shortest->size() > back->size()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
