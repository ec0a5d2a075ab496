// Where a patch session reads its lines from: a stack of open files, read
// line by line. The run reads files through the text reader; tests may
// supply lines from memory.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace patch {

class LineSource {
  public:
    virtual ~LineSource() = default;
    // Opens `name` into the top file (pushing one when the stack is
    // empty); false when it cannot be opened.
    virtual bool open(const std::string& name) = 0;
    // Puts a new empty file on top, before opening an included file.
    virtual void pushFile() = 0;
    // Drops the top file; true when a file remains.
    virtual bool popFile() = 0;
    // True at the end of the top file's text, or without any file.
    virtual bool atEnd() = 0;
    // The current line without its line break; does not move.
    virtual std::string currentLine() = 0;
    // Moves past the current line and its line break.
    virtual void skipLine() = 0;
    // The top file's name for messages (empty without a file) and the
    // number of the line last taken with currentLine (0 without a file).
    virtual std::string fileName() = 0;
    virtual int tokenLine() = 0;
    // The line and column of the first NUL byte of the top file, which
    // ends its text early, or nullopt (lines from memory hold none).
    virtual std::optional<std::pair<int, int>> nulByte() { return std::nullopt; }
};

} // namespace patch
