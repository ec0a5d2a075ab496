// The built-in catalogue: every message identifier with its name and default text.
// Generated once from the catalogue listing; edit by hand from now on.
#include "messages/message_table.h"

namespace messages {

const std::array<CatalogueEntry, 94> kCatalogue = {{
    {0, "KVERR_NONE", "No errors occurred."},
    {-100, "KVERR_FILE_NOEXT", "You must specify an extension on [file]."},
    {-101, "KVERR_FILE_BADEXT", "Unknown file type: [data0]."},
    {-102, "KVERR_FILE_TOOMANY", "Error opening [file]: Too many [data0] open."},
    {-103, "KVERR_FILE_NOREAD", "Error opening [file]."},
    {-104, "KVERR_FILE_NOWRITE", "Error opening [file] for writing."},
    {-105, "KVERR_FILE_NOCREATE", "Error creating [file]."},
    {-106, "KVERR_FILE_INVALID", "[file] does not seem to be a valid [data0]."},
    {-107, "KVERR_FILE_LOCKED", "[file] is in use by another run."},
    {-200, "KVERR_ID_BAD", "Invalid [data0] ID: [data1]"},
    {-201, "KVERR_FORMAT_BAD", "Unknown format: [data0]"},
    {-250, "KVERR_EXPECTED", "[file]:[line],[column]:Expected [data0], found '[data1]'."},
    {-251, "KVERR_NOENCODE", "Unable to encode: [data0]"},
    {-300, "KVERR_UNSUPPORTED", "[data0] not supported."},
    {-301, "KVERR_UNSPECIFIED", "[file]:[data0] unspecified."},
    {-302, "KVERR_UNKNOWN", "[file]:[line],[column]:Unknown command: [data0]"},
    {-303, "KVWRN_OBSOLETE", "[file]:[line],[column]:Obsolete command: [data0]"},
    {-350, "KVERR_NESTED", nullptr},
    {-351, "KVERR_NO_TERMINALS", "[file] contains no terminal codes."},
    {-352, "KVERR_TABLE_OR_COUNT",
     "Cannot dump script without pointer table unless count specified."},
    {-353, "KVERR_ROM_NOT_LOADED", "No ROM loaded"},
    {-354, "KVERR_TOO_MANY_ERRORS", "[file]:Too many errors - stopping"},
    {-355, "KVERR_OUT_OF_MEMORY", "Not enough memory to finish the run."},
    {-356, "KVERR_UNSUPPORTED_AT", "[file]:[line],[column]:[data0] not supported."},
    {-357, "KVERR_TABLE_TOO_LONG",
     "Pointer table of [data0] strings: give a count of at most [data1] to dump it."},
    {-400, "KVERR_IPS_IDENTICAL", "Files identical. IPS not created."},
    {-401, "KVERR_IPS_NO_EOF", "EOF not found at block marker in [file]."},
    {-402, "KVERR_PATCH_WRONG_SOURCE",
     "[file]:Wrong ROM - expected [data0] bytes with CRC32 [data1], found [data2] bytes with "
     "CRC32 [data3]."},
    {-403, "KVERR_PATCH_DAMAGED", "[file]:Patch damaged - CRC32 [data0] expected, [data1] found."},
    {-404, "KVERR_PATCH_MALFORMED", "[file]:Invalid patch - [data0] at byte [data1]."},
    {-405, "KVERR_PATCH_WRONG_RESULT",
     "[file]:Wrong result - CRC32 [data0] expected, [data1] found. ROM not changed."},
    {-500, "KVERR_TEXT_NOENCODE", "[file]:[line],[column]:Unable to encode: [data0]"},
    {-501, "KVERR_TEXT_TOOMUCH", "[file]:Too much space used - [data0]/[data1] ([data2])"},
    {-502, "KVMSG_TEXT_INSERTED", "[file]:[data3] strings - [data0]/[data1] ([data2])"},
    {-503, "KVERR_TEXT_PARAMCOUNT", "[file]:[line],[column]:Unsupported data length:[data0]"},
    {-504, "KVWRN_TEXT_MARKERS",
     "[file]:[data0] strings still hold their marker, the first is [data1]"},
    {-600, "KVMSG_USAGE_USAGE", "usage"},
    {-601, "KVMSG_USAGE_VALID_CMDS", "valid command/parameters are:"},
    {-602, "KVMSG_USAGE_TILES_INSERT", "insert tile graphics"},
    {-603, "KVMSG_USAGE_TILES_DUMP", "bmp tile graphics dump"},
    {-604, "KVMSG_USAGE_THINGY_CONVERT",
     "convert thingy table to kelvarin file, <rom> = thingy table"},
    {-605, "KVMSG_USAGE_STRING_LOCATE", "locate string"},
    {-606, "KVMSG_USAGE_SCRIPT_INSERT", "insert script"},
    {-607, "KVMSG_USAGE_SCRIPT_DUMP", "dump script"},
    {-608, nullptr, "pointer dump"},
    {-609, "KVMSG_USAGE_IPS_CREATE", "create ips file"},
    {-610, "KVMSG_USAGE_PATCH_APPLY", "apply patch file"},
    {-611, "KVMSG_USAGE_FONT_ID", "where # is the font ID to use (1 if unspecified)"},
    {-612, nullptr, "decompile"},
    {-613, nullptr, "calculate DTE pairs, <rom> = font file"},
    {-614, "KVERR_USAGE_BADCOMMAND", "Unknown command: [data0]"},
    {-650, "KVMSG_PARAM_ADDRESS", "address"},
    {-651, "KVMSG_PARAM_COUNT", "count"},
    {-652, "KVMSG_PARAM_BMPFILE", "bmpfile"},
    {-653, "KVMSG_PARAM_DUMPFILE", "dumpfile"},
    {-654, "KVMSG_PARAM_FONTFILE", "fontfile"},
    {-655, "KVMSG_PARAM_IPSFILE", "ipsfile"},
    {-656, "KVMSG_PARAM_ORIGINALFILE", "originalrom"},
    {-657, "KVMSG_PARAM_PATCHFILE", "patchfile"},
    {-658, "KVMSG_PARAM_TEXTFILE", "textfile"},
    {-659, "KVMSG_PARAM_FORMAT", "format"},
    {-660, "KVMSG_PARAM_STRING", "string"},
    {-661, "KVMSG_PARAM_ROM", "rom"},
    {-662, "KVMSG_PARAM_COMMAND", "command"},
    {-663, "KVMSG_PARAM_PARAMETERS", "parameters"},
    {-664, nullptr, "size"},
    {-665, nullptr, "frequency"},
    {-666, nullptr, "variablefile"},
    {-667, nullptr, "offset"},
    {-700, "KVMSG_SEARCH_FOUND", " [data0] [data1]"},
    {-701, "KVMSG_SEARCH_FOUND_WIDE", "?[data0] [data1]"},
    {-702, "KVMSG_SEARCH_FOUND_RELATIVE", "*[data0] [data1]"},
    {-703, "KVMSG_SEARCH_NOTFOUND", "No matches found."},
    {-704, "KVMSG_DTE_FOUND", "[data3] [data0] [data1]"},
    {-800, "KVMSG_PTABLE_SEARCHING", "Searching for pointer table..."},
    {-801, "KVMSG_PTABLE_FOUND", "found."},
    {-802, "KVMSG_PTABLE_NOTFOUND", "not found."},
    {-900, "KVMSG_PATCH_SUCCESS", "[file]: Patch successful"},
    {-901, "KVMSG_TILES_SUCCESS", "[file]: Graphics updated"},
    {-902, "KVMSG_DECOMPILE_LINE", "[data0] [data1] [data2] [data3]"},
    {-903, "KVERR_TILES_PIXEL",
     "[file]:Pixel [data0] is [data1], which [data2] tiles cannot hold."},
    {-1000, "KVERR_DECOMPILE_BADCPU", "The decompiler does not support this format"},
    {-1001, "KVERR_COMPILE_BADCPU", "The compiler does not support this format"},
    {-1002, "KVERR_UNIMPLEMENTED_OPCODE",
     "[file]:[line],[column]:Unimplemented opcode:[data0] [data1]"},
    {-1003, "KVERR_INVALID_OPERAND", "[file]:[line],[column]:Invalid operand:[data0] [data1]"},
    {-1004, "KVERR_FLOATING_CODE",
     "[file]:[line],[column]:'[data0] [data1]' not in macro or code block"},
    {-1005, "KVERR_NO_MATCHING", "[file]:[line],[column]:[data0] without matching [data1]"},
    {-1006, "KVERR_BAD_COMPILE_DIR", "[file]:[line],[column]:Unknown compiler directive: [data0]"},
    {-1007, "KVERR_VARIABLE_EXISTS", "[file]:[line],[column]:[data1] '[data0]' already defined"},
    {-1008, "KVERR_NO_MACRO_NESTING",
     "[file]:[line],[column]:Cannot start new macro until '[data0]' ended."},
    {-1009, "KVERR_NOT_ENOUGH_PARMS",
     "[file]:[line],[column]:Not enough parameters to macro '[data0]'"},
    {-1010, "KVERR_UNKNOWN_VARIABLE", "[file]:[line],[column]:Unknown [data1]: [data0]"},
    {-1011, "KVERR_COMPILE_OVERFLOW",
     "[file]:[line]:Compiled code at [data0] too large ([data2]/[data1])"},
    {-1012, "KVERR_BRANCH_TOO_FAR",
     "[file]:[line],[column]:Label too far from branch:[data0] [data1]"},
}};

const CatalogueEntry* FindCatalogueEntry(MessageId id) {
    // Identifiers run from 0 down to -1012; one slot per identifier makes
    // the look-up a single index, which the listing commands feel.
    static const auto index = [] {
        std::array<const CatalogueEntry*, 1013> slots{};
        for (const auto& entry : kCatalogue) {
            slots[std::size_t(-entry.id)] = &entry;
        }
        return slots;
    }();
    if (id > 0 || id < -1012) {
        return nullptr;
    }
    return index[std::size_t(-id)];
}

} // namespace messages
