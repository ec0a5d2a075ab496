// The script dump file: the table parameters for the inserter, then every
// string decoded as comment lines, each followed by a line to be replaced
// by its translation.
#pragma once

#include "script/pointer_table.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One string of the dump.
struct DumpEntry {
    std::int32_t address = 0; // where the string lies
    std::string text;         // decoded text, lines separated by LF
    std::int32_t length = 0;  // bytes the string occupies, terminal included
};

// What the header of a dump says.
struct DumpHeader {
    std::string fontFile;       // table file name as typed
    PointerTable table;         // size 0: no pointer table
    std::int32_t textAddress;   // address of string 0
    std::uint32_t firstRaw = 0; // raw value of entry 0 (with a table)
};

// The decoded text as comment lines: "; " before each line, the lines
// joined by CR LF, trailing spaces written as "_" (the space right after a
// ";" stays a space).
[[nodiscard]] std::string DumpCommentLines(std::string_view text);

// The whole dump file. With a table the header carries the firstpointer
// line when the raw value of entry 0 has bits inside the entry width, the
// textaddress line, the table lines and the frequency; without one it
// carries the textaddress line, so that the dump inserts as it stands.
[[nodiscard]] std::string FormatScriptDump(const DumpHeader& header,
                                           std::span<const DumpEntry> entries);

// Collects the strings through the table (Kelvarin_GetPointer and
// Kelvarin_Decode with `font`) and writes the dump file. False when the
// file cannot be written.
[[nodiscard]] bool WriteScriptDump(const std::string& dumpFile, std::int32_t low, std::int32_t high,
                                   std::int32_t bank, std::int32_t size, std::int32_t freq,
                                   std::int32_t count, std::int32_t first,
                                   const std::string& fontFile, int font);
