// The line rules of the text part of a script: which lines are comments,
// which mark the end of a string, and what a text line contributes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ScriptLineKind { Comment, Marker, Text };

// ';' first: a comment. '[' first with a fourth character other than ']':
// a string marker. Anything else, the empty line included, is text (so a
// line such as [0A]Hello is text, and an indented marker is text too).
[[nodiscard]] ScriptLineKind ClassifyScriptLine(std::string_view line);

// A text line as it enters the string: cut at its first ';', trailing
// spaces and tabs removed, every '_' turned into a space.
[[nodiscard]] std::string CleanTextLine(std::string_view line);

// The text of the string being read: its lines joined by LF. It keeps
// where each line stood in the file, so that a message about a character
// of the text can name its line and column.
class ScriptString {
  public:
    // Appends a cleaned text line read from line `fileLine` of the file;
    // an empty first line adds nothing.
    void addLine(std::string_view line, int fileLine = 0);
    [[nodiscard]] bool empty() const { return text_.empty(); }
    // The text without trailing line breaks; the string starts empty again.
    [[nodiscard]] std::string take();
    // Line and column in the file of the character at `position` of the
    // text last taken (a line break counts as the end of its line); line 0
    // when the text had no lines from the file.
    [[nodiscard]] std::pair<int, int> where(std::size_t position) const;

  private:
    struct LineStart {
        std::size_t offset; // where the line begins in the text
        int fileLine;
    };
    std::string text_;
    std::vector<LineStart> lines_;
    std::vector<LineStart> taken_;
};
