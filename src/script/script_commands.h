// The script commands' handlers.
#pragma once

#include <string_view>

// The dump commands' option that takes no value: the dump is added to the
// dump file as its next block.
inline constexpr std::string_view kDumpAppendOption = "append";

int HandleScriptDump(int argc, char** argv);        // d#  dump_command.cpp
int HandlePointerDump(int argc, char** argv);       // x#  dump_command.cpp
int HandleOffsetPointerDump(int argc, char** argv); // z#  dump_command.cpp
int HandleScriptInsert(int argc, char** argv);      // t#  insert_command.cpp
