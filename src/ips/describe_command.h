// The describing command's handler (describe_command.cpp).
#pragma once

#include "console/command_line.h"

Status HandlePatchDescribe(const CommandLine& line); // v
