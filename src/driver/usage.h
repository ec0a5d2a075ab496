// The banner and the usage texts.
#pragma once

#include "driver/command_table.h"

#include <string>

// Prints the banner and the full usage; returns -1.
int ShowUsage();
// Prints the usage line of one command; returns -1.
int ShowCommandUsage(const CommandEntry& row);
// A parameter's word as the usage text shows it, without the trailing
// blank ("<address>", "[format]"). Read without a run-log entry.
std::string ParamLabel(ParamType type);
// Prints the parameter words of one row.
void PrintParamNames(const CommandEntry& row);
