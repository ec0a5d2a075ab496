// The describing command's handler (describe_command.cpp).
#pragma once

int HandlePatchDescribe(int argc, char** argv); // v
