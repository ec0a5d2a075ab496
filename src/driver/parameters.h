// The content rules of command-line parameters.
#pragma once

#include "driver/command_table.h"

namespace driver {

[[nodiscard]] bool IsFileNameText(const char* text);
[[nodiscard]] bool IsNumberText(const char* text);
[[nodiscard]] bool IsAddressText(const char* text);
[[nodiscard]] bool IsTileFormatName(const char* text);

// Whether the arguments satisfy every parameter type of `row`.
[[nodiscard]] bool CheckParameters(const CommandEntry& row, int argc, char** argv);

} // namespace driver
