/*
 * Keeps a stack of texts in memory and cuts the top one into tokens with an automaton set by the
 * caller. Each buffer ends with an added NUL, which the reading code takes for the end. The place
 * in a text follows from the line's start and the column, so readChar() moves on by changing
 * these, and peekToken() goes back by restoring them. nextToken() peeks first and then reads the
 * same characters again for good.
 */
#include "text/text_source.h"

#include "common/file_names.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool HasExtension(const std::string& name) {
    return LastExtensionDot(name).has_value();
}

std::string LastComponent(const std::string& name) {
    return name.substr(FileNameStart(name));
}

} // namespace

// Starts with one empty entry, so that open() has a file to fill.
TextSource::TextSource(std::uint32_t flags) : flags_(flags) {
    files_.emplace_back();
}

void TextSource::pushFile() {
    files_.emplace_back();
}

// Replaces the text of the top entry; to keep that text, pushFile() has to come first. With the
// extension txt, "game" becomes "game.txt", while "game.tbl" stays as it is.
bool TextSource::open(const std::string& name, const std::string& defaultExtension) {
    if (files_.empty()) {
        pushFile();
    }
    SourceFile& file = files_.back();
    std::string fullName = name;
    if (!HasExtension(name) && !defaultExtension.empty()) {
        fullName = name + "." + defaultExtension;
    }
    // Set before the read, so fileName() gives the full name if it fails. On success openBytes()
    // cuts it to the last component.
    file.name = fullName;
    std::optional<platform::Bytes> bytes = platform::ReadTextFile(fullName);
    if (!bytes) {
        return false;
    }
    openBytes(fullName, std::move(*bytes));
    return true;
}

void TextSource::openBytes(const std::string& name, std::vector<std::uint8_t> bytes) {
    if (files_.empty()) {
        pushFile();
    }
    SourceFile& file = files_.back();
    file.name = LastComponent(name);
    file.buffer = std::move(bytes);
    // The end mark that the scanning loops stop at, and the byte that makes a look past a final CR
    // valid.
    file.buffer.push_back(0);
    file.lineStart = 0;
    file.line = 1;
    file.column = 1;
}

std::optional<NulPosition> FindNulByte(std::span<const std::uint8_t> bytes) {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    if (nul == bytes.end()) {
        return std::nullopt;
    }
    NulPosition at;
    std::size_t lineStart = 0;
    const auto end = static_cast<std::size_t>(nul - bytes.begin());
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t c = bytes[i];
        // Counts breaks as readChar() does: the CR of a CR LF pair is left for its LF. In a, CR,
        // LF, b, NUL the one break sets lineStart to 3, and the NUL at 4 is in column 4 - 3 + 1 =
        // 2.
        if (c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++at.line;
            lineStart = i + 1;
        }
    }
    at.column = static_cast<int>(end - lineStart) + 1;
    return at;
}

std::optional<NulPosition> TextSource::nulByte() const {
    const SourceFile* file = top();
    if (!file || file->buffer.empty()) {
        return std::nullopt;
    }
    // The buffer ends with the NUL that marks the end of the text.
    return FindNulByte(std::span<const std::uint8_t>(file->buffer).first(file->buffer.size() - 1));
}

// True while a file is left to go on with. The stack may become empty; open() and openBytes() then
// push a new entry.
bool TextSource::popFile() {
    if (!files_.empty()) {
        files_.pop_back();
    }
    return !files_.empty();
}

bool TextSource::atEnd() const {
    const SourceFile* file = top();
    return !file || file->current() == 0;
}

int TextSource::readChar() {
    SourceFile* file = top();
    if (!file || file->buffer.empty()) {
        return 0;
    }
    unsigned char c = file->byteAt(file->position());
    // A CR LF pair is one line break, and so is a lone CR.
    if (c == '\r') {
        // Stepping onto the LF makes the next line start behind both: with CR at 3 and LF at 4 it
        // starts at 5. At the end of the text nothing moves, so further calls return 0 again.
        if (file->byteAt(file->position() + 1) == '\n') {
            ++file->column;
        }
        c = '\n';
    }
    if (c == '\n') {
        file->lineStart = file->position() + 1;
        file->column = 1;
        ++file->line;
        return '\n';
    }
    if (c == 0) {
        return 0;
    }
    ++file->column;
    return c;
}

void TextSource::skipLine() {
    for (;;) {
        int c = readChar();
        if (c == '\n' || c == 0) {
            return;
        }
    }
}

// Gives the whole line, even the part already read, and doesn't move on. It overwrites the token's
// text and line, so the reference holds just until the next token or line is fetched.
const std::string& TextSource::currentLine() {
    static const std::string empty;
    SourceFile* file = top();
    if (!file) {
        return empty;
    }
    std::size_t end = file->lineStart;
    while (true) {
        unsigned char c = file->byteAt(end);
        if (c == 0 || c == '\n' || c == '\r') {
            break;
        }
        ++end;
    }
    file->tokenText.assign(
        file->buffer.begin() +
            static_cast<std::ptrdiff_t>(std::min(file->lineStart, file->buffer.size())),
        file->buffer.begin() + static_cast<std::ptrdiff_t>(std::min(end, file->buffer.size())));
    file->tokenLine = file->line;
    return file->tokenText;
}

std::int32_t TextSource::peekToken() {
    SourceFile* file = top();
    if (!file || !automaton_) {
        return TOKEN_END;
    }
    if (flags_ & SKIP_SPACE) {
        // Skipped space stays skipped, even though this is a peek.
        while (IsSpace(file->current())) {
            readChar();
        }
    }
    const int savedLine = file->line;
    const int savedColumn = file->column;
    const std::size_t savedLineStart = file->lineStart;
    const std::size_t start = file->position();

    file->peekCode = TOKEN_NONE;
    file->peekLength = 0;
    file->peekLine = file->line;
    file->peekEndColumn = file->column;
    file->peekText.clear();
    if (file->current() == 0) {
        return TOKEN_END;
    }

    int state = 0;
    int walked = 0;
    std::size_t acceptedEnd = start;
    // Walks as far as the automaton goes and remembers the last accepting state, so the longest
    // match wins. In "[41" none is reached, which gives TOKEN_NONE, length 0 and an empty text.
    for (unsigned char c = file->current(); c != 0; c = file->current()) {
        int next = automaton_->step(state, c);
        if (next < 0) {
            break;
        }
        state = next;
        readChar();
        ++walked;
        ++file->peekEndColumn;
        std::int32_t code = automaton_->accept(state);
        if (code != TOKEN_NONE) {
            file->peekCode = code;
            // Counts calls of readChar(), not bytes: a CR LF pair is one call, but both bytes are
            // in peekText. nextToken() repeats this number of calls.
            file->peekLength = walked;
            acceptedEnd = file->position();
        }
    }
    file->peekText.assign(file->buffer.begin() + static_cast<std::ptrdiff_t>(start),
                          file->buffer.begin() + static_cast<std::ptrdiff_t>(acceptedEnd));

    file->line = savedLine;
    file->column = savedColumn;
    file->lineStart = savedLineStart;
    return file->peekCode;
}

std::int32_t TextSource::nextToken() {
    if (!automaton_) {
        std::printf("WARNING: no FSA\n");
    }
    SourceFile* file = top();
    if (!file || !automaton_) {
        return TOKEN_END;
    }
    std::int32_t code = peekToken();
    file->tokenCode = code;
    file->tokenLength = file->peekLength;
    file->tokenLine = file->peekLine;
    file->tokenEndColumn = file->peekEndColumn;
    file->tokenText = std::move(file->peekText);
    file->peekText.clear();
    // Nothing matched: one character is taken anyway, or a caller's loop would meet it forever. At
    // the end of the text the token's text stays empty.
    if (file->tokenLength == 0) {
        file->tokenLength = 1;
        int c = readChar();
        file->tokenText.clear();
        if (c != 0) {
            file->tokenText.push_back(static_cast<char>(c));
        }
    } else {
        for (int i = 0; i < file->tokenLength; ++i) {
            readChar();
        }
    }
    return file->tokenCode;
}

std::string TextSource::fileName() const {
    const SourceFile* file = top();
    return file ? file->name : std::string();
}

std::string TextSource::tokenText() const {
    const SourceFile* file = top();
    return file ? file->tokenText : std::string();
}

int TextSource::tokenLine() const {
    const SourceFile* file = top();
    return file ? file->tokenLine : 0;
}

int TextSource::tokenColumn() const {
    const SourceFile* file = top();
    // A token [41] from column 5 ends at column 9, and 9 - 4 gives 5 again.
    return file ? file->tokenEndColumn - static_cast<int>(file->tokenText.size()) : 0;
}

std::int32_t TextSource::tokenCode() const {
    const SourceFile* file = top();
    return file ? file->tokenCode : TOKEN_END;
}

int TextSource::line() const {
    const SourceFile* file = top();
    return file ? file->line : 0;
}

int TextSource::column() const {
    const SourceFile* file = top();
    return file ? file->column : 0;
}

// A negative start counts from the end, and a negative length leaves characters off the end: (1,
// -1) on "[41]" gives -1 + 4 - 1 = 2 characters, "41". Ranges that reach outside the text are
// clipped, and the wider type keeps the sums from overflowing.
std::string Substring(std::string_view text, int start, int length) {
    const long long size = static_cast<long long>(text.size());
    long long base = start >= 0 ? start : size + start;
    long long count = length;
    if (count < 0) {
        count = count + size - start;
    }
    if (base < 0) {
        count += base;
        base = 0;
    }
    if (base > size || count <= 0) {
        return std::string();
    }
    if (base + count > size) {
        count = size - base;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(base), static_cast<std::size_t>(count)));
}

// Reads up to an 'h': "1Fh" is 31. Other characters count as the digit 0, and an empty text gives
// 0. Beyond eight digits the unsigned value wraps and keeps the last eight; FFFFFFFF comes back as
// -1.
std::int32_t HexToInt(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c == 'h' || c == 'H') {
            break;
        }
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        }
        value = value * 16 + digit;
    }
    return static_cast<std::int32_t>(value);
}
