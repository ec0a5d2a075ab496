// Saving the loaded image: its pending patches written into the file,
// and for Game Boy images the global checksum.
#pragma once

// Writes every pending patch of the current image into the file `path`
// (which must hold the same image) and, for Game Boy images, the global
// checksum. The file is replaced whole, so a failed save leaves it as it
// was; where its folder takes no new file it is written in place (the
// touched pages only). A save that changes no byte does not touch the
// file. Returns 1, or 0 with the last error set.
int Kelvarin_SaveROM(const char* path);
