// The text commands' handlers.
#pragma once

#include "console/command_line.h"

Status HandleThingyConvert(const CommandLine& line); // c   convert_command.cpp
Status HandleStringLocate(const CommandLine& line);  // l#  locate_command.cpp
Status HandleDtePairs(const CommandLine& line);      // o   dte_command.cpp
Status HandleDictionary(const CommandLine& line);    // w#  dictionary_command.cpp
