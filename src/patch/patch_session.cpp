/*
 * Turns patch source into session state one line at a time. compile() cuts each line into a first
 * word and the rest, and compileStatement() picks the handler, which adds to the open block's
 * items, the label spaces or the variables, or returns a Diagnostic for that line. open() must
 * succeed before lines are compiled, and refuseNulByte() reports on the file it opened. The
 * include stack of file keys shrinks as the source pops finished files, and flushBlock() lays out
 * the last block once no file is left.
 */
#include "patch/patch_session.h"

#include "common/ascii.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "patch/operands.h"

#include <filesystem>

namespace patch {

namespace {

// Counts up from 1, so a session is told apart from a destroyed one even when it lands at the same
// address.
std::uint64_t NextSerial() {
    static std::uint64_t last = 0;
    return ++last;
}

} // namespace

// Works on the text of the path alone: "./a.txt" and "sub/../a.txt" both give "a.txt", while a
// symbolic link or an absolute spelling of the same file gives a different key.
std::string IncludeKey(const std::string& name) {
    return std::filesystem::path(name).lexically_normal().generic_string();
}

// The target is kept as a reference and must outlive the session; the CPU description and the line
// source are owned.
PatchSession::PatchSession(CpuDescription cpuDescription, std::unique_ptr<LineSource> source,
                           rom::ImageView& target)
    : cpu(std::move(cpuDescription)), serial_(NextSerial()), source_(std::move(source)),
      target_(target) {
    macroStore.resize(macroStoreCapacity);
}

bool PatchSession::open(const std::string& name) {
    if (!source_->open(name)) {
        return false;
    }
    // Replaces the whole stack, so keys left from an earlier input cannot block an include. A
    // failed open leaves the stack as it was.
    includeStack_.assign(1, IncludeKey(name));
    return true;
}

Status PatchSession::refuseNulByte() {
    const std::optional<std::pair<int, int>> nul = source_->nulByte();
    if (!nul) {
        return {};
    }
    return Diagnostic::at(KVERR_NUL_BYTE, source_->fileName(), nul->first, nul->second);
}

Diagnostic PatchSession::fail(MessageId code, int column, std::string data0, std::string data1,
                              std::string data2) {
    return Diagnostic::at(code, source_->fileName(), source_->tokenLine(), column,
                          {std::move(data0), std::move(data1), std::move(data2), ""});
}

Diagnostic PatchSession::refuseMoreInput(const char* what) {
    // Built before the files are popped, because fail() takes the file name and line from the
    // source's current state.
    Diagnostic failure = fail(KVERR_UNSUPPORTED_AT, 1, what);
    // Nothing more is read: the next call ends the input.
    while (source_->popFile()) {
    }
    includeStack_.clear();
    return failure;
}

Status PatchSession::requireCode(std::string_view word, std::string_view rest, int column) {
    // Code needs somewhere to go: an open block or a macro body being recorded.
    if (blockOpen() || recording()) {
        return {};
    }
    return fail(KVERR_FLOATING_CODE, column, std::string(word), std::string(rest));
}

PatchSession::Result PatchSession::compileLines() {
    if (Status compiled = compile(); !compiled) {
        Report(compiled.diagnostic());
        return Result::Error;
    }
    return Result::End;
}

Status PatchSession::compile() {
    for (;;) {
        if (source_->atEnd()) {
            if (source_->popFile()) {
                // A popped file was an included one, so its key goes and the file may be included
                // again. The outermost key stays until the input ends.
                if (includeStack_.size() > 1) {
                    includeStack_.pop_back();
                }
                continue;
            }
            includeStack_.clear();
            // Checked before the flush because a body being recorded sits in the same items
            // buffer, after the block's own items.
            if (recording()) {
                return refuseOpenRecording();
            }
            return flushBlock();
        }
        if (++linesRead_ > kMaxLinesRead) {
            return refuseMoreInput("patch files of more than 4194304 lines in all");
        }
        // A copy, since the views cut from it below must stay valid while the source moves on.
        // Skipping the line before compiling it lets the next call resume after a failing
        // statement.
        std::string line = source_->currentLine();
        source_->skipLine();

        std::string_view text = line;
        if (std::size_t semicolon = text.find(';'); semicolon != std::string_view::npos) {
            text = text.substr(0, semicolon);
        }
        while (!text.empty() && IsBlank(text.back())) {
            text.remove_suffix(1);
        }
        std::size_t start = 0;
        while (start < text.size() && IsBlank(text[start])) {
            ++start;
        }
        if (start == text.size()) {
            continue;
        }
        text = text.substr(start);
        std::size_t wordEnd = 0;
        while (wordEnd < text.size() && !IsBlank(text[wordEnd])) {
            ++wordEnd;
        }
        std::string_view word = text.substr(0, wordEnd);
        std::size_t restStart = wordEnd;
        while (restStart < text.size() && IsBlank(text[restStart])) {
            ++restStart;
        }
        std::string_view rest = text.substr(restStart);
        // Counted from the first non-blank character: "lda #$12" gives 4 with or without
        // indentation, and a lone "rts" gives 3, the length of the word.
        const int column = int(rest.empty() ? word.size() : restStart);

        LogLine(FormatText("  %s: Compiling line %d", source_->fileName().c_str(),
                           source_->tokenLine()));
        if (Status compiled = compileStatement(word, rest, column); !compiled) {
            return compiled;
        }
    }
}

Status PatchSession::compileStatement(std::string_view word, std::string_view rest, int column) {
    // Mnemonics are tried first, so a name that is one cannot start a macro or .EQL definition,
    // unless the CPU description has no instructions.
    if (cpu.hasInstructions()) {
        if (int mnemonic = FindMnemonic(word); mnemonic != 0) {
            if (Status code = requireCode(word, rest, column); !code) {
                return code;
            }
            return assembleInstruction(mnemonic, rest);
        }
    }
    // The word has at least one character, since compile() skips blank lines.
    switch (word.front()) {
    case '.':
        return compileDirective(word, rest, column);
    case '_':
        return callMacro(word, rest, column);
    case '$':
        return defineDollarVariable(word, rest, column);
    default:
        break;
    }
    // Tested before .EQL and .MACRO, so a word with a colon is a label whatever follows it.
    if (word.find(':') != std::string_view::npos) {
        return defineLabel(word, rest, column);
    }
    if (StartsWithIgnoringCase(rest, ".EQL")) {
        return defineEqlVariable(word, rest, column);
    }
    if (StartsWithIgnoringCase(rest, ".MACRO")) {
        return startMacro(word, column);
    }
    return fail(KVERR_UNKNOWN, column, std::string(word));
}

Diagnostic PatchSession::refuseTooManyLabels() {
    return fail(KVERR_UNSUPPORTED_AT, 1, "more than 256 labels in a block");
}

::Result<int> PatchSession::freshLabel(LabelSpace& space, std::string_view name) {
    // Numbers run from 0 to 255 so that they fit an item's low byte. The name is stored at the
    // index equal to its number.
    if (space.count >= kMaxLabels) {
        return refuseTooManyLabels();
    }
    space.names.emplace_back(name);
    return space.count++;
}

::Result<int> PatchSession::referenceLabel(LabelSpace& space, std::string_view name) {
    if (const NameNode* node = space.tree.findByName(name)) {
        return node->value & 0xFF;
    }
    ::Result<int> number = freshLabel(space, name);
    // A first mention as third label stores 0x8002. Branches carry the plain 2, so defineLabel()
    // only has to clear bit 15 and earlier items stay right. The insert finds no duplicate, as the
    // lookup above has just failed.
    if (number) {
        space.tree.insertName(name)->value = number.value() | 0x8000;
    }
    return number;
}

Status PatchSession::defineLabel(std::string_view word, std::string_view rest, int column) {
    if (Status code = requireCode(word, rest, column); !code) {
        return code;
    }
    // Whatever follows the label on its line is not read.
    const std::string_view name = word.substr(0, word.find(':'));
    LabelSpace& space = currentLabels();
    if (NameNode* node = space.tree.findByName(name)) {
        // With bit 15 clear the label already has its definition; with it set, only branches have
        // named it so far.
        if ((node->value & 0x8000) == 0) {
            return fail(KVERR_VARIABLE_EXISTS, 1, std::string(name), "label");
        }
        node->value &= ~0x8000;
        breakWidthTracking();
        append(MakeItem(LabelDefItem, std::uint8_t(node->value)));
        return {};
    }
    // The leading :: is needed: inside the class, plain Result is the enum of compileLines().
    const ::Result<int> number = freshLabel(space, name);
    if (!number) {
        return number.diagnostic();
    }
    space.tree.insertName(name)->value = number.value();
    breakWidthTracking();
    append(MakeItem(LabelDefItem, std::uint8_t(number.value())));
    return {};
}

Status PatchSession::defineDollarVariable(std::string_view word, std::string_view rest,
                                          int column) {
    const std::string_view name = word.substr(1);
    const std::optional<std::uint32_t> value = ReadNumber(rest);
    if (!value) {
        return fail(KVERR_EXPECTED, column, "address", std::string(rest));
    }
    // Inserted only after the number was read, so a bad value leaves no name behind. The tree is
    // shared with .EQL, and a name taken by either form is refused.
    NameNode* node = variables.insertName(name);
    if (!node) {
        return fail(KVERR_VARIABLE_EXISTS, column, std::string(name), "variable");
    }
    node->value = std::int32_t(*value);
    return {};
}

Status PatchSession::defineEqlVariable(std::string_view word, std::string_view rest, int column) {
    std::size_t pos = 4; // past ".EQL"
    while (pos < rest.size() && IsBlank(rest[pos])) {
        ++pos;
    }
    std::size_t valueEnd = pos;
    while (valueEnd < rest.size() && !IsBlank(rest[valueEnd])) {
        ++valueEnd;
    }
    const std::string_view valueText = rest.substr(pos, valueEnd - pos);
    std::size_t countStart = valueEnd;
    while (countStart < rest.size() && IsBlank(rest[countStart])) {
        ++countStart;
    }
    const std::string_view countText = rest.substr(countStart);

    const std::optional<std::uint32_t> value = ReadNumber(valueText);
    if (!value) {
        return fail(KVERR_EXPECTED, column, "address", std::string(valueText));
    }
    NameNode* node = variables.insertName(word);
    if (!node) {
        return fail(KVERR_VARIABLE_EXISTS, column, std::string(word), "variable");
    }
    if (countText.empty()) {
        node->value = std::int32_t(*value);
        return {};
    }
    // A failing count leaves the name defined with value 0.
    if (countText.front() == '(' && countText.find(')') != std::string_view::npos) {
        // An opening and a closing parenthesis mean at least two characters, so the subtraction
        // cannot wrap.
        const std::string_view inner = countText.substr(1, countText.size() - 2);
        const std::optional<std::uint32_t> count = ReadNumber(inner);
        if (!count) {
            return fail(KVERR_EXPECTED, column, "address", std::string(countText));
        }
        // Packs the count into the top byte over a 24-bit value: value 0x8000 with count 4 becomes
        // 0x04008000. Without a count, all 32 bits of the value are kept.
        node->value = std::int32_t((*value & 0xFFFFFF) | ((*count & 0xFF) << 24));
        return {};
    }
    return fail(KVERR_INVALID_OPERAND, column, std::string(valueText), std::string(countText));
}

} // namespace patch
