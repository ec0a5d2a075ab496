// The table-driven scanner automaton that a text language hands to its
// TextSource, and a builder that makes such automata from character sets,
// transitions and whole-word keyword rules.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Reserved token codes: the end of the input (also returned when there is
// no file or no automaton), and "no token recognised here".
inline constexpr std::int32_t TOKEN_END = 0x0E0F0000;
inline constexpr std::int32_t TOKEN_NONE = 0x0BAD0000;

// A set of byte values: value c belongs when bit (c & 7) of byte (c >> 3)
// is set.
class CharSet {
  public:
    CharSet() = default;
    // The characters of `chars`.
    static CharSet Of(std::string_view chars);
    // The characters lo..hi inclusive.
    static CharSet Range(unsigned char lo, unsigned char hi);
    // Every byte value except those of `chars` (and except NUL, which
    // always ends the text).
    static CharSet AllBut(std::string_view chars);

    CharSet& add(unsigned char c);
    CharSet& add(const CharSet& other);
    [[nodiscard]] bool contains(unsigned char c) const { return (bits_[c >> 3] >> (c & 7)) & 1; }
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const std::array<std::uint8_t, 32>& bits() const { return bits_; }
    bool operator==(const CharSet&) const = default;

  private:
    std::array<std::uint8_t, 32> bits_{};
};

struct TokenTransition {
    std::int16_t from = 0;
    std::int16_t to = 0;
    std::int16_t charClass = 0;
};

// A read-only scanner description. State 0 is the start state. The
// order of `transitions` matters: the first transition of the current
// state whose class holds the character is taken.
struct TokenAutomaton {
    std::vector<std::int32_t> accepts; // per state: token code, or TOKEN_NONE
    std::vector<TokenTransition> transitions;
    std::vector<CharSet> classes;

    // The state reached from `state` on `c`, or -1 when no transition
    // applies (also for malformed transitions, which are never taken).
    [[nodiscard]] int step(int state, unsigned char c) const;
    // The code that `state` accepts (TOKEN_NONE for an unknown state).
    [[nodiscard]] std::int32_t accept(int state) const;
};

// Builds a TokenAutomaton. Identical character sets share one class.
class AutomatonBuilder {
  public:
    AutomatonBuilder(); // creates the start state 0, accepting nothing

    int addState(std::int32_t accept = TOKEN_NONE);
    void setAccept(int state, std::int32_t accept);
    void addTransition(int from, int to, const CharSet& set);

    // One case-insensitive keyword of a word language.
    struct Keyword {
        std::string_view text;
        std::int32_t code;
    };
    // The non-keyword forms of a word language, as a small automaton over
    // the word characters: state 0 is its start; `next(state, c)` gives
    // the following state for a word character c; `accepts[state]` is the
    // code of a word that ends in that state.
    struct WordForms {
        std::vector<std::int32_t> accepts;
        int (*next)(int state, unsigned char c);
    };
    // Adds, from the start state, every run of `wordChars`: a run that
    // spells a keyword (in any letter case) is that keyword, any other run
    // takes the code of the word form it ends in. Since a run only ends at
    // a character outside `wordChars`, keywords and forms are whole words.
    void addWords(const CharSet& wordChars, std::span<const Keyword> keywords,
                  const WordForms& forms);

    [[nodiscard]] TokenAutomaton build() const { return automaton_; }

  private:
    int classFor(const CharSet& set);
    TokenAutomaton automaton_;
};
