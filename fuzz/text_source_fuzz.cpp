// The text reader and its automata: a stack of two files read with any
// mix of characters, lines, peeks and tokens, with the table file
// automaton or one built from the input; and the reader's number and
// piece helpers. Input: operation bytes, "\n--\n", automaton bytes,
// "\n--\n", the first file, "\n--\n", the included file.
#include "fuzz_support.h"

#include "text/table_file.h"
#include "text/text_source.h"
#include "text/token_automaton.h"

#include <string>

namespace {

// An automaton from the input: each group of four bytes adds a state or a
// transition over a range of characters.
TokenAutomaton BuildAutomaton(std::span<const std::uint8_t> bytes) {
    AutomatonBuilder builder;
    int states = 1;
    for (std::size_t i = 0; i + 4 <= bytes.size() && i < 256; i += 4) {
        const std::uint8_t kind = bytes[i];
        if (kind % 3 == 0 || states < 2) {
            states = builder.addState(bytes[i + 1] % 2 ? 100 + bytes[i + 2] : TOKEN_NONE) + 1;
        } else {
            const int from = bytes[i + 1] % states;
            const int to = 1 + bytes[i + 2] % (states - 1); // nothing leads back to accept nothing
            const std::uint8_t lo = bytes[i + 3];
            const std::uint8_t hi = kind % 3 == 1 ? lo : std::uint8_t(lo | 0x0F);
            builder.addTransition(from, to, CharSet::Range(lo, hi));
        }
    }
    return builder.build();
}

void CheckHelpers(std::string_view text) {
    (void)HexToInt(text);
    for (int start : {-100000, -3, -1, 0, 1, 5, 100000}) {
        for (int length : {-100000, -2, -1, 0, 1, 7, 100000}) {
            const std::string piece = Substring(text, start, length);
            if (piece.size() > text.size()) {
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const auto operations = in.part();
    const auto automatonBytes = in.part();
    const std::string mainPath = fuzzing::WriteScratch("main.txt", in.part());
    fuzzing::WriteScratch("inc.txt", in.part());
    CheckHelpers(fuzzing::AsText(automatonBytes));

    const TokenAutomaton built = BuildAutomaton(automatonBytes);
    const bool tableLanguage = automatonBytes.empty() || automatonBytes[0] % 2 == 0;
    TextSource source(operations.empty() || operations[0] % 2 ? TextSource::SKIP_SPACE : 0);
    source.setAutomaton(tableLanguage ? &TableFileAutomaton() : &built);
    if (!source.open(mainPath, "")) {
        __builtin_trap();
    }

    std::size_t budget = size * 4 + 64;
    auto op = operations.begin();
    while (budget-- > 0) {
        const std::uint8_t choice = op != operations.end() ? *op++ : 0;
        switch (choice % 8) {
        case 0:
        case 1: {
            const bool wasAtEnd = source.atEnd();
            const std::int32_t code = source.nextToken();
            // The end token comes at the end of the file (or after its
            // last white space), and always there.
            if ((wasAtEnd && code != TOKEN_END) || (code == TOKEN_END && !source.atEnd())) {
                __builtin_trap();
            }
            (void)source.tokenText();
            (void)source.tokenColumn();
            break;
        }
        case 2:
            (void)source.peekToken();
            break;
        case 3:
            (void)source.readChar();
            break;
        case 4:
            (void)source.currentLine();
            break;
        case 5:
            source.skipLine();
            break;
        case 6:
            if (source.depth() < 4) {
                source.pushFile();
                (void)source.open(fuzzing::ScratchPath("inc"), "txt");
            }
            break;
        default:
            if (source.depth() > 1) {
                source.popFile();
            }
            break;
        }
        if (source.line() < 0 || source.column() < 0) {
            __builtin_trap();
        }
        if (op == operations.end() && source.atEnd() && source.depth() <= 1) {
            break;
        }
    }
    // Every token takes at least one character, so a file is read to its
    // end within as many tokens as it has bytes.
    TextSource whole;
    whole.setAutomaton(&TableFileAutomaton());
    (void)whole.open(mainPath, "");
    for (std::size_t i = 0; i <= size + 1; ++i) {
        if (whole.nextToken() == TOKEN_END) {
            return 0;
        }
    }
    __builtin_trap();
}
