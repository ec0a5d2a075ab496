// Identifiers of every message the tool can show, with their symbolic names.
#pragma once

#include <cstdint>

// 0 means no error; every other identifier is negative. Identifiers
// marked "no symbolic name" are known to the message file only by their
// decimal form; their constant names here are for the code alone.
using MessageId = std::int32_t;

inline constexpr MessageId KVERR_NONE = 0;
inline constexpr MessageId KVERR_FILE_NOEXT = -100;
inline constexpr MessageId KVERR_FILE_BADEXT = -101;
inline constexpr MessageId KVERR_FILE_TOOMANY = -102;
inline constexpr MessageId KVERR_FILE_NOREAD = -103;
inline constexpr MessageId KVERR_FILE_NOWRITE = -104;
inline constexpr MessageId KVERR_FILE_NOCREATE = -105;
inline constexpr MessageId KVERR_FILE_INVALID = -106;
inline constexpr MessageId KVERR_FILE_LOCKED = -107;
inline constexpr MessageId KVERR_ID_BAD = -200;
inline constexpr MessageId KVERR_FORMAT_BAD = -201;
inline constexpr MessageId KVERR_EXPECTED = -250;
inline constexpr MessageId KVERR_NOENCODE = -251;
inline constexpr MessageId KVERR_UNSUPPORTED = -300;
inline constexpr MessageId KVERR_UNSPECIFIED = -301;
inline constexpr MessageId KVERR_UNKNOWN = -302;
inline constexpr MessageId KVWRN_OBSOLETE = -303;
inline constexpr MessageId KVERR_NESTED = -350;
inline constexpr MessageId KVERR_NO_TERMINALS = -351;
inline constexpr MessageId KVERR_TABLE_OR_COUNT = -352;
inline constexpr MessageId KVERR_ROM_NOT_LOADED = -353;
inline constexpr MessageId KVERR_TOO_MANY_ERRORS = -354;
inline constexpr MessageId KVERR_OUT_OF_MEMORY = -355;
inline constexpr MessageId KVERR_UNSUPPORTED_AT = -356;
inline constexpr MessageId KVERR_TABLE_TOO_LONG = -357;
inline constexpr MessageId KVERR_IPS_IDENTICAL = -400;
inline constexpr MessageId KVERR_IPS_NO_EOF = -401;
inline constexpr MessageId KVERR_PATCH_WRONG_SOURCE = -402;
inline constexpr MessageId KVERR_PATCH_DAMAGED = -403;
inline constexpr MessageId KVERR_PATCH_MALFORMED = -404;
inline constexpr MessageId KVERR_PATCH_WRONG_RESULT = -405;
inline constexpr MessageId KVERR_TEXT_NOENCODE = -500;
inline constexpr MessageId KVERR_TEXT_TOOMUCH = -501;
inline constexpr MessageId KVMSG_TEXT_INSERTED = -502;
inline constexpr MessageId KVERR_TEXT_PARAMCOUNT = -503;
inline constexpr MessageId KVWRN_TEXT_MARKERS = -504;
inline constexpr MessageId KVMSG_USAGE_USAGE = -600;
inline constexpr MessageId KVMSG_USAGE_VALID_CMDS = -601;
inline constexpr MessageId KVMSG_USAGE_TILES_INSERT = -602;
inline constexpr MessageId KVMSG_USAGE_TILES_DUMP = -603;
inline constexpr MessageId KVMSG_USAGE_THINGY_CONVERT = -604;
inline constexpr MessageId KVMSG_USAGE_STRING_LOCATE = -605;
inline constexpr MessageId KVMSG_USAGE_SCRIPT_INSERT = -606;
inline constexpr MessageId KVMSG_USAGE_SCRIPT_DUMP = -607;
inline constexpr MessageId KVMSG_USAGE_POINTER_DUMP =
    -608; // no symbolic name: the message file names it "-608"
inline constexpr MessageId KVMSG_USAGE_IPS_CREATE = -609;
inline constexpr MessageId KVMSG_USAGE_PATCH_APPLY = -610;
inline constexpr MessageId KVMSG_USAGE_FONT_ID = -611;
inline constexpr MessageId KVMSG_USAGE_DECOMPILE =
    -612; // no symbolic name: the message file names it "-612"
inline constexpr MessageId KVMSG_USAGE_DTE_PAIRS =
    -613; // no symbolic name: the message file names it "-613"
inline constexpr MessageId KVERR_USAGE_BADCOMMAND = -614;
inline constexpr MessageId KVMSG_PARAM_ADDRESS = -650;
inline constexpr MessageId KVMSG_PARAM_COUNT = -651;
inline constexpr MessageId KVMSG_PARAM_BMPFILE = -652;
inline constexpr MessageId KVMSG_PARAM_DUMPFILE = -653;
inline constexpr MessageId KVMSG_PARAM_FONTFILE = -654;
inline constexpr MessageId KVMSG_PARAM_IPSFILE = -655;
inline constexpr MessageId KVMSG_PARAM_ORIGINALFILE = -656;
inline constexpr MessageId KVMSG_PARAM_PATCHFILE = -657;
inline constexpr MessageId KVMSG_PARAM_TEXTFILE = -658;
inline constexpr MessageId KVMSG_PARAM_FORMAT = -659;
inline constexpr MessageId KVMSG_PARAM_STRING = -660;
inline constexpr MessageId KVMSG_PARAM_ROM = -661;
inline constexpr MessageId KVMSG_PARAM_COMMAND = -662;
inline constexpr MessageId KVMSG_PARAM_PARAMETERS = -663;
inline constexpr MessageId KVMSG_PARAM_SIZE =
    -664; // no symbolic name: the message file names it "-664"
inline constexpr MessageId KVMSG_PARAM_FREQUENCY =
    -665; // no symbolic name: the message file names it "-665"
inline constexpr MessageId KVMSG_PARAM_VARIABLEFILE =
    -666; // no symbolic name: the message file names it "-666"
inline constexpr MessageId KVMSG_PARAM_OFFSET =
    -667; // no symbolic name: the message file names it "-667"
inline constexpr MessageId KVMSG_SEARCH_FOUND = -700;
inline constexpr MessageId KVMSG_SEARCH_FOUND_WIDE = -701;
inline constexpr MessageId KVMSG_SEARCH_FOUND_RELATIVE = -702;
inline constexpr MessageId KVMSG_SEARCH_NOTFOUND = -703;
inline constexpr MessageId KVMSG_DTE_FOUND = -704;
inline constexpr MessageId KVMSG_PTABLE_SEARCHING = -800;
inline constexpr MessageId KVMSG_PTABLE_FOUND = -801;
inline constexpr MessageId KVMSG_PTABLE_NOTFOUND = -802;
inline constexpr MessageId KVMSG_PATCH_SUCCESS = -900;
inline constexpr MessageId KVMSG_TILES_SUCCESS = -901;
inline constexpr MessageId KVMSG_DECOMPILE_LINE = -902;
inline constexpr MessageId KVERR_TILES_PIXEL = -903;
inline constexpr MessageId KVERR_DECOMPILE_BADCPU = -1000;
inline constexpr MessageId KVERR_COMPILE_BADCPU = -1001;
inline constexpr MessageId KVERR_UNIMPLEMENTED_OPCODE = -1002;
inline constexpr MessageId KVERR_INVALID_OPERAND = -1003;
inline constexpr MessageId KVERR_FLOATING_CODE = -1004;
inline constexpr MessageId KVERR_NO_MATCHING = -1005;
inline constexpr MessageId KVERR_BAD_COMPILE_DIR = -1006;
inline constexpr MessageId KVERR_VARIABLE_EXISTS = -1007;
inline constexpr MessageId KVERR_NO_MACRO_NESTING = -1008;
inline constexpr MessageId KVERR_NOT_ENOUGH_PARMS = -1009;
inline constexpr MessageId KVERR_UNKNOWN_VARIABLE = -1010;
inline constexpr MessageId KVERR_COMPILE_OVERFLOW = -1011;
inline constexpr MessageId KVERR_BRANCH_TOO_FAR = -1012;
