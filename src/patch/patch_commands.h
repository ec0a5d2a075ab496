// The patch language commands' handlers.
#pragma once

#include "console/command_line.h"

Status HandlePatchApply(const CommandLine& line); // p  patch_command.cpp
Status HandleDecompile(const CommandLine& line);  // a  decompile_command.cpp
