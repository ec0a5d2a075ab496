// The one reader behind the program's text languages (table files, script
// insertion files, patch files): a stack of files read whole into memory,
// characters with line and column counting, whole lines, and tokens cut
// by a language's TokenAutomaton.
#pragma once

#include "text/token_automaton.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a NUL byte stands in a text file, as the reader counts lines (a
// CR LF pair, a lone LF and a lone CR each end one) and columns (from 1).
struct NulPosition {
    int line = 1;
    int column = 1;
};

// The first NUL byte of `bytes`, or nullopt. A NUL is no character of any
// of the text languages; the reader would take it for the end of the file
// and drop everything after it, so every reader refuses a file that holds
// one, at its position (KVERR_NUL_BYTE).
[[nodiscard]] std::optional<NulPosition> FindNulByte(std::span<const std::uint8_t> bytes);

class TextSource {
  public:
    // White space is skipped before each token.
    static constexpr std::uint32_t SKIP_SPACE = 0x001;

    explicit TextSource(std::uint32_t flags = SKIP_SPACE);

    // Puts a new empty file on top of the stack (before opening an
    // included file).
    void pushFile();
    // Reads `name` whole into the top file (pushing one when the stack is
    // empty). Without an extension in `name`, "." and `defaultExtension`
    // are appended (nothing when that is empty). The message name is the
    // last path component. False when the file cannot be read.
    [[nodiscard]] bool open(const std::string& name, const std::string& defaultExtension);
    // Puts `bytes` into the top file as if read from a file named `name`
    // (pushing one when the stack is empty).
    void openBytes(const std::string& name, std::vector<std::uint8_t> bytes);
    // Drops the top file; true while a file remains on the stack.
    bool popFile();
    // The first NUL byte of the top file's text, or nullopt.
    [[nodiscard]] std::optional<NulPosition> nulByte() const;

    // True at the end of the top file's text, or when there is no file.
    [[nodiscard]] bool atEnd() const;
    // Takes the current character (a CR LF pair is one LF); 0 at the end,
    // which is never passed.
    int readChar();
    // Takes characters up to and including the next line break.
    void skipLine();
    // The whole current line from its start, without its line break; it
    // also becomes the token text, and its line the token line.
    const std::string& currentLine();

    // The code of the token at the current position, without taking it
    // (white space before it is taken when SKIP_SPACE is set).
    std::int32_t peekToken();
    // Takes the next token and returns its code. Nothing recognised: the
    // one character is taken as TOKEN_NONE.
    std::int32_t nextToken();

    // Installs the language's automaton. The source does not own it: the
    // automaton must outlive the source (the program's automata are
    // process-wide constants).
    void setAutomaton(const TokenAutomaton* automaton) { automaton_ = automaton; }
    [[nodiscard]] const TokenAutomaton* automaton() const { return automaton_; }
    [[nodiscard]] std::uint32_t flags() const { return flags_; }

    [[nodiscard]] std::string fileName() const;
    [[nodiscard]] std::string tokenText() const;
    [[nodiscard]] int tokenLine() const;
    // The end column of the last token's scan minus the length of its
    // text: the first column of a token whose scan stopped right after it.
    [[nodiscard]] int tokenColumn() const;
    [[nodiscard]] std::int32_t tokenCode() const;
    // Current position, for callers that report where they stand.
    [[nodiscard]] int line() const;
    [[nodiscard]] int column() const;
    [[nodiscard]] std::size_t depth() const { return files_.size(); }

  private:
    struct SourceFile {
        int tokenLine = 0;
        int tokenEndColumn = 0;
        int tokenLength = 0;
        std::int32_t tokenCode = 0;
        int peekLine = 0;
        int peekEndColumn = 0;
        int peekLength = 0;
        std::int32_t peekCode = 0;
        int line = 0;
        int column = 0;
        std::vector<unsigned char> buffer; // the file's bytes and a NUL
        std::size_t lineStart = 0;
        std::string name;
        std::string tokenText;
        std::string peekText;

        [[nodiscard]] unsigned char byteAt(std::size_t position) const {
            return position < buffer.size() ? buffer[position] : 0;
        }
        [[nodiscard]] std::size_t position() const {
            return lineStart + static_cast<std::size_t>(column > 0 ? column - 1 : 0);
        }
        // The current character with a CR LF pair seen as LF.
        [[nodiscard]] unsigned char current() const {
            unsigned char c = byteAt(position());
            if (c == '\r' && byteAt(position() + 1) == '\n') {
                return '\n';
            }
            return c;
        }
    };

    SourceFile* top() { return files_.empty() ? nullptr : &files_.back(); }
    [[nodiscard]] const SourceFile* top() const {
        return files_.empty() ? nullptr : &files_.back();
    }

    std::vector<SourceFile> files_; // back() is the file being read
    std::uint32_t flags_;
    const TokenAutomaton* automaton_ = nullptr;
};

// A piece of `text`: `start` counts from the end when negative; a negative
// `length` counts back from the end of the text (so (1, -1) strips the
// first and last character). The piece is clipped to the text.
std::string Substring(std::string_view text, int start, int length);

// The value of a hexadecimal text: an optional leading "0x", then digits
// up to the end or the first 'h' or 'H'; any other character counts as the
// digit 0, and higher digits are shifted out of 32 bits.
std::int32_t HexToInt(std::string_view text);
