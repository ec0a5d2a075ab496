// Routines every command handler shares: printing catalogue messages,
// failing a run, and reading number arguments.
#pragma once

#include "messages/error_record.h"
#include "messages/message_ids.h"

#include <cstdint>

// Prints the last error's text and a line break.
void PrintLastError();
// Prints message `id`, expanded from the record as it is now, with and
// without a line break.
void PrintMessage(MessageId id);
void PrintMessageInline(MessageId id);
// Prints the last error, releases the current image and ends the run
// with status -1.
[[noreturn]] void FailAndExit();
// Fails the run with `code` and the given data0 (file "unknown").
[[noreturn]] void FailWith(MessageId code, const char* data0);

// Number arguments: decimal, $hex or hex with a trailing h.
std::int32_t ParseNumber(const char* text);
std::int32_t ParseHex(const char* text);
// The character table number given after the command letter (1..9).
int FontNumber(char c);
