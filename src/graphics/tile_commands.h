// The tile commands' handlers (tile_commands.cpp).
#pragma once

#include "console/command_line.h"

Status HandleTilesInsert(const CommandLine& line); // f
Status HandleTilesDump(const CommandLine& line);   // b
