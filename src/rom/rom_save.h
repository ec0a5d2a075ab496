// Saving the loaded image: its pending patches written into the file,
// and for Game Boy images the global checksum.
#pragma once

#include "messages/diagnostic.h"

namespace rom {

// Writes every pending patch of the current image into the file `path`
// (which must hold the same image) and, for Game Boy images, the global
// checksum. The file is replaced whole, so a failed save leaves it as it
// was; where its folder takes no new file it is written in place (the
// touched pages only). A save that changes no byte does not touch the
// file. Fails with KVERR_FILE_NOWRITE when `path` cannot be read back or
// written, with the image's failure when an address of the queue cannot
// be translated, and with KVERR_NO_INTERNAL_HEADER when the checksums are
// to be fixed in a Super NES image that has no internal header.
Status SaveImage(const char* path);

} // namespace rom

// The library-level call: 1, or 0 with the failure stored as the last
// error.
int Kelvarin_SaveROM(const char* path);
