// The content rules of command-line parameters, and the reason a
// parameter breaks them.
#pragma once

#include "driver/command_table.h"

#include <optional>
#include <string>

namespace driver {

// What a parameter holds, for the check of its content.
enum class ParamContent {
    FileName, // no control characters
    Address,  // numbers separated by /
    Number,
    TileFormat, // a tile format name
    Text,       // anything (the search string)
};

// One row per parameter kind: its label in the usage text (a message),
// whether a command line must give it, and what it holds. Validation,
// the usage text and the fault messages all read these rows; a new kind
// is a row here and its constant in command_table.h.
struct ParamKind {
    ParamType type;
    MessageId label;
    bool required;
    ParamContent content;
};

// The row of `type`, or nullptr for a code no row has.
[[nodiscard]] const ParamKind* FindParamKind(ParamType type);

[[nodiscard]] bool IsFileNameText(const char* text);
[[nodiscard]] bool IsNumberText(const char* text);
[[nodiscard]] bool IsAddressText(const char* text);
[[nodiscard]] bool IsTileFormatName(const char* text);

// The first parameter of a command line that breaks its row's rules.
struct ParameterFault {
    int position = 0; // its index in the argument vector
    ParamType type = 0;
    // What is wrong: "is missing", or the quoted text and why it fails.
    std::string reason;
};

// The first parameter of `argv` that is missing or breaks its content
// rule, in the order of the row's parameter types; nullopt when all pass.
[[nodiscard]] std::optional<ParameterFault> FindParameterFault(const CommandEntry& row, int argc,
                                                               char** argv);

// Whether the arguments satisfy every parameter type of `row`.
[[nodiscard]] bool CheckParameters(const CommandEntry& row, int argc, char** argv);

} // namespace driver
