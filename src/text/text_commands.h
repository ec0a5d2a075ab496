// The text commands' handlers.
#pragma once

int HandleThingyConvert(int argc, char** argv); // c   convert_command.cpp
int HandleStringLocate(int argc, char** argv);  // l#  locate_command.cpp
int HandleDtePairs(int argc, char** argv);      // o   dte_command.cpp
int HandleDictionary(int argc, char** argv);    // w#  dictionary_command.cpp
