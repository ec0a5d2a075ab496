#include "rom/rom_image.h"

int& CurrentRomHandle() {
    static int handle = 0;
    return handle;
}

int Kelvarin_ReleaseROM(int) { return 1; }
