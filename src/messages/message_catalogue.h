// Message texts: the built-in catalogue, the replacements of the message
// file kelvarin.msg, and the expansion of placeholders.
#pragma once

#include "messages/error_record.h"
#include "messages/message_ids.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace messages {

// The entries of a message file, in file order.
class MessageFile {
  public:
    static MessageFile parse(std::string_view text);
    // Text of the first entry named exactly `name`.
    [[nodiscard]] std::optional<std::string> find(std::string_view name) const;
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& entries() const {
        return entries_;
    }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Reads kelvarin.msg from the working directory, else from the directory
// of the running executable; nullopt when neither opens.
std::optional<MessageFile> LoadMessageFile();

// The message file of this run, read on first use.
const std::optional<MessageFile>& TheMessageFile();

// Result of expanding a text: success, and the expanded text (or the
// description of a malformed placeholder).
struct Expansion {
    bool ok;
    std::string text;
};

// Expands `text` with the placeholders of `record`, producing at most
// `size` - 1 characters. The fault texts name the record's code.
Expansion ExpandPlaceholders(std::string_view text, const ErrorRecord& record, int size);

} // namespace messages

std::string GetMessageName(MessageId id);
std::string GetMessageText(MessageId id);
// Expands message `id` into `out` (at most `size` characters including
// the terminator); 1 on success, 0 for a malformed placeholder (then `out`
// holds the fault's description).
int Kelvarin_GetString(MessageId id, char* out, int size);
// The same into a std::string, for callers that need no fixed area.
std::string ExpandMessage(MessageId id, int size = 512);
// The same with the placeholders of `values` in place of the last error's
// (logged alike), for a message that reports no error.
std::string ExpandMessage(MessageId id, const ErrorRecord& values, int size = 512);
