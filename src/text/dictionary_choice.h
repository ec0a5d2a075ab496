// Choosing dictionary entries for a script: given the codes a game leaves
// free, the DTE pairs and MTE words whose codes make the script's strings
// shortest, each chosen by encoding the whole script with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CharTable;

namespace text {

// A list of free single-byte codes: hex codes and ranges separated by
// commas ("80-9F,A0,F0-F3"); nullopt when the list is malformed.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadCodeList(std::string_view list);

struct DictionaryEntry {
    std::uint8_t code;
    std::string text;
    std::int64_t saving; // bytes this entry saved when it was chosen
};

struct DictionaryChoice {
    std::vector<DictionaryEntry> entries; // in the order chosen
    std::int64_t before = 0;              // bytes of the strings without them
    std::int64_t after = 0;               // and with them
};

// Chooses entries for font number `font` of `table` from the strings
// `texts`, one free code after another: at each step the candidate (the
// texts of two to four adjacent codes of the encoded strings, none of
// them a control, line-break, end or parameter code) that shortens the
// strings most, measured by encoding them all, takes the next free code;
// the choice stops when no candidate saves a byte. The chosen entries
// stay in the table. Strings that cannot be encoded count for nothing.
DictionaryChoice ChooseDictionary(CharTable& table, int font, const std::vector<std::string>& texts,
                                  const std::vector<std::uint8_t>& freeCodes);

// The bytes of `texts` encoded with font number `font`, the strings that
// cannot be encoded left out.
[[nodiscard]] std::int64_t EncodedSize(CharTable& table, int font,
                                       const std::vector<std::string>& texts);

} // namespace text
