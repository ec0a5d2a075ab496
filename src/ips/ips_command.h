// The IPS command's handler (ips_command.cpp).
#pragma once

#include "console/command_line.h"

Status HandleIpsCreate(const CommandLine& line); // i
