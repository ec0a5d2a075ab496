/*
 * Builds the token automaton for insertion scripts by subset construction. StartPositions gives
 * the places a first character can lead to, Step moves one place on by one character, and Accept
 * names the token a place completes. Build follows all places at once, turning each distinct set
 * of them into one state, so every byte has at most one target state. The result is built on first
 * use and shared by all callers.
 */
#include "script/insertion_automaton.h"
#include "common/hex_digits.h"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The text must be in lower case, because matching folds the input character but not the keyword.
struct KeywordToken {
    std::string_view text;
    std::int32_t code;
};

// An entry's index is part of its position numbers, so entries can be added or reordered without
// touching the functions below. Keywords may begin alike: after "pointertable" the position 4012
// is complete, while 5012 still waits for the rest of "pointertablelow".
constexpr KeywordToken kKeywords[] = {
    {"load", INSERT_LOAD},
    {"firstpointer", INSERT_FIRSTPOINTER},
    {"pointerfrequency", INSERT_POINTERFREQUENCY},
    {"pointertable", INSERT_POINTERTABLE},
    {"pointertablelow", INSERT_POINTERTABLELOW},
    {"pointertablehigh", INSERT_POINTERTABLEHIGH},
    {"pointertablebank", INSERT_POINTERTABLEBANK},
    {"pointersize", INSERT_POINTERSIZE},
    {"textaddress", INSERT_TEXTADDRESS},
    {"encoding", INSERT_ENCODING},
    {"shortest", INSERT_SHORTEST},
    {"longest", INSERT_LONGEST},
    {"linewidth", INSERT_BOXWIDTH},
    {"pagelines", INSERT_BOXLINES},
    {"wrap", INSERT_WRAP},
    {"pointerbigendian", INSERT_POINTERBIGENDIAN},
    {"pointerstride", INSERT_POINTERSTRIDE},
    {"pointerselfrelative", INSERT_POINTERSELFRELATIVE},
    {"pointertablerelative", INSERT_POINTERTABLERELATIVE},
    {"textlength", INSERT_TEXTLENGTH},
    {"textpad", INSERT_TEXTPAD},
    {"textprefix", INSERT_TEXTPREFIX},
    {"textroom", INSERT_TEXTROOM},
    {"pointerplace", INSERT_POINTERPLACE},
    {"pointerembedded", INSERT_POINTEREMBEDDED},
    {"textgap", INSERT_TEXTGAP},
};

// The positions of the token forms, as an automaton whose states may be
// several at once; the scanner's automaton is made from its sets of
// positions. A keyword position is 1000 * (keyword + 1) + characters read.
constexpr int kHexDigits = 1;   // hex digits read, waiting for h
constexpr int kHexDone = 2;     // hex number complete
constexpr int kDecimal = 3;     // decimal number (complete at every step)
constexpr int kStringOpen = 4;  // after the opening quote
constexpr int kStringText = 5;  // one or more characters of the string
constexpr int kStringDone = 6;  // after the closing quote
constexpr int kBankColon = 7;   // hex digits and a colon: a bank apart
constexpr int kBankDigits = 8;  // digits after the colon (complete)
constexpr int kBankDone = 9;    // and their h
// Everything from here up to 999 is read as a one-character token, so new positions belong below
// 10 and token codes used this way must stay below 990.
constexpr int kSingleBase = 10; // 10 + the code of a one-character token

// Returns the position after reading `c`, or nullopt when the form cannot go on. A finished
// keyword, a closed string and a one-character token have no next position.
std::optional<int> Step(int position, unsigned char c) {
    if (position >= 1000) {
        std::size_t keyword = std::size_t(position / 1000 - 1);
        std::size_t read = std::size_t(position % 1000);
        std::string_view text = kKeywords[keyword].text;
        if (read < text.size() && std::tolower(c) == text[read]) {
            return position + 1;
        }
        return std::nullopt;
    }
    switch (position) {
    case kHexDigits:
        if (IsHexDigit(c)) {
            return kHexDigits;
        }
        if (c == 'h' || c == 'H') {
            return kHexDone;
        }
        if (c == ':') {
            return kBankColon;
        }
        return std::nullopt;
    case kBankColon:
    case kBankDigits:
        if (IsHexDigit(c)) {
            return kBankDigits;
        }
        // The h is taken only after a digit behind the colon, so "1F:8000" and "1F:8000h" are both
        // complete but "1F:h" is not.
        if (position == kBankDigits && (c == 'h' || c == 'H')) {
            return kBankDone;
        }
        return std::nullopt;
    case kDecimal:
        // Letters A to F keep the decimal form alive after its first digit, so "1F" is accepted as
        // INSERT_DECIMAL_NUMBER. An h behind it leaves only the hex form, and "1Fh" becomes
        // INSERT_HEX_NUMBER.
        if (std::isdigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            return kDecimal;
        }
        return std::nullopt;
    case kStringOpen:
    case kStringText:
        if (c == '"') {
            // A quote directly after the opening one ends the match, so an empty string is no
            // token.
            return position == kStringText ? std::optional<int>(kStringDone) : std::nullopt;
        }
        return kStringText;
    default:
        return std::nullopt;
    }
}

// One character may start several forms: '1' gives both kHexDigits and kDecimal, and 'e' gives
// kHexDigits and the first step of "encoding". An empty set means that no token starts with `c`.
std::set<int> StartPositions(unsigned char c) {
    std::set<int> next;
    for (std::size_t k = 0; k < std::size(kKeywords); ++k) {
        if (std::tolower(c) == kKeywords[k].text[0]) {
            // The first character is already read, hence the 1 at the end: "load", entry 0, starts
            // at 1001.
            next.insert(int(1000 * (k + 1) + 1));
        }
    }
    if (IsHexDigit(c)) {
        next.insert(kHexDigits);
    }
    if (std::isdigit(c)) {
        next.insert(kDecimal);
    }
    switch (c) {
    case '"':
        next.insert(kStringOpen);
        break;
    case ';':
        next.insert(kSingleBase + INSERT_COMMENT);
        break;
    case '[':
        next.insert(kSingleBase + INSERT_OPEN_BRACKET);
        break;
    case '(':
        next.insert(kSingleBase + INSERT_OPEN_PAREN);
        break;
    case ']':
        next.insert(kSingleBase + INSERT_CLOSE_BRACKET);
        break;
    case ')':
        next.insert(kSingleBase + INSERT_CLOSE_PAREN);
        break;
    default:
        break;
    }
    return next;
}

// Returns TOKEN_NONE for a position in the middle of a form. Hex digits without an h are such a
// position, so "FF" alone completes nothing.
std::int32_t Accept(int position) {
    if (position >= 1000) {
        std::size_t keyword = std::size_t(position / 1000 - 1);
        return std::size_t(position % 1000) == kKeywords[keyword].text.size()
                   ? kKeywords[keyword].code
                   : TOKEN_NONE;
    }
    switch (position) {
    case kHexDone:
        return INSERT_HEX_NUMBER;
    case kBankDigits:
    case kBankDone:
        return INSERT_BANKED_ADDRESS;
    case kDecimal:
        return INSERT_DECIMAL_NUMBER;
    case kStringDone:
        return INSERT_STRING;
    default:
        return position >= kSingleBase ? position - kSingleBase : TOKEN_NONE;
    }
}

TokenAutomaton Build() {
    AutomatonBuilder builder;
    std::map<std::set<int>, int> states;
    std::vector<std::set<int>> pending;
    // Gives the state for a set of positions, creating it on first sight. A new set is queued
    // exactly once, and as there are finitely many sets, the loop over pending comes to an end.
    auto stateFor = [&](const std::set<int>& positions) {
        auto found = states.find(positions);
        if (found != states.end()) {
            return found->second;
        }
        std::int32_t accept = TOKEN_NONE;
        // The set is walked in ascending order, so if several positions were complete, the lowest
        // number would decide and number forms would win over keywords.
        for (int p : positions) {
            if (Accept(p) != TOKEN_NONE) {
                accept = Accept(p);
                break;
            }
        }
        int state = builder.addState(accept);
        states.emplace(positions, state);
        pending.push_back(positions);
        return state;
    };

    // The start state is 0; every other state is a set of positions.
    std::vector<std::pair<int, std::set<int>>> work;
    // Bytes are grouped by target state, so each target gets one transition with a whole character
    // set. Byte 0 is left out here and below, so it matches nothing, not even inside a string.
    std::map<int, CharSet> fromStart;
    for (int c = 1; c < 256; ++c) {
        std::set<int> next = StartPositions(static_cast<unsigned char>(c));
        if (!next.empty()) {
            fromStart[stateFor(next)].add(static_cast<unsigned char>(c));
        }
    }
    for (const auto& [to, set] : fromStart) {
        // State 0 is not created through stateFor; this relies on the builder already having it as
        // the start.
        builder.addTransition(0, to, set);
    }
    while (!pending.empty()) {
        // A copy is needed, as the entry is popped at once and stateFor may add to pending during
        // the loop.
        std::set<int> positions = pending.back();
        pending.pop_back();
        int from = states.at(positions);
        std::map<int, CharSet> targets;
        for (int c = 1; c < 256; ++c) {
            std::set<int> next;
            for (int p : positions) {
                if (auto q = Step(p, static_cast<unsigned char>(c))) {
                    next.insert(*q);
                }
            }
            // With no position left, the byte gets no transition and the token cannot grow
            // further.
            if (!next.empty()) {
                targets[stateFor(next)].add(static_cast<unsigned char>(c));
            }
        }
        for (const auto& [to, set] : targets) {
            builder.addTransition(from, to, set);
        }
    }
    return builder.build();
}

} // namespace

const TokenAutomaton& InsertionAutomaton() {
    // Built during the first call; the language makes that initialization safe between threads,
    // and the reference stays valid until the program's static objects are destroyed.
    static const TokenAutomaton automaton = Build();
    return automaton;
}
