/*
 * Builds the tables that cut text into tokens and answers the two questions asked while walking
 * them: which state a byte leads to, and which token code a state accepts. The builder fills one
 * automaton in which states are numbered in order of creation and transitions refer to shared
 * character classes by index. Keywords and general word forms are merged into the same states
 * beforehand, so a walk needs no separate keyword lookup. The order in which transitions are added
 * matters, because the first match wins.
 */
#include "text/token_automaton.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

CharSet CharSet::Of(std::string_view chars) {
    CharSet set;
    for (char c : chars) {
        set.add(static_cast<unsigned char>(c));
    }
    return set;
}

CharSet CharSet::Range(unsigned char lo, unsigned char hi) {
    CharSet set;
    // The counter is an int because hi may be 255, where an unsigned char would wrap to 0 and
    // never end the loop. Both ends are included; lo above hi gives the empty set.
    for (int c = lo; c <= hi; ++c) {
        set.add(static_cast<unsigned char>(c));
    }
    return set;
}

CharSet CharSet::AllBut(std::string_view chars) {
    CharSet excluded = Of(chars);
    CharSet set;
    // Starts at 1, so NUL is never in the result: TextSource returns 0 at the end of a text, and a
    // run over such a set has to stop there.
    for (int c = 1; c < 256; ++c) {
        if (!excluded.contains(static_cast<unsigned char>(c))) {
            set.add(static_cast<unsigned char>(c));
        }
    }
    return set;
}

CharSet& CharSet::add(unsigned char c) {
    // The high five bits pick the byte, the low three the bit: 'A' (65) sets bit 1 of byte 8.
    bits_[c >> 3] = static_cast<std::uint8_t>(bits_[c >> 3] | (1u << (c & 7)));
    return *this;
}

CharSet& CharSet::add(const CharSet& other) {
    for (std::size_t i = 0; i < bits_.size(); ++i) {
        bits_[i] = static_cast<std::uint8_t>(bits_[i] | other.bits_[i]);
    }
    return *this;
}

bool CharSet::empty() const {
    for (auto b : bits_) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

int TokenAutomaton::step(int state, unsigned char c) const {
    for (const TokenTransition& t : transitions) {
        if (t.from != state) {
            continue;
        }
        // A transition with a class or target index out of range counts as absent, which keeps the
        // lookup below and the returned state inside the tables.
        if (t.charClass < 0 || static_cast<std::size_t>(t.charClass) >= classes.size() ||
            t.to < 0 || static_cast<std::size_t>(t.to) >= accepts.size()) {
            continue;
        }
        if (classes[static_cast<std::size_t>(t.charClass)].contains(c)) {
            return t.to;
        }
    }
    return -1;
}

std::int32_t TokenAutomaton::accept(int state) const {
    // The -1 that step returns for no move is accepted here and reads as no token.
    if (state < 0 || static_cast<std::size_t>(state) >= accepts.size()) {
        return TOKEN_NONE;
    }
    return accepts[static_cast<std::size_t>(state)];
}

AutomatonBuilder::AutomatonBuilder() {
    // State 0, the start state, exists from the outset, so addState returns 1 at the earliest.
    automaton_.accepts.push_back(TOKEN_NONE);
}

int AutomatonBuilder::addState(std::int32_t accept) {
    // Transitions store state numbers in 16 signed bits; this limit keeps the highest at 0x7FFE.
    if (automaton_.accepts.size() >= 0x7FFF) {
        throw std::length_error("automaton has too many states");
    }
    automaton_.accepts.push_back(accept);
    return static_cast<int>(automaton_.accepts.size() - 1);
}

void AutomatonBuilder::setAccept(int state, std::int32_t accept) {
    automaton_.accepts.at(static_cast<std::size_t>(state)) = accept;
}

int AutomatonBuilder::classFor(const CharSet& set) {
    // Equal sets share one class, so the class table grows only with distinct sets.
    for (std::size_t i = 0; i < automaton_.classes.size(); ++i) {
        if (automaton_.classes[i] == set) {
            return static_cast<int>(i);
        }
    }
    if (automaton_.classes.size() >= 0x7FFF) {
        throw std::length_error("automaton has too many classes");
    }
    automaton_.classes.push_back(set);
    return static_cast<int>(automaton_.classes.size() - 1);
}

void AutomatonBuilder::addTransition(int from, int to, const CharSet& set) {
    automaton_.transitions.push_back({static_cast<std::int16_t>(from),
                                      static_cast<std::int16_t>(to),
                                      static_cast<std::int16_t>(classFor(set))});
}

// Works through the reachable pairs from a queue. With the keyword "if", 'i' leads to prefix "i"
// and 'F' on to "if", which accepts the keyword's code; a further 'x' drops the prefix for good
// and leaves only the word form. Transitions already added from the start state take precedence
// over the ones added here.
void AutomatonBuilder::addWords(const CharSet& wordChars, std::span<const Keyword> keywords,
                                const WordForms& forms) {
    // The states are pairs (keyword prefix, word form state): the prefix
    // is the text of the run so far while it still begins some keyword
    // (lower-cased), or none once it cannot. The pair (empty prefix, 0) is
    // the start state.
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    auto isPrefix = [&](const std::string& prefix) {
        for (const Keyword& k : keywords) {
            if (k.text.size() >= prefix.size()) {
                bool same = true;
                for (std::size_t i = 0; i < prefix.size() && same; ++i) {
                    same = lower(static_cast<unsigned char>(k.text[i])) == prefix[i];
                }
                if (same) {
                    return true;
                }
            }
        }
        return false;
    };
    auto keywordCode = [&](const std::string& prefix) -> std::int32_t {
        for (const Keyword& k : keywords) {
            if (k.text.size() == prefix.size()) {
                bool same = true;
                for (std::size_t i = 0; i < prefix.size() && same; ++i) {
                    same = lower(static_cast<unsigned char>(k.text[i])) == prefix[i];
                }
                if (same) {
                    return k.code;
                }
            }
        }
        return TOKEN_NONE;
    };

    using Key = std::pair<std::pair<bool, std::string>, int>; // ((has prefix, prefix), form)
    std::map<Key, int> states;
    std::vector<Key> pending;
    states[{{true, ""}, 0}] = 0;
    pending.push_back({{true, ""}, 0});

    auto stateFor = [&](const Key& key) {
        auto found = states.find(key);
        if (found != states.end()) {
            return found->second;
        }
        std::int32_t accept = key.first.first ? keywordCode(key.first.second) : TOKEN_NONE;
        // A keyword's code outranks the word form's; the form decides only where no keyword ends.
        if (accept == TOKEN_NONE && key.second >= 0 &&
            static_cast<std::size_t>(key.second) < forms.accepts.size()) {
            accept = forms.accepts[static_cast<std::size_t>(key.second)];
        }
        int id = addState(accept);
        states[key] = id;
        pending.push_back(key);
        return id;
    };

    for (std::size_t next = 0; next < pending.size(); ++next) {
        // A copy, since stateFor appends to pending and may move its elements.
        Key key = pending[next];
        int from = states[key];
        // Group the word characters by the state they lead to, in the
        // order the targets are first met, so that each target gets one
        // transition.
        std::vector<std::pair<int, CharSet>> targets;
        for (int c = 1; c < 256; ++c) {
            auto uc = static_cast<unsigned char>(c);
            if (!wordChars.contains(uc)) {
                continue;
            }
            Key to{{false, ""}, forms.next(key.second, uc)};
            if (key.first.first) {
                std::string longer = key.first.second + lower(uc);
                if (isPrefix(longer)) {
                    to.first = {true, longer};
                }
            }
            int target = stateFor(to);
            auto it = targets.begin();
            while (it != targets.end() && it->first != target) {
                ++it;
            }
            if (it == targets.end()) {
                targets.push_back({target, CharSet()});
                // push_back may have moved the elements, so the iterator is taken afresh.
                it = targets.end() - 1;
            }
            it->second.add(uc);
        }
        for (const auto& [target, set] : targets) {
            addTransition(from, target, set);
        }
    }
}
