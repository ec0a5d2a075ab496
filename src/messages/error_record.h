// The process-wide record of the last error or message: its identifier
// and the values its placeholders read.
#pragma once

#include "messages/diagnostic.h"
#include "messages/message_ids.h"
#include "messages/text_arg.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct ErrorRecord {
    std::optional<std::string> file;
    std::int32_t line = 0;
    std::int32_t column = 0;
    MessageId code = KVERR_NONE;
    std::array<std::optional<std::string>, 4> data;

    void set(MessageId newCode, TextArg newFile, int newLine, int newColumn, TextArg d0, TextArg d1,
             TextArg d2, TextArg d3);
};

// The run's one record.
ErrorRecord& TheErrorRecord();

// Logs the error line, stores all eight values and returns 0, so that an
// operation can end with `return Kelvarin_SetLastError(...)`.
int Kelvarin_SetLastError(MessageId code, TextArg file, int line = 0, int column = 0,
                          TextArg data0 = "", TextArg data1 = "", TextArg data2 = "",
                          TextArg data3 = "");
// Replace one field without logging; both return 1.
int Kelvarin_SetErrorFile(TextArg text);
int Kelvarin_SetErrorData(int index, TextArg text);
// Logs the call, expands the last error's message into `buffer` (at most
// `size` characters including the terminator) and returns its code.
MessageId Kelvarin_GetLastError(char* buffer, int size);

// The bridge between operations that return a Diagnostic and those that
// still report through the record: Report stores `failure` as the last
// error (logged as Kelvarin_SetLastError logs it) and returns 0; the last
// error as a Diagnostic is LastErrorAsDiagnostic. A failure marked
// `reported` (ReportedLastError: the last error of an operation that
// stored and logged it itself) is in the record already: Report leaves
// the record and the run log as they are.
int Report(const Diagnostic& failure);
Diagnostic LastErrorAsDiagnostic();
// The values of `d` as a record of their own (the run's record is left as
// it is), for expanding a message that is no error.
ErrorRecord RecordOf(const Diagnostic& d);
Diagnostic ReportedLastError();
