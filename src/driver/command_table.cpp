#include "driver/command_table.h"

#include "graphics/tile_commands.h"
#include "ips/ips_command.h"
#include "patch/patch_commands.h"
#include "script/script_commands.h"
#include "text/text_commands.h"

const std::array<CommandEntry, 13> kCommandTable = {{
    {"f", KVMSG_USAGE_TILES_INSERT, HandleTilesInsert, {1, 3, 2}},
    {"b", KVMSG_USAGE_TILES_DUMP, HandleTilesDump, {1, 3, 2}},
    {"c", KVMSG_USAGE_THINGY_CONVERT, HandleThingyConvert, {4}},
    {"l#", KVMSG_USAGE_STRING_LOCATE, HandleStringLocate, {4, 10}},
    {"d#", KVMSG_USAGE_SCRIPT_DUMP, HandleScriptDump, {4, 5, 1, 15}},
    {"x#", KVMSG_USAGE_POINTER_DUMP, HandlePointerDump, {4, 5, 1, 12, 14, 15}},
    {"z#", KVMSG_USAGE_POINTER_DUMP, HandleOffsetPointerDump, {4, 5, 13, 1, 12, 14, 15}},
    {"t#", KVMSG_USAGE_SCRIPT_INSERT, HandleScriptInsert, {6}},
    {"i", KVMSG_USAGE_IPS_CREATE, HandleIpsCreate, {8, 7}},
    {"p", KVMSG_USAGE_PATCH_APPLY, HandlePatchApply, {9}},
    {"a", KVMSG_USAGE_DECOMPILE, HandleDecompile, {1, 11}},
    {"o", KVMSG_USAGE_DTE_PAIRS, HandleDtePairs, {6, 15}},
    {"", KVERR_USAGE_BADCOMMAND, nullptr, {}},
}};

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
