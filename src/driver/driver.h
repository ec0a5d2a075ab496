// The program's entry point: one run performs one command.
#pragma once

// Runs the command line; returns the process status (0, or -1 after
// usage output).
int RunKelvarin(int argc, char** argv);
