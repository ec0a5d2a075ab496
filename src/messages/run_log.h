// The run log: a trace of library-level calls in kelvarin.log, written
// only when that file exists in the working directory.
#pragma once

#include "messages/text_arg.h"
#include "platform/file_system.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace messages {

class RunLog {
  public:
    explicit RunLog(std::string path = "kelvarin.log") : path_(std::move(path)) {}
    // Writes the bytes at once; false when the log is disabled.
    bool write(std::string_view text);
    [[nodiscard]] bool enabled();

  private:
    void open();
    std::string path_;
    bool attempted_ = false;
    platform::RandomAccessFile file_;
    std::int64_t offset_ = 0;
};

// The run's one log.
RunLog& TheRunLog();

// One argument of an entry line: a text in double quotes (NULL when
// absent), an integer with %d, or an address or buffer with 0x%X.
struct LogArg {
    enum class Kind { Text, Decimal, Hex };
    Kind kind;
    const char* text = nullptr;
    long long number = 0;
    LogArg(const char* s) : kind(Kind::Text), text(s) {}
    LogArg(const std::string& s) : kind(Kind::Text), text(s.c_str()) {}
    LogArg(std::nullptr_t) : kind(Kind::Text) {}
    LogArg(int n) : kind(Kind::Decimal), number(n) {}
    static LogArg Hex(std::uint32_t n) {
        LogArg a(0);
        a.kind = Kind::Hex;
        a.number = n;
        return a;
    }
};

} // namespace messages

// The four primitive writers; each returns 1 after writing, 0 when the
// log is disabled.
int LogText(std::string_view text);
int LogChar(char c);
int LogDecimal(long long n);
int LogHex(std::uint32_t n);

// Entry line of a library-level operation: Name(arg,arg,...)\r\n
void LogEntry(std::string_view name, std::initializer_list<messages::LogArg> args);
// Detail line: two spaces, key=value\r\n
void LogDetail(std::string_view key, std::string_view value);
void LogDetailDecimal(std::string_view key, long long value);
void LogDetailHex(std::string_view key, std::uint32_t value);
// A whole line of free text followed by \r\n.
void LogLine(std::string_view text);
// printf-style formatting into a std::string, for log and console lines
// whose format is fixed in the code (never user text as a format).
#if defined(_WIN32)
// The C99 printf the Windows build uses, not the system library's.
#define KELVARIN_PRINTF_STYLE gnu_printf
#else
#define KELVARIN_PRINTF_STYLE printf
#endif
std::string FormatText(const char* format, ...)
    __attribute__((format(KELVARIN_PRINTF_STYLE, 1, 2)));
