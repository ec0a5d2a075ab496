/*
 * Turns a message identifier into finished text in two steps: GetMessageText picks the wording,
 * then ExpandPlaceholders fills in the bracketed names from an ErrorRecord. A replacement from the
 * message file wins over the built-in text, and both are reached through the identifier, the
 * file's by the name GetMessageName gives it. The file is loaded once, on first need, and kept for
 * the run. Expand joins the steps and logs them; the public functions differ in whose values they
 * use and where the text goes.
 */
#include "messages/message_catalogue.h"

#include "common/ascii.h"
#include "messages/message_table.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace messages {

namespace {

constexpr std::string_view kEntryMarker = "KELVARIN_MESSAGE";
constexpr std::size_t kMaxPlaceholderValue = 255;

} // namespace

// Scans for the marker, an opening parenthesis, a name and a quoted text, ignoring whatever lies
// between name and quote. KELVARIN_MESSAGE(ABC, "No [file]") yields the name ABC and the text No
// [file]. The first incomplete entry ends the scan, and the entries before it are kept.
MessageFile MessageFile::parse(std::string_view text) {
    MessageFile file;
    std::size_t pos = 0;
    for (;;) {
        std::size_t marker = text.find(kEntryMarker, pos);
        if (marker == std::string_view::npos) {
            break;
        }
        std::size_t open = text.find('(', marker + kEntryMarker.size());
        if (open == std::string_view::npos) {
            break;
        }
        std::size_t nameStart = open + 1;
        while (nameStart < text.size() && IsBlank(text[nameStart])) {
            ++nameStart;
        }
        std::size_t nameEnd = text.find_first_of(" \t,", nameStart);
        if (nameEnd == std::string_view::npos) {
            break;
        }
        std::size_t quote = text.find('"', nameEnd);
        if (quote == std::string_view::npos) {
            break;
        }
        // There are no escapes: the next double quote ends the text, and a backslash is kept as it
        // stands.
        std::size_t close = text.find('"', quote + 1);
        if (close == std::string_view::npos) {
            break;
        }
        file.entries_.emplace_back(std::string(text.substr(nameStart, nameEnd - nameStart)),
                                   std::string(text.substr(quote + 1, close - quote - 1)));
        // Resuming behind the closing quote keeps a marker inside a text from starting an entry.
        pos = close + 1;
    }
    return file;
}

std::optional<std::string> MessageFile::find(std::string_view name) const {
    for (const auto& [entryName, entryText] : entries_) {
        if (entryName == name) {
            return entryText;
        }
    }
    return std::nullopt;
}

std::optional<MessageFile> LoadMessageFile() {
    auto bytes = platform::ReadTextFile("kelvarin.msg");
    if (!bytes) {
        std::string exe = platform::ExecutablePath();
        std::size_t slash = exe.find_last_of("/\\");
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        // The cut keeps the separator, so /opt/kv/tool leads to /opt/kv/kelvarin.msg. This file is
        // tried only when the first could not be read; the two are never merged.
        bytes = platform::ReadTextFile(exe.substr(0, slash + 1) + "kelvarin.msg");
        if (!bytes) {
            return std::nullopt;
        }
    }
    // The view is needed only during parse, which copies names and texts into strings of their
    // own.
    return MessageFile::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

const std::optional<MessageFile>& TheMessageFile() {
    static const std::optional<MessageFile> file = LoadMessageFile();
    return file;
}

Expansion ExpandPlaceholders(std::string_view text, const ErrorRecord& record, int size) {
    // One character is kept back for the terminator. A size of 1 or less gives a limit of 0, so
    // the loop never runs and the result is a successful empty text.
    const std::size_t limit = size > 0 ? std::size_t(size - 1) : 0;
    std::string out;
    auto full = [&] { return out.size() >= limit; };
    auto fault = [&](std::string description) {
        if (description.size() > limit) {
            description.resize(limit);
        }
        return Expansion{false, std::move(description)};
    };
    std::size_t i = 0;
    // Expansion stops once the output is full, so a malformed placeholder beyond that point is not
    // reported.
    while (i < text.size() && !full()) {
        if (text[i] != '[') {
            // Copy the plain run up to the next placeholder in one piece.
            std::size_t runEnd = std::min(text.find('[', i), text.size());
            // With size 8 the limit is 7, so "Cannot open [file]" is cut to "Cannot " and the
            // placeholder is never reached.
            std::size_t take = std::min(runEnd - i, limit - out.size());
            out.append(text.substr(i, take));
            i += take;
            continue;
        }
        std::size_t close = text.find(']', i + 1);
        if (close == std::string_view::npos) {
            return fault("Unmatched [ in error format " + GetMessageName(record.code) + ".");
        }
        std::string_view name = text.substr(i + 1, close - i - 1);
        // This bound keeps the name within lower, which has 11 places. The fault shows the first
        // nine characters: [filenumber1] is reported as [filenumbe].
        if (name.size() > 10) {
            return fault("Unknown parameter [" + std::string(name.substr(0, 9)) +
                         "] in error format " + GetMessageName(record.code) + ".");
        }
        char lower[11] = {};
        for (std::size_t k = 0; k < name.size(); ++k) {
            char c = name[k];
            lower[k] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        const std::string_view key(lower, name.size());
        // The value is appended in place, cut to the placeholder limit and
        // to what is left of the output area.
        auto append = [&](std::string_view value) {
            // With a limit of 511 and 400 characters already written, a value of 300 is cut first
            // to 255 and then to 111. Brackets inside a value stay literal, because only the
            // message text is scanned.
            value = value.substr(0, kMaxPlaceholderValue);
            out.append(value.substr(0, limit - out.size()));
        };
        auto appendField = [&](const std::optional<std::string>& field) {
            append(field ? std::string_view(*field) : std::string_view("(null)"));
        };
        if (key == "file") {
            appendField(record.file);
        } else if (key == "line") {
            append(std::to_string(record.line));
        } else if (key == "column") {
            append(std::to_string(record.column));
        } else if (key.size() == 5 && key.substr(0, 4) == "data" && key[4] >= '0' &&
                   key[4] <= '3') {
            // The digit is the index, so data2 reads data[2]; data4 fails the range test above and
            // ends as an unknown parameter.
            appendField(record.data[std::size_t(key[4] - '0')]);
        } else {
            return fault("Unknown parameter [" + std::string(name) + "] in error format " +
                         GetMessageName(record.code) + ".");
        }
        i = close + 1;
    }
    return Expansion{true, std::move(out)};
}

} // namespace messages

std::string GetMessageName(MessageId id) {
    const auto* entry = messages::FindCatalogueEntry(id);
    if (entry && entry->name) {
        return entry->name;
    }
    return std::to_string(id);
}

std::string GetMessageText(MessageId id) {
    const auto& file = messages::TheMessageFile();
    if (file) {
        // An identifier without a symbolic name is looked up by its decimal form, such as -57. As
        // this comes before the catalogue, the file can also give a text to an identifier the
        // catalogue lacks.
        if (auto replaced = file->find(GetMessageName(id))) {
            return *replaced;
        }
    }
    const auto* entry = messages::FindCatalogueEntry(id);
    if (!entry) {
        return "Unknown message";
    }
    if (!entry->text) {
        const auto& field = TheErrorRecord().file;
        return field ? *field : std::string("(null)");
    }
    return entry->text;
}

namespace {

void CopyOut(const std::string& text, char* out, int size) {
    if (!out || size <= 0) {
        return;
    }
    // At most size - 1 characters are copied, which leaves room for the terminator.
    std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

messages::Expansion Expand(MessageId id, int size, const ErrorRecord& values) {
    const bool logging = messages::TheRunLog().enabled();
    if (logging) {
        LogLine("Kelvarin_GetString(" + GetMessageName(id) + ")");
    }
    std::string text = GetMessageText(id);
    // This message is passed on without expansion, so brackets in its text stay as they are and
    // cannot cause a fault.
    if (id == KVERR_NESTED) {
        if (size > 0 && text.size() > std::size_t(size - 1)) {
            text.resize(std::size_t(size - 1));
        }
        LogDetail("string", text);
        return {true, text};
    }
    if (logging) {
        LogDetail("format", text);
    }
    auto result = messages::ExpandPlaceholders(text, values, size);
    // After a fault the log holds the format line but no string line.
    if (result.ok) {
        LogDetail("string", result.text);
    }
    return result;
}

} // namespace

int Kelvarin_GetString(MessageId id, char* out, int size) {
    auto result = Expand(id, size, TheErrorRecord());
    CopyOut(result.text, out, size);
    return result.ok ? 1 : 0;
}

std::string ExpandMessage(MessageId id, int size) {
    return Expand(id, size, TheErrorRecord()).text;
}

std::string ExpandMessage(MessageId id, const ErrorRecord& values, int size) {
    // The success flag is dropped here, so a caller gets a fault's description as if it were the
    // message.
    return Expand(id, size, values).text;
}
