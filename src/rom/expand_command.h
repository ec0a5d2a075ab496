// The expanding command's handler (expand_command.cpp).
#pragma once

int HandleExpand(int argc, char** argv); // e
