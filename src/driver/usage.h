// The banner and the usage texts.
#pragma once

#include "driver/command_table.h"

// Prints the banner and the full usage; returns -1.
int ShowUsage();
// Prints the usage line of one command; returns -1.
int ShowCommandUsage(const CommandEntry& row);
// Prints the parameter words of one row.
void PrintParamNames(const CommandEntry& row);
