/*
 * Picks dictionary entries greedily, with a cheap estimate followed by an exact measurement for
 * each free code. Candidates encodes the strings, reads the codes back and estimates what each
 * short run of codes would save. ChooseDictionary then puts the best estimates into the table one
 * at a time and lets EncodedSize measure the real result. The table is the shared state: an entry
 * kept in one round changes how the strings encode in the next, so later words can be built from
 * earlier ones. The free codes must have no text of their own, because the trials overwrite and
 * clear it.
 */
#include "text/dictionary_choice.h"

#include "common/hex_digits.h"
#include "text/char_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

namespace text {

namespace {

// Codes of a candidate at most, and candidates measured per step.
constexpr std::size_t kMostCodes = 4;
// Each measurement encodes all the strings again, so this bounds the cost of a step.
constexpr std::size_t kMeasured = 12;

// Accepts one or two hex digits with spaces around them: " A0 " gives 10 * 16 + 0 = 160. Two
// digits at most keep the value within a byte.
std::optional<std::uint8_t> ReadCode(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    if (s.empty() || s.size() > 2) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : s) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

// Whether a code read from a string is a plain character code: it has a
// text that a table file can hold on one line and marks none of control,
// line break, end, parameter or table switch.
bool IsPlain(const CharTable& table, const Font& font, const CharTable::CodeRead& code) {
    const std::optional<std::string_view> t = table.textOf(font, code.entry);
    if (!t || t->empty() || code.params > 0 || code.table != 0) {
        return false;
    }
    const std::uint8_t flags = font.entryFlags[static_cast<std::size_t>(code.entry)];
    if (flags & (ENTRY_TERMINAL | ENTRY_NEWLINE | ENTRY_NO_ENCODE)) {
        return false;
    }
    // The range test comes first because switchTo is indexed by a single-byte code.
    if (code.entry < 256 && ((flags & ENTRY_PARAM) || font.switchTo[std::size_t(code.entry)])) {
        return false;
    }
    return std::none_of(t->begin(), t->end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || c == '"' || c == '@' || c == '[' || c == '\\';
    });
}

// The candidates of the strings as they encode now, each with the codes
// it would save at every place it stands (places counted without
// overlap, from the left).
std::map<std::string, std::int64_t> Candidates(CharTable& table, int font,
                                               const std::vector<std::string>& texts) {
    std::map<std::string, std::int64_t> estimate;
    std::map<std::string, std::size_t> lastEnd; // per candidate: where its last place ended
    std::size_t offset = 0;                     // the places of all strings, one numbering
    const Font& f = table.slot(font - 1);
    for (const std::string& text : texts) {
        std::optional<std::vector<std::uint8_t>> bytes = table.encode(font, text);
        if (!bytes) {
            continue;
        }
        std::vector<CharTable::CodeRead> codes;
        if (!table.decodeListing(font, *bytes, codes)) {
            continue;
        }
        std::vector<bool> plain(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            plain[i] = IsPlain(table, f, codes[i]);
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::string word;
            std::size_t bytesIn = 0;
            // The run stops at the first code that is not plain, so no word reaches across one. It
            // also ensures that textOf has a text to give below.
            for (std::size_t k = i; k < codes.size() && k < i + kMostCodes && plain[k]; ++k) {
                word += *table.textOf(f, codes[k].entry);
                bytesIn += codes[k].length;
                if (k == i) {
                    continue;
                }
                auto [at, fresh] = lastEnd.try_emplace(word, 0);
                // With four equal codes "aaaa", the word "aa" counts at 0 and ends at 2, is passed
                // over at 1 and counts again at 2.
                if (fresh || at->second <= offset + i) {
                    // The word's bytes shrink to a single code: three one-byte codes save 2 at
                    // each place.
                    estimate[word] += static_cast<std::int64_t>(bytesIn) - 1;
                    at->second = offset + k + 1;
                }
            }
        }
        // Moves past every end noted in this string, so a place here cannot block one in the next
        // string.
        offset += codes.size() + 1;
    }
    return estimate;
}

} // namespace

// "80-82,81,A0" gives 80, 81, 82, A0: duplicates are dropped and the order of the list is kept,
// which is the order the codes are handed out. An empty item, as after a trailing comma, or a
// descending range refuses the whole list.
std::optional<std::vector<std::uint8_t>> ReadCodeList(std::string_view list) {
    std::vector<std::uint8_t> codes;
    std::set<std::uint8_t> seen;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<std::uint8_t> first = ReadCode(item.substr(0, dash));
        const std::optional<std::uint8_t> last =
            dash == std::string_view::npos ? first : ReadCode(item.substr(dash + 1));
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        // An int counter, since a byte would wrap from FF to 00 and a range ending in FF would
        // never finish.
        for (int code = *first; code <= *last; ++code) {
            if (seen.insert(static_cast<std::uint8_t>(code)).second) {
                codes.push_back(static_cast<std::uint8_t>(code));
            }
        }
        if (comma == std::string_view::npos) {
            return codes;
        }
        list.remove_prefix(comma + 1);
    }
}

std::int64_t EncodedSize(CharTable& table, int font, const std::vector<std::string>& texts) {
    std::int64_t total = 0;
    for (const std::string& text : texts) {
        if (std::optional<std::vector<std::uint8_t>> bytes = table.encode(font, text)) {
            total += static_cast<std::int64_t>(bytes->size());
        }
    }
    return total;
}

DictionaryChoice ChooseDictionary(CharTable& table, int font, const std::vector<std::string>& texts,
                                  const std::vector<std::uint8_t>& freeCodes) {
    DictionaryChoice choice;
    choice.before = EncodedSize(table, font, texts);
    std::int64_t current = choice.before;
    const int slot = font - 1;
    for (const std::uint8_t code : freeCodes) {
        // Estimated afresh for each code, because the entry chosen before has changed the
        // encoding.
        const std::map<std::string, std::int64_t> estimate = Candidates(table, font, texts);
        std::vector<std::pair<std::int64_t, std::string>> ranked;
        for (const auto& [word, saving] : estimate) {
            if (saving > 0) {
                ranked.emplace_back(saving, word);
            }
        }
        // The largest estimates first; among equal ones the shorter text.
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            // The final comparison by text makes the order complete, so the cut below does not
            // depend on how the sort treats ties.
            return a.first != b.first                   ? a.first > b.first
                   : a.second.size() != b.second.size() ? a.second.size() < b.second.size()
                                                        : a.second < b.second;
        });
        if (ranked.size() > kMeasured) {
            ranked.resize(kMeasured);
        }
        // Starting from the current size means a word must save at least one byte; among equal
        // results the higher ranked one stays.
        std::int64_t best = current;
        std::string bestWord;
        for (const auto& [estimated, word] : ranked) {
            table.setText(slot, code, word);
            const std::int64_t size = EncodedSize(table, font, texts);
            if (size < best) {
                best = size;
                bestWord = word;
            }
            // Without this, a code for which no word helps would keep the text of the last trial.
            table.slot(slot).entryTexts[code] = Font::kNoText;
        }
        // Another free code would meet the same strings and candidates, so the remaining codes
        // stay unused.
        if (bestWord.empty()) {
            break;
        }
        table.setText(slot, code, bestWord);
        // The saving is taken before current moves on, so the savings add up to before minus
        // after: sizes 100, 92, 87 give 8 and 5.
        choice.entries.push_back({code, bestWord, current - best});
        current = best;
    }
    choice.after = current;
    return choice;
}

} // namespace text
