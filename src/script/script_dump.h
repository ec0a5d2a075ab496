// The script dump file: the table parameters for the inserter, then every
// string decoded as comment lines, each followed by a line to be replaced
// by its translation.
#pragma once

#include "script/embedded_pointers.h"
#include "script/pointer_table.h"
#include "script/string_form.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One string of the dump.
struct DumpEntry {
    std::int32_t address = 0; // where the string lies
    std::string text;         // decoded text, lines separated by LF
    std::int32_t length = 0;  // bytes the string occupies, terminal included
};

// Bytes between two strings of the text that are no string's: the
// inserter never writes them.
struct TextGap {
    std::int32_t address = 0;
    std::int32_t size = 0;
};

// What the header of a dump says.
struct DumpHeader {
    std::string fontFile;        // table file name as typed
    PointerTable table;          // size 0: no pointer table
    std::int32_t textAddress;    // address of string 0
    std::uint32_t firstRaw = 0;  // raw value of entry 0 (with a table)
    StringForm strings{};        // how each string is stored
    std::vector<TextGap> gaps{}; // between strings that lie apart, in rising order
};

// The decoded text as comment lines: "; " before each line, the lines
// joined by CR LF, trailing spaces written as "_" (the space right after a
// ";" stays a space).
[[nodiscard]] std::string DumpCommentLines(std::string_view text);

// The header of a dump. With a table it carries the firstpointer line
// when the raw value of entry 0 has bits inside the entry width, the
// textaddress line, the table lines and the frequency; without one it
// carries the textaddress line, so that the dump inserts as it stands.
// `extent` is the text's extent in bytes, none for a dump without entries.
[[nodiscard]] std::string FormatDumpHeader(const DumpHeader& header,
                                           std::optional<std::int32_t> extent);
// One entry of a dump of `count` strings: the marker line, the comment
// lines and the M line.
[[nodiscard]] std::string FormatDumpEntry(std::size_t index, const DumpEntry& entry,
                                          std::size_t count);

// The whole dump file of the given entries.
[[nodiscard]] std::string FormatScriptDump(const DumpHeader& header,
                                           std::span<const DumpEntry> entries);

// Collects the strings through `table` (Kelvarin_GetPointer and
// Kelvarin_Decode with `font`; `table.first` the offset of its raw
// values) and writes the dump file entry by entry as they are decoded,
// so that a long dump is never held whole in memory. False when the file
// cannot be written; the file is then left as it was.
// `form` is how the strings are stored. With `append` the dump is added
// after what the dump file holds, as its next block: a "[block]" line
// and the dump (a file that does not exist yet is written as without it).
[[nodiscard]] bool WriteScriptDump(const std::string& dumpFile, const PointerTable& table,
                                   std::int32_t count, const std::string& fontFile, int font,
                                   const StringForm& form = {}, bool append = false);

// The header lines of the pointers' and strings' forms besides the plain
// ones (byte order, stride, what values count from, fixed-length or
// counted strings); empty for a plain table of terminated strings.
[[nodiscard]] std::string FormatFormLines(const DumpHeader& header);

// Decodes the string at `address` in `form` as a dump shows it; sets
// *length to the bytes it occupies. False when the image cannot be read.
bool DecodeInForm(int font, std::int32_t address, const StringForm& form, std::string* text,
                  int* length);

// Decodes the string at `address` in `form` with the pointers inside its
// text (form.embedded), each shown as `reference` gives it; the length is
// the bytes the string occupies. nullopt when the image cannot be read.
[[nodiscard]] std::optional<EmbeddedDecode> DecodeEmbeddedAt(int font, std::int32_t address,
                                                             const StringForm& form, bool bigEndian,
                                                             const EmbeddedReference& reference);

// The address a pointer of `size` bytes inside the text leads to, read as
// the entries of `table` are: its value `raw`, its own address `place`
// (for values that count from it).
[[nodiscard]] std::int32_t OperandTarget(TextImageAccess& access, const PointerTable& table,
                                         std::uint32_t raw, std::int32_t place, std::int32_t size);
