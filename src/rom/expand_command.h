// The expanding command's handler (expand_command.cpp).
#pragma once

#include "console/command_line.h"

Status HandleExpand(const CommandLine& line); // e
