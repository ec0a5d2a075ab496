// The tile commands' handlers (tile_commands.cpp).
#pragma once

int HandleTilesInsert(int argc, char** argv); // f
int HandleTilesDump(int argc, char** argv);   // b
