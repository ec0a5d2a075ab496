// The script commands' handlers.
#pragma once

#include "console/command_line.h"

#include <string_view>

// The dump commands' option that takes no value: the dump is added to the
// dump file as its next block.
inline constexpr std::string_view kDumpAppendOption = "append";

Status HandleScriptDump(const CommandLine& line);        // d#  dump_command.cpp
Status HandlePointerDump(const CommandLine& line);       // x#  dump_command.cpp
Status HandleOffsetPointerDump(const CommandLine& line); // z#  dump_command.cpp
Status HandleScriptInsert(const CommandLine& line);      // t#  insert_command.cpp
