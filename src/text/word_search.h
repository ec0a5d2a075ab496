// Searches for a word whose codes are not known yet, and for texts with
// wildcards.
//
// A pattern is a row of elements: a value (a letter's place in its
// character order, or a code a table gave), a wildcard for any one value,
// or a run of up to n values. In an exact pattern each value must be found
// as it is; in a relative pattern the values of each group (a character
// order) may all be shifted by one constant of the group's own, so that
// "Hello" finds every place where the codes rise and fall as H, e, l, l, o
// do in the alphabet, whatever the game's first letter is.
//
// Values are read from the image as bytes, as the first byte of every two
// (wide), or as 16-bit values in either byte order.
#pragma once

#include "text/string_search.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a pattern's values lie in the image.
enum class ValueLayout {
    Byte, // one byte a value
    Wide, // the first byte of every two bytes
    Le16, // two bytes a value, the low byte first
    Be16, // two bytes a value, the high byte first
};

// Bytes from one value to the next, and the bytes a value is read from.
[[nodiscard]] std::size_t ValueStride(ValueLayout layout);
[[nodiscard]] std::size_t ValueBytes(ValueLayout layout);
// The largest value of the layout: FFh or FFFFh.
[[nodiscard]] std::int32_t ValueMaximum(ValueLayout layout);

struct PatternElement {
    enum class Kind : std::uint8_t { Value, Any, Run };
    Kind kind = Kind::Value;
    int group = 0;          // Value: the group (character order) it belongs to
    std::int32_t index = 0; // Value: its place in the order, or its code
    int maxRun = 0;         // Run: the most values it stands for (0 .. maxRun)
};

struct SearchPattern {
    std::vector<PatternElement> elements;
    // True: the values of each group may be shifted by a constant of the
    // group's own; false: every value must be found as it is.
    bool relative = false;
    int groupCount = 1;

    // Drops runs at the start and the end (they may be empty, so they
    // change nothing) and joins runs that follow one another.
    void trimRuns();
    // Value elements of group `group`.
    [[nodiscard]] int valueCount(int group) const;
};

// A match: its image offset and, per group, the shift found (value minus
// index), none for a group without a value in the pattern.
struct PatternHit {
    std::int64_t offset = 0;
    std::vector<std::optional<std::int32_t>> shifts;
};

// Finds the matches of one pattern in one layout. A pattern with no value
// (wildcards only) matches at every place that holds its span.
class PatternScanner {
  public:
    PatternScanner(SearchPattern pattern, ValueLayout layout);

    // The most image bytes a match covers.
    [[nodiscard]] std::size_t maxSpan() const { return maxSpan_; }
    [[nodiscard]] const SearchPattern& pattern() const { return pattern_; }
    [[nodiscard]] ValueLayout layout() const { return layout_; }

    // Tests the start positions 0 .. `starts` − 1 of `bytes` (image bytes
    // from image offset `base` on; a match must lie wholly inside `bytes`)
    // and calls `onHit` for each match in increasing order.
    void scan(std::span<const std::uint8_t> bytes, std::int64_t base, std::size_t starts,
              const std::function<void(const PatternHit&)>& onHit) const;

  private:
    [[nodiscard]] std::int32_t valueAt(const std::uint8_t* bytes, std::size_t at) const;
    [[nodiscard]] bool matchFrom(std::span<const std::uint8_t> bytes, std::size_t element,
                                 std::size_t at, std::vector<std::int32_t>& shifts,
                                 std::vector<int>& known, int depth) const;
    [[nodiscard]] bool matchAt(std::span<const std::uint8_t> bytes, std::size_t at, PatternHit& hit,
                               std::vector<std::int32_t>& shifts, std::vector<int>& known) const;

    SearchPattern pattern_;
    ValueLayout layout_;
    std::size_t maxSpan_ = 0;
    // The quick test made before a place is matched: the values of two
    // elements before the first run (relative: of one group, their
    // difference; exact: the first one, its value). Offsets in bytes.
    enum class Anchor { None, Equal, Difference } anchor_ = Anchor::None;
    std::size_t anchorFirst_ = 0;
    std::size_t anchorSecond_ = 0;
    struct QuickCheck {
        std::size_t first = 0;
        std::size_t second = 0;
        std::int32_t value = 0;
    };
    std::vector<QuickCheck> checks_;
};

// Runs `scanner` over the whole image of `source`, window by window, and
// calls `onHit` for each match in increasing order of offset. False when a
// window cannot be read (the last error is set).
bool ScanImage(const PatternScanner& scanner, SearchSource& source,
               const std::function<void(const PatternHit&)>& onHit);

// Character orders: the letters of a relative search in the order a
// game's font is likely to hold them.
struct CharacterOrder {
    std::string name;
    std::vector<char32_t> letters;
};

// The order named `name`: upper (A-Z), lower (a-z), digits (0-9),
// hiragana and katakana in gojūon order, and the kana with the suffixes
// +small (the small kana in their places) and +voiced (the kana with
// voicing marks in their places, and vu); nullopt for another name.
std::optional<CharacterOrder> NamedOrder(std::string_view name);
// The order written out by the user: its characters in order, a-b standing
// for the characters from a to b. nullopt when a range runs backwards.
std::optional<CharacterOrder> CustomOrder(std::string_view text);

// The characters of a UTF-8 text; a byte that begins no valid sequence is
// a character of its own (its byte value).
std::vector<char32_t> DecodeUtf8(std::string_view text);
std::string EncodeUtf8(char32_t c);

// The pattern of a word for a relative search without a table: each
// character is a value of the first order that holds it, `any` a wildcard
// for one value and `run` for up to `maxRun` values. When a character is
// in no order and no wildcard, nullopt and `missing` is that character.
std::optional<SearchPattern> WordPattern(std::string_view word,
                                         const std::vector<CharacterOrder>& orders,
                                         std::optional<char32_t> any, std::optional<char32_t> run,
                                         int maxRun, std::string& missing);

// One letter of a word and the value a match found for it.
struct LetterValue {
    std::string letter;
    std::int32_t value = 0;
};
// The distinct letters of `word`, in the order they first appear, each with
// its group and place; the wildcards `any` and `run` and characters in no
// order are left out.
struct WordLetter {
    std::string letter;
    int group = 0;
    std::int32_t index = 0;
};
std::vector<WordLetter> DistinctLetters(std::string_view word,
                                        const std::vector<CharacterOrder>& orders,
                                        std::optional<char32_t> any, std::optional<char32_t> run);
// The values the match found for `letters`.
std::vector<LetterValue> HitLetterValues(const std::vector<WordLetter>& letters,
                                         const PatternHit& hit);
// The values of the distinct letters of `word` at `hit`, in the order they
// first appear; the wildcards `any` and `run` and characters in no order
// are left out.
std::vector<LetterValue> HitLetterValues(std::string_view word,
                                         const std::vector<CharacterOrder>& orders,
                                         std::optional<char32_t> any, std::optional<char32_t> run,
                                         const PatternHit& hit);

// The code of `value` in a table: the bytes as the image holds them, the
// first byte high.
[[nodiscard]] std::uint32_t ValueCode(ValueLayout layout, std::int32_t value);

// The table a match implies: every letter of every order whose shift the
// match found, at its code, and the end code `end` (a code as ValueCode
// gives). Thingy text, one line a code, in code order; letters whose
// values fall outside the layout's range, whose code an earlier order
// already took, and control characters are left out. nullopt when the end code is a letter's
// code; `clash` is then that letter.
std::optional<std::string> HitThingyTable(ValueLayout layout,
                                          const std::vector<CharacterOrder>& orders,
                                          const PatternHit& hit, std::uint32_t end,
                                          std::string& clash);
// An end code the table of the match leaves free: 00 (0000), else FF
// (FFFF), else the lowest free code; nullopt when every code is a letter's.
[[nodiscard]] std::optional<std::uint32_t>
FreeEndCode(ValueLayout layout, const std::vector<CharacterOrder>& orders, const PatternHit& hit);

// The current image's file as a source for ScanImage: read through
// ReadSearchWindow into the shared window, as the other searches read it.
class ImageFileSource : public SearchSource {
  public:
    ImageFileSource() : SearchSource(image_) {}
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override;
    [[nodiscard]] const SearchWindow& window() const override;
    // A new scan reads the file again, so that it sees the file as it is.
    void restart() override;

  private:
    rom::LoadedImageView image_;
};
