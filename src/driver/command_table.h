// The command table: one row per command, in the order the usage text
// lists them, ended by a row with an empty code.
#pragma once

#include "console/command_line.h"
#include "messages/diagnostic.h"
#include "messages/message_ids.h"

#include <cstdint>
#include <span>

using ParamType = std::uint8_t;

inline constexpr ParamType PARAM_ADDRESS = 1;
inline constexpr ParamType PARAM_FORMAT = 2;
inline constexpr ParamType PARAM_BMPFILE = 3;
inline constexpr ParamType PARAM_FONTFILE = 4;
inline constexpr ParamType PARAM_DUMPFILE = 5;
inline constexpr ParamType PARAM_TEXTFILE = 6;
inline constexpr ParamType PARAM_IPSFILE = 7;
inline constexpr ParamType PARAM_ORIGINALFILE = 8;
inline constexpr ParamType PARAM_PATCHFILE = 9;
inline constexpr ParamType PARAM_STRING = 10;
inline constexpr ParamType PARAM_VARIABLEFILE = 11;
inline constexpr ParamType PARAM_SIZE = 12;
inline constexpr ParamType PARAM_OFFSET = 13;
inline constexpr ParamType PARAM_FREQUENCY = 14;
inline constexpr ParamType PARAM_COUNT = 15;
inline constexpr ParamType PARAM_ROMFILE = 16; // an optional image file
inline constexpr ParamType PARAM_FILL = 17;    // an optional fill byte
// The image (or, for c and o, the table) before the command letter: no
// row lists it, every command line has it. Far from the rows' kinds.
inline constexpr ParamType PARAM_IMAGEFILE = 64;

// A handler takes the command line the driver has taken apart (the
// command letter lower-cased) and returns whether its command succeeded;
// the driver turns that into the run's status.
using CommandHandler = Status (*)(const CommandLine& line);

// How a row's command takes the words after its command word.
enum class CommandWordsKind : std::uint8_t {
    Parameters, // parameters only
    Options,    // option words ("--name value") among the parameters
    DumpOptions // option words, and the dump's --append that takes no value
};

struct CommandEntry {
    char code[4];
    MessageId usage;
    CommandHandler handler;
    ParamType param_types[9]; // up to eight, ended by 0
    CommandWordsKind words = CommandWordsKind::Parameters;
};

// The rows, in the order of the usage text; the last has an empty code.
[[nodiscard]] std::span<const CommandEntry> CommandTable();

// Whether the row's command takes option words ("--name value") after
// its command word, besides its parameters (common/option_words.h).
bool TakesOptionWords(const CommandEntry& row);
// Whether the row's command takes the dump's --append, an option word
// without a value.
bool TakesAppendFlag(const CommandEntry& row);
// The shape the driver takes the row's command line apart by.
CommandLine::Shape CommandLineShape(const CommandEntry& row);

// The first row whose code begins with `letter`, or nullptr when the scan
// reaches the end row.
const CommandEntry* FindCommand(char letter);
