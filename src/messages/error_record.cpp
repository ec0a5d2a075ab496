/*
 * Keeps one process-wide error record and moves failures between it and Diagnostic values. A
 * Diagnostic enters through Report, which hands it to Kelvarin_SetLastError to be logged and then
 * stored. LastErrorAsDiagnostic and ReportedLastError read it back, the second marking it so that
 * Report will not log and store it again. Kelvarin_GetLastError expands the stored code through
 * the catalogue, which takes the placeholder values from this same record.
 */
#include "messages/error_record.h"

#include "messages/message_catalogue.h"
#include "messages/run_log.h"

#include <cstdint>

void ErrorRecord::set(MessageId newCode, TextArg newFile, int newLine, int newColumn, TextArg d0,
                      TextArg d1, TextArg d2, TextArg d3) {
    code = newCode;
    file = newFile.copy();
    line = newLine;
    column = newColumn;
    // The four copies are all made before the array is assigned, so an argument may point into the
    // data values being replaced.
    data = {d0.copy(), d1.copy(), d2.copy(), d3.copy()};
}

ErrorRecord& TheErrorRecord() {
    static ErrorRecord record;
    return record;
}

namespace {

void AppendQuoted(std::string& line, TextArg text) {
    // A missing text is logged as bare NULL, which keeps it apart from an empty one, logged as two
    // quotes.
    if (text.isNull()) {
        line.append("NULL");
        return;
    }
    line.push_back('"');
    line.append(text.text);
    line.push_back('"');
}

} // namespace

int Kelvarin_SetLastError(MessageId code, TextArg file, int line, int column, TextArg data0,
                          TextArg data1, TextArg data2, TextArg data3) {
    if (messages::TheRunLog().enabled()) {
        std::string entry = "SetLastError(";
        entry.append(GetMessageName(code));
        entry.push_back(',');
        AppendQuoted(entry, file);
        entry.append(FormatText(",%d,%d,", line, column));
        for (TextArg value : {data0, data1, data2}) {
            AppendQuoted(entry, value);
            entry.push_back(',');
        }
        AppendQuoted(entry, data3);
        entry.append(")\r\n");
        LogText(entry);
    }
    TheErrorRecord().set(code, file, line, column, data0, data1, data2, data3);
    return 0;
}

int Kelvarin_SetErrorFile(TextArg text) {
    TheErrorRecord().file = text.copy();
    return 1;
}

int Kelvarin_SetErrorData(int index, TextArg text) {
    // An index outside 0 to 3 changes nothing, and the call still returns 1.
    if (index >= 0 && index < 4) {
        TheErrorRecord().data[std::size_t(index)] = text.copy();
    }
    return 1;
}

MessageId Kelvarin_GetLastError(char* buffer, int size) {
    LogEntry(
        "Kelvarin_GetLastError",
        {messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(buffer))), size});
    MessageId code = TheErrorRecord().code;
    Kelvarin_GetString(code, buffer, size);
    return code;
}

int Report(const Diagnostic& failure) {
    if (failure.reported) {
        return 0;
    }
    const auto file = failure.file ? TextArg(failure.file->c_str()) : TextArg(nullptr);
    return Kelvarin_SetLastError(failure.id, file, failure.line, failure.column,
                                 failure.data[0].c_str(), failure.data[1].c_str(),
                                 failure.data[2].c_str(), failure.data[3].c_str());
}

Diagnostic LastErrorAsDiagnostic() {
    const ErrorRecord& record = TheErrorRecord();
    Diagnostic d;
    d.id = record.code;
    d.file = record.file;
    d.line = record.line;
    d.column = record.column;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        // An absent value becomes an empty string, so after a trip back through RecordOf its
        // placeholder expands to nothing instead of (null).
        d.data[i] = record.data[i].value_or("");
    }
    return d;
}

ErrorRecord RecordOf(const Diagnostic& d) {
    ErrorRecord record;
    record.code = d.id;
    record.file = d.file;
    record.line = d.line;
    record.column = d.column;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        record.data[i] = d.data[i];
    }
    return record;
}

Diagnostic ReportedLastError() {
    Diagnostic d = LastErrorAsDiagnostic();
    d.reported = true;
    return d;
}
