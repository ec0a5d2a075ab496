// The script commands' handlers.
#pragma once

int HandleScriptDump(int argc, char** argv);        // d#  dump_command.cpp
int HandlePointerDump(int argc, char** argv);       // x#  dump_command.cpp
int HandleOffsetPointerDump(int argc, char** argv); // z#  dump_command.cpp
int HandleScriptInsert(int argc, char** argv);      // t#  insert_command.cpp
