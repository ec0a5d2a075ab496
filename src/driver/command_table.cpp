#include "driver/command_table.h"

#include "graphics/tile_commands.h"
#include "ips/describe_command.h"
#include "ips/ips_command.h"
#include "patch/patch_commands.h"
#include "rom/expand_command.h"
#include "script/script_commands.h"
#include "text/text_commands.h"

const std::array<CommandEntry, 16> kCommandTable = {{
    {"f",
     KVMSG_USAGE_TILES_INSERT,
     HandleTilesInsert,
     {PARAM_ADDRESS, PARAM_BMPFILE, PARAM_FORMAT}},
    {"b", KVMSG_USAGE_TILES_DUMP, HandleTilesDump, {PARAM_ADDRESS, PARAM_BMPFILE, PARAM_FORMAT}},
    {"c", KVMSG_USAGE_THINGY_CONVERT, HandleThingyConvert, {PARAM_FONTFILE}},
    {"l#", KVMSG_USAGE_STRING_LOCATE, HandleStringLocate, {PARAM_FONTFILE, PARAM_STRING}},
    {"d#",
     KVMSG_USAGE_SCRIPT_DUMP,
     HandleScriptDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_ADDRESS, PARAM_COUNT}},
    {"x#",
     KVMSG_USAGE_POINTER_DUMP,
     HandlePointerDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_ADDRESS, PARAM_SIZE, PARAM_FREQUENCY, PARAM_COUNT}},
    {"z#",
     KVMSG_USAGE_POINTER_DUMP,
     HandleOffsetPointerDump,
     {PARAM_FONTFILE, PARAM_DUMPFILE, PARAM_OFFSET, PARAM_ADDRESS, PARAM_SIZE, PARAM_FREQUENCY,
      PARAM_COUNT}},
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
}};

bool TakesOptionWords(const CommandEntry& row) {
    return row.handler == HandleTilesInsert || row.handler == HandleTilesDump ||
           row.handler == HandlePointerDump || row.handler == HandleOffsetPointerDump ||
           row.handler == HandleScriptDump;
}

bool TakesAppendFlag(const CommandEntry& row) {
    return row.handler == HandlePointerDump || row.handler == HandleOffsetPointerDump ||
           row.handler == HandleScriptDump;
}

const CommandEntry* FindCommand(char letter) {
    for (const auto& row : kCommandTable) {
        if (row.code[0] == '\0') {
            return nullptr;
        }
        if (row.code[0] == letter) {
            return &row;
        }
    }
    return nullptr;
}
