/*
 * Writes the run's trace through one RunLog, which opens its file at the first call that asks
 * whether logging is on. That first attempt decides for the whole run. The helpers below build a
 * piece of text and pass it to LogText, and so to RunLog::write, which places it at a running
 * offset. The line writers ask enabled() first, so a run without a log skips building the line.
 */
#include "messages/run_log.h"

#include "messages/error_record.h"
#include "messages/message_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace messages {

namespace {

// Says on standard error that the log file is not written.
void ReportRefusedLog(const std::string& path) {
    // A record of its own leaves the last error alone, since the log may be opened in the middle
    // of storing one.
    ErrorRecord record;
    record.file = path;
    const Expansion text = ExpandPlaceholders(GetMessageText(KVMSG_LOG_REFUSED), record, 512);
    std::fprintf(stderr, "%s\n", text.text.c_str());
    std::fflush(stderr);
}

} // namespace

void RunLog::open() {
    // Set before anything else because write, used below, calls enabled(), which would otherwise
    // open the log again. It also means a failed attempt is not repeated.
    attempted_ = true;
    // The log is a file the user made for it: a link, a folder, a pipe or
    // a file with another name as well is not written (the file it leads
    // to may be a ROM).
    using OwnFile = platform::RandomAccessFile::OwnFile;
    const OwnFile found = file_.openOwnFile(path_, platform::RandomAccessFile::Mode::ReadWrite);
    if (found == OwnFile::Missing) {
        return; // no log file: the log stays off and nothing is created
    }
    if (found == OwnFile::NotOwn) {
        ReportRefusedLog(path_);
    }
    if (found != OwnFile::Opened) {
        return; // a write-protected log stays off as well
    }
    std::uint8_t head[32] = {};
    std::size_t n = file_.readAt(0, head, 31);
    std::string text(reinterpret_cast<const char*>(head), n);
    // Only the bytes before the first zero count, and at most 31 are read.
    text = text.substr(0, text.find('\0'));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // The word may stand anywhere in those bytes, in upper or lower case. Writing then starts at
    // the end of the file, so the word survives and the next run appends too. Otherwise the file
    // is emptied and the offset stays 0.
    if (text.find("APPEND") != std::string::npos) {
        offset_ = file_.length();
        write("------------------");
    } else if (!file_.truncate()) {
        // Closing the file makes enabled() false for the rest of the run.
        file_.close();
    }
}

bool RunLog::enabled() {
    if (!attempted_) {
        open();
    }
    return file_.isOpen();
}

bool RunLog::write(std::string_view text) {
    if (!enabled()) {
        return false;
    }
    // The offset moves only after a successful write. The return value tells whether the log is
    // on, not whether the bytes were written.
    if (file_.writeAt(offset_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        offset_ += std::int64_t(text.size());
    }
    return true;
}

RunLog& TheRunLog() {
    static RunLog log;
    return log;
}

} // namespace messages

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and the real formatting gets the
    // original. "%d,%d" with 3 and 12 measures 4, and the buffer gets 5 for the terminator. An
    // empty or failed format gives an empty string.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(std::size_t(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), std::size_t(n));
    }
    va_end(args);
    return out;
}

int LogText(std::string_view text) {
    return messages::TheRunLog().write(text) ? 1 : 0;
}
int LogChar(char c) {
    return LogText(std::string_view(&c, 1));
}
int LogDecimal(long long n) {
    return LogText(FormatText("%lld", n));
}
int LogHex(std::uint32_t n) {
    return LogText(FormatText("0x%X", unsigned(n)));
}

void LogEntry(std::string_view name, std::initializer_list<messages::LogArg> args) {
    if (!messages::TheRunLog().enabled()) {
        return;
    }
    // The name Open with the arguments "a.txt" and 5 becomes Open("a.txt",5), sent to the log in a
    // single write.
    std::string line(name);
    line += '(';
    bool first = true;
    for (const auto& arg : args) {
        if (!first) {
            line += ',';
        }
        first = false;
        switch (arg.kind) {
        case messages::LogArg::Kind::Text:
            if (arg.text) {
                line += '"';
                line += arg.text;
                line += '"';
            } else {
                line += "NULL";
            }
            break;
        case messages::LogArg::Kind::Decimal:
            line += FormatText("%lld", arg.number);
            break;
        case messages::LogArg::Kind::Hex:
            line += FormatText("0x%X", unsigned(arg.number));
            break;
        }
    }
    line += ")\r\n";
    LogText(line);
}

void LogDetail(std::string_view key, std::string_view value) {
    if (!messages::TheRunLog().enabled()) {
        return;
    }
    std::string line = "  ";
    line += key;
    line += '=';
    line += value;
    line += "\r\n";
    LogText(line);
}

void LogDetailDecimal(std::string_view key, long long value) {
    LogDetail(key, FormatText("%lld", value));
}

void LogDetailHex(std::string_view key, std::uint32_t value) {
    LogDetail(key, FormatText("0x%X", unsigned(value)));
}

void LogLine(std::string_view text) {
    if (!messages::TheRunLog().enabled()) {
        return;
    }
    std::string line(text);
    line += "\r\n";
    LogText(line);
}
