// The IPS command's handler (ips_command.cpp).
#pragma once

int HandleIpsCreate(int argc, char** argv); // i
