// The line rules of the text part of a script: which lines are comments,
// which mark the end of a string, and what a text line contributes.
#pragma once

#include <string>
#include <string_view>

enum class ScriptLineKind { Comment, Marker, Text };

// ';' first: a comment. '[' first with a fourth character other than ']':
// a string marker. Anything else, the empty line included, is text (so a
// line such as [0A]Hello is text, and an indented marker is text too).
[[nodiscard]] ScriptLineKind ClassifyScriptLine(std::string_view line);

// A text line as it enters the string: cut at its first ';', trailing
// spaces and tabs removed, every '_' turned into a space.
[[nodiscard]] std::string CleanTextLine(std::string_view line);

// The text of the string being read: its lines joined by LF.
class ScriptString {
  public:
    // Appends a cleaned text line; an empty first line adds nothing.
    void addLine(std::string_view line);
    [[nodiscard]] bool empty() const { return text_.empty(); }
    // The text without trailing line breaks; the string starts empty again.
    [[nodiscard]] std::string take();

  private:
    std::string text_;
};
