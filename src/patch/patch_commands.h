// The patch language commands' handlers.
#pragma once

int HandlePatchApply(int argc, char** argv); // p  patch_command.cpp
int HandleDecompile(int argc, char** argv);  // a  decompile_command.cpp
