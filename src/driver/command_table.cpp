/*
 * Holds the fixed table that ties each command letter to its usage message, handler, parameter
 * kinds and way of taking words. A lookup by letter gives the row, and the row's word kind then
 * decides the shape its command line is split by. The closing row has an empty code and no
 * handler, so a walk over the table has to stop there.
 */
#include "driver/command_table.h"

#include <array>

#include "graphics/tile_commands.h"
#include "ips/describe_command.h"
#include "ips/ips_command.h"
#include "patch/patch_commands.h"
#include "rom/expand_command.h"
#include "script/script_commands.h"
#include "text/text_commands.h"

namespace {

// Sized by its rows: a new command is one more row.
constexpr auto kCommandRows = std::to_array<CommandEntry>({
    {"f",
     KVMSG_USAGE_TILES_INSERT,
     HandleTilesInsert,
     {PARAM_ADDRESS, PARAM_BMPFILE, PARAM_FORMAT},
     CommandWordsKind::Options},
    {"b",
     KVMSG_USAGE_TILES_DUMP,
     HandleTilesDump,
     {PARAM_ADDRESS, PARAM_BMPFILE, PARAM_FORMAT},
     CommandWordsKind::Options},
    {"c", KVMSG_USAGE_THINGY_CONVERT, HandleThingyConvert, {PARAM_FONTFILE}},
    {"l#", KVMSG_USAGE_STRING_LOCATE, HandleStringLocate, {PARAM_FONTFILE, PARAM_STRING}},
    {"d#",
     KVMSG_USAGE_SCRIPT_DUMP,
     HandleScriptDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_ADDRESS, PARAM_COUNT},
     CommandWordsKind::DumpOptions},
    {"x#",
     KVMSG_USAGE_POINTER_DUMP,
     HandlePointerDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_ADDRESS, PARAM_SIZE, PARAM_FREQUENCY, PARAM_COUNT},
     CommandWordsKind::DumpOptions},
    {"z#",
     KVMSG_USAGE_POINTER_DUMP,
     HandleOffsetPointerDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_OFFSET, PARAM_ADDRESS, PARAM_SIZE, PARAM_FREQUENCY,
      PARAM_COUNT},
     CommandWordsKind::DumpOptions},
    {"t#", KVMSG_USAGE_SCRIPT_INSERT, HandleScriptInsert, {PARAM_TEXTFILE}},
    {"i", KVMSG_USAGE_IPS_CREATE, HandleIpsCreate, {PARAM_ORIGINALFILE, PARAM_IPSFILE}},
    {"p", KVMSG_USAGE_PATCH_APPLY, HandlePatchApply, {PARAM_PATCHFILE}},
    {"a", KVMSG_USAGE_DECOMPILE, HandleDecompile, {PARAM_ADDRESS, PARAM_VARIABLEFILE}},
    {"o", KVMSG_USAGE_DTE_PAIRS, HandleDtePairs, {PARAM_TEXTFILE, PARAM_COUNT}},
    {"v", KVMSG_USAGE_PATCH_DESCRIBE, HandlePatchDescribe, {PARAM_ROMFILE}},
    {"e", KVMSG_USAGE_EXPAND, HandleExpand, {PARAM_SIZE, PARAM_FILL}},
    {"w#",
     KVMSG_USAGE_DICTIONARY,
     HandleDictionary,
     {PARAM_TEXTFILE, PARAM_STRING, PARAM_FONTFILE}},
    {"", KVERR_USAGE_BADCOMMAND, nullptr, {}},
});

} // namespace

// The span includes the closing row and views constant static storage, so it stays valid for the
// whole run.
std::span<const CommandEntry> CommandTable() {
    return kCommandRows;
}

// Tested as "not Parameters", so DumpOptions rows count too, as would a kind added later.
bool TakesOptionWords(const CommandEntry& row) {
    return row.words != CommandWordsKind::Parameters;
}

bool TakesAppendFlag(const CommandEntry& row) {
    return row.words == CommandWordsKind::DumpOptions;
}

// The flag is set only on rows that also take option words. For a dump, "--append out.txt"
// therefore leaves out.txt a parameter instead of making it the option's value.
CommandLine::Shape CommandLineShape(const CommandEntry& row) {
    return CommandLine::Shape{TakesOptionWords(row),
                              TakesAppendFlag(row) ? kDumpAppendOption : std::string_view()};
}

// Only the first character of a code is compared, so 'd' finds "d#". The match is case-sensitive
// and the codes are lower case, so the letter has to be lower-cased beforehand.
const CommandEntry* FindCommand(char letter) {
    for (const auto& row : kCommandRows) {
        // Testing for the end row before comparing keeps a null letter from matching it and
        // returning a row without a handler.
        if (row.code[0] == '\0') {
            return nullptr;
        }
        if (row.code[0] == letter) {
            return &row;
        }
    }
    return nullptr;
}
