// The table file format: its tokens, and writing a font as a table file.
#pragma once

#include "messages/diagnostic.h"
#include "text/token_automaton.h"

#include <cstdint>
#include <optional>
#include <string>

class CharTable;

// Token codes of the table file format.
enum TableToken : std::int32_t {
    TABLE_BASE = 11,
    TABLE_BYTE = 12,
    TABLE_COMMENT = 13,
    TABLE_QUOTED = 14,
    TABLE_EQUALS = 15,
    TABLE_FORMAT = 16,
    TABLE_HEX_NUMBER = 17,
    TABLE_WORD = 18,
    TABLE_IMAGE = 19,
    TABLE_CODE = 20,
    TABLE_BRACED = 21,
    TABLE_MULTILINE = 22,
    TABLE_NEWLINE = 23,
    TABLE_NO_ENCODE = 24,
    TABLE_NUMBER = 25,
    TABLE_TERMINAL = 26,
    TABLE_ROMANJI = 27,
    TABLE_FONTRULE = 28,
    TABLE_COMMA = 29,
    TABLE_NO_PARAM = 30,
    TABLE_DECIMAL = 31,
    TABLE_BINARY = 32,
    TABLE_TABLE = 33,
    TABLE_SWITCH = 34,
    TABLE_WIDTH = 35,
    TABLE_PAGE = 36,
};

// The scanner of table files (a process-wide constant).
const TokenAutomaton& TableFileAutomaton();

// The text of font number `font` of `table` in the table file format, or
// nullopt when the font number names no loaded slot.
std::optional<std::string> FormatTableFile(const CharTable& table, int font);

namespace text {

// Writes font number `font` of the process-wide table to `file` (logged
// as Kelvarin_SaveFont); nothing is written on failure.
Status SaveFont(int font, const char* file);

} // namespace text

// The library-level call: 1, or 0 with the failure stored as the last
// error.
int Kelvarin_SaveFont(int font, const char* file);
