// The script inserter: reads a script file (a dump with its translation
// written in), encodes its strings with a font, packs them into the text
// block and rebuilds the pointer table, and queues both as pending
// patches of the loaded image.
#pragma once

#include <cstdint>

// Inserts the script `file` with font number `font`. Returns 1 with the
// summary values in the error record (data0 bytes used, data1 the room,
// data2 the percentage, data3 the strings), or 0 with the last error set.
// Nothing reaches the image before it is saved.
int Kelvarin_InsertFromFile(int font, const char* file);
