// The one loaded ROM image and the handle the command handlers keep.
#pragma once

// The handle of the image the running command loaded, or 0. The driver
// and FailAndExit release the image through it.
int& CurrentRomHandle();

// Frees the slot of `handle` (-1: the current slot); always returns 1.
int Kelvarin_ReleaseROM(int handle);
