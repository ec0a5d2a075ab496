// The command handlers listed in the command table. Each lives with the
// subsystem that does its work; all take the argument vector as the
// process received it (the command letter lower-cased).
#pragma once

int HandleTilesInsert(int argc, char** argv);       // f  graphics/tile_commands.cpp
int HandleTilesDump(int argc, char** argv);         // b  graphics/tile_commands.cpp
int HandleThingyConvert(int argc, char** argv);     // c  text/convert_command.cpp
int HandleStringLocate(int argc, char** argv);      // l# text/locate_command.cpp
int HandleScriptDump(int argc, char** argv);        // d# script/dump_command.cpp
int HandlePointerDump(int argc, char** argv);       // x# script/dump_command.cpp
int HandleOffsetPointerDump(int argc, char** argv); // z# script/dump_command.cpp
int HandleScriptInsert(int argc, char** argv);      // t# script/insert_command.cpp
int HandleIpsCreate(int argc, char** argv);         // i  ips/ips_command.cpp
int HandlePatchApply(int argc, char** argv);        // p  patch/patch_command.cpp
int HandleDecompile(int argc, char** argv);         // a  patch/decompile_command.cpp
int HandleDtePairs(int argc, char** argv);          // o  text/dte_command.cpp
