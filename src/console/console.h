// What every command handler shares: printing catalogue messages, loading
// the image, and reading number arguments. It sits below the subsystems'
// handlers, so a handler never includes the driver. No code here ends the
// run: a failure goes back to the driver as a value (command_line.h).
#pragma once

#include "messages/diagnostic.h"
#include "messages/error_record.h"
#include "messages/message_ids.h"
#include "rom/rom_mapping.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Prints the last error's text and a line break.
void PrintLastError();
// Prints message `id`, expanded from the record as it is now, with and
// without a line break.
void PrintMessage(MessageId id);
void PrintMessageInline(MessageId id);
// Stores `data` as the record's data values 0, 1, ... (the others stay as
// they are) and prints message `id` with a line break.
void PrintMessage(MessageId id, std::initializer_list<TextArg> data);

// Prints message `notice` (a summary, not an error) with its own values and
// a line break; the last error stays as it is.
void PrintNotice(const Diagnostic& notice);
// Prints `message` as PrintNotice does and returns it as the failure that
// ends the run with nothing more printed or logged: for a command's
// outcome that is printed as a message, never stored as the last error.
[[nodiscard]] Diagnostic PrintedFailure(const Diagnostic& message);

// Releases the current image, if one is loaded.
void ReleaseCurrentImage();
// Loads the image `path` as the current image; the loader's failure when
// it cannot.
Status LoadCurrentImage(const char* path);

// Number arguments: decimal, $hex, 0xhex or hex with a trailing h.
std::int32_t ParseNumber(const char* text);
std::int32_t ParseHex(const char* text);
// An address argument of a command on the loaded image: a number as
// ParseNumber reads it, or a CPU address with its bank apart (05:8800h,
// $05:8800), which becomes the image offset the image's layout gives it.
// A bank-apart address that names no byte of the image fails with
// KVERR_ADDRESS_NOT_IN_IMAGE, or with the image's failure when its
// mapping cannot be known.
Result<std::int32_t> ReadAddress(const char* text);
// Whether `text` is the bank-apart form.
bool IsBankApartAddress(const char* text);
// The bank and the address within it of the bank-apart form ("05:8800h",
// "$05:8800"), or nullopt for any other text.
std::optional<BankedAddress> ReadBankApart(std::string_view text);
// The character table number given after the command letter (1..9).
int FontNumber(char c);
