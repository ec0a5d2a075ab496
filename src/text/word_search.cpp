/*
 * Searches an image for a word by how its character values rise and fall, or for fixed values, and
 * turns each match into a character table. Character orders give every letter a group and an
 * index, and WordPattern makes a pattern of these. A PatternScanner prepares cheap checks from the
 * pattern once, and ScanImage then feeds it overlapping windows of the source. Each hit carries
 * one shift per group. Adding a shift to a letter's index gives its value, and from these values
 * the later functions build table text and pick a free end code.
 */
#include "text/word_search.h"

#include "rom/rom_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Wide shares the 16-bit step but not the 16-bit read: its values lie two bytes apart while
// ValueBytes says one byte is read. Span calculations therefore need both functions.
std::size_t ValueStride(ValueLayout layout) {
    return layout == ValueLayout::Byte ? 1 : 2;
}

std::size_t ValueBytes(ValueLayout layout) {
    return layout == ValueLayout::Le16 || layout == ValueLayout::Be16 ? 2 : 1;
}

std::int32_t ValueMaximum(ValueLayout layout) {
    return ValueBytes(layout) == 2 ? 0xFFFF : 0xFF;
}

// Works in one pass over a copy. A run met while nothing is kept is at the start and is dropped,
// and a run after a run only adds its length, so runs of 3 and 2 become one of 5. A pattern of
// runs alone ends up empty, which scan answers with no hits. Dropping a leading run also means
// that a hit's offset is that of the first value or single wildcard.
void SearchPattern::trimRuns() {
    std::vector<PatternElement> kept;
    for (const PatternElement& e : elements) {
        if (e.kind == PatternElement::Kind::Run) {
            if (kept.empty()) {
                continue;
            }
            if (kept.back().kind == PatternElement::Kind::Run) {
                kept.back().maxRun += e.maxRun;
                continue;
            }
        }
        kept.push_back(e);
    }
    while (!kept.empty() && kept.back().kind == PatternElement::Kind::Run) {
        kept.pop_back();
    }
    elements = std::move(kept);
}

int SearchPattern::valueCount(int group) const {
    return int(std::count_if(elements.begin(), elements.end(), [&](const PatternElement& e) {
        return e.kind == PatternElement::Kind::Value && e.group == group;
    }));
}

PatternScanner::PatternScanner(SearchPattern pattern, ValueLayout layout)
    : pattern_(std::move(pattern)), layout_(layout) {
    const std::size_t stride = ValueStride(layout_);
    std::size_t values = 0;
    for (const PatternElement& e : pattern_.elements) {
        values += e.kind == PatternElement::Kind::Run ? std::size_t(e.maxRun) : 1;
    }
    // The last value adds only the bytes it is read from, not a whole stride. Three values span 3
    // bytes as Byte, 2 * 2 + 1 = 5 as Wide and 2 * 2 + 2 = 6 as Le16. Runs count at their full
    // length here, unlike in scan's minSpan.
    maxSpan_ = values == 0 ? 0 : (values - 1) * stride + ValueBytes(layout_);

    // The quick test: the elements before the first run lie at fixed
    // distances from the start.
    std::vector<std::pair<std::size_t, const PatternElement*>> fixed;
    std::size_t at = 0;
    for (const PatternElement& e : pattern_.elements) {
        if (e.kind == PatternElement::Kind::Run) {
            break;
        }
        if (e.kind == PatternElement::Kind::Value) {
            fixed.emplace_back(at, &e);
        }
        // Single wildcards add no check but still take up a place, so the offset moves on for them
        // too.
        at += stride;
    }
    // Up to three checks: the first gives the quick test, all of them are
    // made before a place is matched in full.
    constexpr std::size_t kChecks = 3;
    if (!pattern_.relative) {
        // An exact check uses only `first` and `value`; `second` stays 0 and is not read for
        // Anchor::Equal.
        for (std::size_t k = 0; k < fixed.size() && checks_.size() < kChecks; ++k) {
            checks_.push_back({fixed[k].first, 0, fixed[k].second->index});
        }
        anchor_ = checks_.empty() ? Anchor::None : Anchor::Equal;
    } else {
        // Each value is paired with the earliest one of its group, since the difference of two
        // values does not depend on the group's unknown shift. For "Hello" in Byte layout with
        // upper and lower orders, H has no partner; e at offset 1 pairs with l, l and o, which
        // gives the differences 7, 7 and 10.
        for (std::size_t b = 1; b < fixed.size() && checks_.size() < kChecks; ++b) {
            for (std::size_t a = 0; a < b; ++a) {
                if (fixed[a].second->group == fixed[b].second->group) {
                    checks_.push_back({fixed[a].first, fixed[b].first,
                                       fixed[b].second->index - fixed[a].second->index});
                    break;
                }
            }
        }
        // A relative pattern can end up without checks even if it has values, for example when
        // only one value stands before the first run. Every start is then matched in full.
        anchor_ = checks_.empty() ? Anchor::None : Anchor::Difference;
    }
    if (!checks_.empty()) {
        anchorFirst_ = checks_.front().first;
        anchorSecond_ = checks_.front().second;
    }
}

// Reads one value at byte offset `at` and checks no bounds, so the caller must make sure that `at`
// + ValueBytes lies inside the data.
std::int32_t PatternScanner::valueAt(const std::uint8_t* bytes, std::size_t at) const {
    switch (layout_) {
    case ValueLayout::Byte:
    case ValueLayout::Wide:
        return bytes[at];
    case ValueLayout::Le16:
        return std::int32_t(bytes[at]) | std::int32_t(bytes[at + 1]) << 8;
    case ValueLayout::Be16:
        return std::int32_t(bytes[at]) << 8 | std::int32_t(bytes[at + 1]);
    }
    return 0;
}

// Matches the elements from `element` on against the bytes from `at` on. `shifts` and `known` are
// shared by all nested calls: known[g] is 0 while group g has no shift, otherwise the depth of the
// call that set it. Depths therefore have to start at 1.
bool PatternScanner::matchFrom(std::span<const std::uint8_t> bytes, std::size_t element,
                               std::size_t at, std::vector<std::int32_t>& shifts,
                               std::vector<int>& known, int depth) const {
    // Values and single wildcards are matched one after another; only a
    // run tries its lengths, each on a call of its own (the runs of a
    // pattern are few, see kMostRunPlacements). A group's shift is marked
    // with the depth of the call that found it, so that a failed call
    // forgets the shifts it found.
    const std::size_t stride = ValueStride(layout_);
    const std::size_t valueBytes = ValueBytes(layout_);
    // Clears only the marks of this depth. Shifts found by the callers, before the run that led
    // here, must survive because the next run length is tried against them.
    auto fail = [&] {
        for (int& k : known) {
            if (k == depth) {
                k = 0;
            }
        }
        return false;
    };
    for (; element < pattern_.elements.size(); ++element, at += stride) {
        const PatternElement& e = pattern_.elements[element];
        if (e.kind == PatternElement::Kind::Run) {
            // The shortest run first.
            for (int r = 0; r <= e.maxRun; ++r) {
                // The nested call matches everything after the run, so its success is the success
                // of the whole pattern. Lengths that lead past the data need no check here, as the
                // next element's bounds test fails them.
                if (matchFrom(bytes, element + 1, at + std::size_t(r) * stride, shifts, known,
                              depth + 1)) {
                    return true;
                }
            }
            return fail();
        }
        // Stands before the test for a wildcard, so a single wildcard must also lie on existing
        // bytes.
        if (at + valueBytes > bytes.size()) {
            return fail();
        }
        if (e.kind == PatternElement::Kind::Any) {
            continue;
        }
        const std::int32_t value = valueAt(bytes.data(), at);
        if (!pattern_.relative) {
            if (value != e.index) {
                return fail();
            }
            continue;
        }
        const auto g = std::size_t(e.group);
        // The first value of a group fixes its shift and later ones must agree. With index 7 and
        // value 2 the shift is -5, and a letter of index 4 must then be found as -1, which no byte
        // holds, so the match fails.
        const std::int32_t shift = value - e.index;
        if (known[g] == 0) {
            known[g] = depth;
            shifts[g] = shift;
        } else if (shift != shifts[g]) {
            return fail();
        }
    }
    return true;
}

// Matches one start in full and fills hit.shifts, but leaves hit.offset to the caller. `shifts`
// and `known` are scratch space passed in so that scan allocates them once; only `known` needs
// clearing, because a shift is read only where its mark is set.
bool PatternScanner::matchAt(std::span<const std::uint8_t> bytes, std::size_t at, PatternHit& hit,
                             std::vector<std::int32_t>& shifts, std::vector<int>& known) const {
    std::fill(known.begin(), known.end(), 0);
    if (!matchFrom(bytes, 0, at, shifts, known, 1)) {
        return false;
    }
    hit.shifts.assign(known.size(), std::nullopt);
    for (std::size_t g = 0; g < known.size(); ++g) {
        // An exact pattern has shift 0 in every group, so index plus shift gives the value in both
        // kinds of pattern.
        if (!pattern_.relative) {
            hit.shifts[g] = 0;
        } else if (known[g] != 0) {
            hit.shifts[g] = shifts[g];
        }
    }
    return true;
}

void PatternScanner::scan(std::span<const std::uint8_t> bytes, std::int64_t base,
                          std::size_t starts,
                          const std::function<void(const PatternHit&)>& onHit) const {
    if (pattern_.elements.empty()) {
        return;
    }
    const std::size_t size = bytes.size();
    // The span of a match whose runs are all empty.
    std::size_t values = 0;
    for (const PatternElement& e : pattern_.elements) {
        values += e.kind == PatternElement::Kind::Run ? 0 : 1;
    }
    if (values == 0) {
        return; // runs alone, which trimRuns leaves none of
    }
    // The shortest span bounds the starts, so that matches near the end of the data with short
    // runs are still found. It also covers all elements before the first run, which lets the
    // checks below read without bounds tests.
    const std::size_t minSpan = (values - 1) * ValueStride(layout_) + ValueBytes(layout_);
    if (size < minSpan) {
        return;
    }
    // The size test above keeps this subtraction from wrapping. With 10 bytes and a shortest span
    // of 5, the starts are 0 to 5, six in all.
    const std::size_t end = std::min(starts, size - minSpan + 1);
    // One hit object serves all matches and is overwritten by the next one, so a callback that
    // wants to keep it must copy it.
    PatternHit hit;
    const auto groups = std::size_t(std::max(pattern_.groupCount, 1));
    std::vector<std::int32_t> shifts(groups, 0);
    std::vector<int> known(groups, 0);
    const std::uint8_t* p = bytes.data();
    const bool difference = anchor_ == Anchor::Difference;
    // Compares whole values, which the low-byte test cannot do. In a 16-bit layout a difference of
    // 0107h passes a wanted 07h there and is turned away here.
    auto test = [&](std::size_t q) {
        for (const QuickCheck& check : checks_) {
            const std::int32_t v = valueAt(p + q, check.first);
            if (difference ? valueAt(p + q, check.second) - v != check.value : v != check.value) {
                return;
            }
        }
        if (matchAt(bytes, q, hit, shifts, known)) {
            hit.offset = base + std::int64_t(q);
            onHit(hit);
        }
    };
    if (anchor_ == Anchor::None) {
        for (std::size_t q = 0; q < end; ++q) {
            test(q);
        }
        return;
    }
    // The quick test looks at the low bytes of the anchor values only:
    // their difference (relative) or the first one (exact) must agree
    // modulo 256 with the pattern's, which lets one place in 256 or so
    // through to be matched in full. It runs 16 places at a time where
    // the processor has vector instructions.
    const std::size_t low = layout_ == ValueLayout::Be16 ? 1 : 0;
    // Points at the low byte of the anchor value for start 0, so adding q gives that byte for
    // start q. In Be16 the low byte is the second of the two.
    const std::uint8_t* first = p + anchorFirst_ + low;
    const std::uint8_t* second = p + anchorSecond_ + low;
    // The cast keeps the value modulo 256, so a difference of -7 becomes F9h. The byte subtraction
    // below wraps in the same way, and borrows from the high byte do not affect low bytes.
    const auto want = std::uint8_t(checks_.front().value);
    // The places that pass, a block at a time, so that the loop of the
    // test calls nothing.
    constexpr std::size_t kBlock = 4096;
    std::array<std::uint32_t, kBlock> passed{};
    // Each block is tested to its end before the next begins, which keeps the hits in increasing
    // order. A block adds at most one entry per start, so `passed` cannot overflow.
    for (std::size_t from = 0; from < end; from += kBlock) {
        const std::size_t stop = std::min(end, from + kBlock);
        std::size_t count = 0;
        std::size_t q = from;
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi8(char(want));
        // Compares 16 neighbouring starts, not 16 bytes of one match. All of them must lie below
        // `stop`, so the load touches only anchor bytes of valid starts; the loop after this one
        // takes the remainder.
        for (; q + 16 <= stop; q += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + q));
            __m128i v = x;
            if (difference) {
                const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + q));
                v = _mm_sub_epi8(y, x);
            }
            auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
            // Each set bit is a start that passed. The lowest is taken first and then cleared, so
            // a mask of 0101b yields places 0 and 2.
            while (mask != 0) {
                passed[count++] = std::uint32_t(q - from) + std::uint32_t(__builtin_ctz(mask));
                mask &= mask - 1;
            }
        }
#endif
        // Handles the last starts of a block, fewer than 16 with SSE2, and all of them without it.
        for (; q < stop; ++q) {
            const std::uint8_t v = difference ? std::uint8_t(second[q] - first[q]) : first[q];
            if (v == want) {
                passed[count++] = std::uint32_t(q - from);
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            test(from + passed[k]);
        }
    }
}

// Steps through the image so that each start belongs to exactly one window. Hits before a failed
// read have already been reported when false is returned.
bool ScanImage(const PatternScanner& scanner, SearchSource& source,
               const std::function<void(const PatternHit&)>& onHit) {
    const std::int64_t size = source.imageSize();
    const auto step = std::int64_t(kSearchReadAhead);
    // A pattern without elements has span 0; the minimum of 1 keeps the window from being one byte
    // shorter than the step.
    const std::size_t span = std::max<std::size_t>(scanner.maxSpan(), 1);
    source.restart();
    for (std::int64_t base = 0; base < size; base += step) {
        // The extra span - 1 bytes let a match at the last start of the step be seen whole. With a
        // step of 100 and a span of 5, 104 bytes are asked for and start 99 reaches byte 103.
        if (!source.loadWindow(base, std::size_t(step) + span - 1)) {
            return false;
        }
        // Starts in the overlap are left to the next window, otherwise a match there would be
        // reported twice.
        const std::size_t starts = std::size_t(std::min(step, size - base));
        // The callback runs while the scanner is still reading these bytes, so it must not load
        // another window into the source.
        scanner.scan(source.window().bytes, base, starts, onHit);
    }
    return true;
}

namespace {

// The kana of the hiragana block in its order, from small a to vu; the
// katakana block holds the same 60h further on.
constexpr char32_t kKanaFirst = U'\u3041';
constexpr char32_t kKanaLast = U'\u3094';
constexpr char32_t kKatakanaDistance = 0x60;

bool IsSmallKana(char32_t c) {
    switch (c) {
    case U'\u3041': // small a, i, u, e, o
    case U'\u3043':
    case U'\u3045':
    case U'\u3047':
    case U'\u3049':
    case U'\u3063': // small tsu
    case U'\u3083': // small ya, yu, yo
    case U'\u3085':
    case U'\u3087':
    case U'\u308E': // small wa
        return true;
    default:
        return false;
    }
}

bool IsVoicedKana(char32_t c) {
    // ga to do: every second kana from ga on, with the small tsu between.
    if ((c >= U'\u304C' && c <= U'\u3062' && (c - U'\u304C') % 2 == 0) || c == U'\u3065' ||
        c == U'\u3067' || c == U'\u3069') {
        return true;
    }
    // ba, pa to bo, po: the two after each of ha, hi, fu, he, ho.
    if (c >= U'\u3070' && c <= U'\u307D' && (c - U'\u306F') % 3 != 0) {
        return true;
    }
    return c == U'\u3094'; // vu
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

// The name is compared without regard to ASCII case, but the order keeps the spelling it was
// given. A repeated, unknown or empty suffix gives nullopt, so "hiragana+" is refused.
std::optional<CharacterOrder> NamedOrder(std::string_view name) {
    const std::string lower = Lower(name);
    CharacterOrder order{std::string(name), {}};
    auto range = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c <= to; ++c) {
            order.letters.push_back(c);
        }
    };
    if (lower == "upper") {
        range(U'A', U'Z');
        return order;
    }
    if (lower == "lower") {
        range(U'a', U'z');
        return order;
    }
    if (lower == "digits") {
        range(U'0', U'9');
        return order;
    }
    // hiragana or katakana, then +small and +voiced in either order.
    std::string_view rest = lower;
    const std::size_t plus = rest.find('+');
    const std::string_view script = rest.substr(0, plus);
    if (script != "hiragana" && script != "katakana") {
        return std::nullopt;
    }
    bool small = false;
    bool voiced = false;
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus);
    while (!rest.empty()) {
        rest.remove_prefix(1); // the '+'
        const std::size_t next = rest.find('+');
        const std::string_view flag = rest.substr(0, next);
        if (flag == "small" && !small) {
            small = true;
        } else if (flag == "voiced" && !voiced) {
            voiced = true;
        } else {
            return std::nullopt;
        }
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
    const char32_t distance = script == "katakana" ? kKatakanaDistance : 0;
    // Skipped kana leave no gap, so the suffixes change the index of the letters that follow.
    // Hiragana has 46 letters without suffixes, 56 with +small, 72 with +voiced and 82 with both.
    // The tests use hiragana code points, and the distance is added only when a letter is stored.
    for (char32_t c = kKanaFirst; c <= kKanaLast; ++c) {
        // wi and we are no longer written; games leave them out.
        if (c == U'\u3090' || c == U'\u3091') {
            continue;
        }
        if ((IsSmallKana(c) && !small) || (IsVoicedKana(c) && !voiced)) {
            continue;
        }
        order.letters.push_back(c + distance);
    }
    return order;
}

std::optional<CharacterOrder> CustomOrder(std::string_view text) {
    const std::vector<char32_t> chars = DecodeUtf8(text);
    CharacterOrder order{std::string(text), {}};
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // A hyphen makes a range only between two characters; at the start or end of the text it
        // is a letter itself. After a range the scan goes on behind its last character, so "a-c-e"
        // gives a, b, c, hyphen, e.
        if (i + 2 < chars.size() && chars[i + 1] == U'-') {
            if (chars[i + 2] < chars[i]) {
                return std::nullopt;
            }
            for (char32_t c = chars[i]; c <= chars[i + 2]; ++c) {
                order.letters.push_back(c);
            }
            i += 2;
        } else {
            order.letters.push_back(chars[i]);
        }
    }
    // Empty text gives nullopt as well, so a returned order has at least one letter.
    if (order.letters.empty()) {
        return std::nullopt;
    }
    return order;
}

std::vector<char32_t> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = std::uint8_t(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        // The lead byte gives the length and the top bits. Continuation bytes, C0h, C1h and
        // everything above F4h leave the length at 0 and so count as invalid.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = std::uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
            }
            // Each further byte adds six bits. E3 81 82 starts as 3, becomes C1h and then 3042h.
            c = c << 6 | (next & 0x3Fu);
        }
        // Overlong and surrogate forms are not characters.
        if (valid && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                      (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
            valid = false;
        }
        // Only the lead byte is used up, so decoding resumes at the very next byte and a valid
        // character behind a broken sequence is not lost.
        if (!valid) {
            out.push_back(lead);
            ++i;
            continue;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Does not restore a stray byte that DecodeUtf8 passed through: 80h comes back as the two bytes C2
// 80. It makes no check for surrogates or for values above 10FFFFh.
std::string EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

namespace {

// The group and place of `c` in the first order that holds it.
std::optional<std::pair<int, std::int32_t>> FindLetter(const std::vector<CharacterOrder>& orders,
                                                       char32_t c) {
    for (std::size_t g = 0; g < orders.size(); ++g) {
        const auto& letters = orders[g].letters;
        const auto it = std::find(letters.begin(), letters.end(), c);
        if (it != letters.end()) {
            return std::pair{int(g), std::int32_t(it - letters.begin())};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SearchPattern> WordPattern(std::string_view word,
                                         const std::vector<CharacterOrder>& orders,
                                         std::optional<char32_t> any, std::optional<char32_t> run,
                                         int maxRun, std::string& missing) {
    SearchPattern pattern;
    pattern.relative = true;
    pattern.groupCount = int(orders.size());
    for (char32_t c : DecodeUtf8(word)) {
        PatternElement e;
        // Wildcards are tested before the orders, so a character chosen as a wildcard cannot be
        // searched for as a letter. If both wildcards are the same character, it stands for one
        // value.
        if (any && c == *any) {
            e.kind = PatternElement::Kind::Any;
        } else if (run && c == *run) {
            e.kind = PatternElement::Kind::Run;
            e.maxRun = maxRun;
        } else if (auto letter = FindLetter(orders, c)) {
            e.group = letter->first;
            e.index = letter->second;
        } else {
            missing = EncodeUtf8(c);
            return std::nullopt;
        }
        pattern.elements.push_back(e);
    }
    pattern.trimRuns();
    return pattern;
}

std::vector<WordLetter> DistinctLetters(std::string_view word,
                                        const std::vector<CharacterOrder>& orders,
                                        std::optional<char32_t> any, std::optional<char32_t> run) {
    std::vector<WordLetter> letters;
    std::vector<char32_t> seen;
    for (char32_t c : DecodeUtf8(word)) {
        // An unset wildcard equals no character, so the comparisons need no test for it.
        if (std::find(seen.begin(), seen.end(), c) != seen.end() || c == any || c == run) {
            continue;
        }
        seen.push_back(c);
        if (const auto letter = FindLetter(orders, c)) {
            letters.push_back({EncodeUtf8(c), letter->first, letter->second});
        }
    }
    return letters;
}

std::vector<LetterValue> HitLetterValues(const std::vector<WordLetter>& letters,
                                         const PatternHit& hit) {
    std::vector<LetterValue> values;
    for (const WordLetter& l : letters) {
        const auto g = std::size_t(l.group);
        // Letters of a group without a shift are left out, so the result can be shorter than
        // `letters`.
        if (g < hit.shifts.size() && hit.shifts[g]) {
            values.push_back({l.letter, *hit.shifts[g] + l.index});
        }
    }
    return values;
}

std::vector<LetterValue> HitLetterValues(std::string_view word,
                                         const std::vector<CharacterOrder>& orders,
                                         std::optional<char32_t> any, std::optional<char32_t> run,
                                         const PatternHit& hit) {
    return HitLetterValues(DistinctLetters(word, orders, any, run), hit);
}

// In Le16 the bytes are swapped, so value 0123h, stored as 23 01, has the code 2301h. Other
// layouts keep the value. Negative values are not caught here; HitCodes drops them beforehand.
std::uint32_t ValueCode(ValueLayout layout, std::int32_t value) {
    const auto v = std::uint32_t(value);
    if (layout == ValueLayout::Le16) {
        return (v & 0xFF) << 8 | (v >> 8 & 0xFF);
    }
    return v;
}

namespace {

// The code and letter of every letter of the orders the match places.
std::map<std::uint32_t, std::string>
HitCodes(ValueLayout layout, const std::vector<CharacterOrder>& orders, const PatternHit& hit) {
    // The map sorts by code, which HitThingyTable relies on for its line order. In Le16 this
    // differs from the order of the values: value 0100h has code 0001h and comes before value
    // 0001h.
    std::map<std::uint32_t, std::string> codes;
    for (std::size_t g = 0; g < orders.size() && g < hit.shifts.size(); ++g) {
        if (!hit.shifts[g]) {
            continue;
        }
        for (std::size_t i = 0; i < orders[g].letters.size(); ++i) {
            const std::int32_t value = *hit.shifts[g] + std::int32_t(i);
            // A control character cannot stand in a table's line.
            const char32_t letter = orders[g].letters[i];
            // The shift extends to letters the word does not contain, so some can leave the range.
            // With shift 250 in a byte layout, index 5 gives 255 and is kept, while index 6 gives
            // 256 and is dropped.
            if (value < 0 || value > ValueMaximum(layout) || letter < 0x20 || letter == 0x7F) {
                continue;
            }
            // emplace leaves an existing entry alone, so the earlier order keeps a code that two
            // orders claim.
            codes.emplace(ValueCode(layout, value), EncodeUtf8(letter));
        }
    }
    return codes;
}

} // namespace

std::optional<std::string> HitThingyTable(ValueLayout layout,
                                          const std::vector<CharacterOrder>& orders,
                                          const PatternHit& hit, std::uint32_t end,
                                          std::string& clash) {
    const std::map<std::uint32_t, std::string> codes = HitCodes(layout, orders, hit);
    if (auto taken = codes.find(end); taken != codes.end()) {
        clash = taken->second;
        return std::nullopt;
    }
    const char* format = ValueBytes(layout) == 2 ? "%04X" : "%02X";
    auto hex = [&](std::uint32_t code) {
        char text[8];
        std::snprintf(text, sizeof text, format, unsigned(code));
        return std::string(text);
    };
    std::string out;
    bool endWritten = false;
    for (const auto& [code, letter] : codes) {
        // The end code goes in before the first higher code. Equal codes were ruled out above, and
        // an end code above all letters, or a table without letters, is handled after the loop.
        if (!endWritten && end < code) {
            out += "/" + hex(end) + "=\r\n";
            endWritten = true;
        }
        out += hex(code) + "=" + letter + "\r\n";
    }
    if (!endWritten) {
        out += "/" + hex(end) + "=\r\n";
    }
    return out;
}

// Uses the same codes as HitThingyTable, so its result causes no clash there when layout, orders
// and hit are the same.
std::optional<std::uint32_t>
FreeEndCode(ValueLayout layout, const std::vector<CharacterOrder>& orders, const PatternHit& hit) {
    const std::map<std::uint32_t, std::string> codes = HitCodes(layout, orders, hit);
    const auto maximum = std::uint32_t(ValueMaximum(layout));
    if (!codes.contains(0)) {
        return 0;
    }
    if (!codes.contains(maximum)) {
        return maximum;
    }
    // Zero and the maximum are already known to be taken, so only the codes between them are
    // tried.
    for (std::uint32_t code = 1; code < maximum; ++code) {
        if (!codes.contains(code)) {
            return code;
        }
    }
    return std::nullopt;
}

bool ImageFileSource::loadWindow(std::int64_t base, std::size_t size) {
    return LoadSearchWindow(base, size);
}

// The window belongs to the shared search state and not to this object, so all ImageFileSource
// objects return the same one.
const SearchWindow& ImageFileSource::window() const {
    return TheSearchState().window;
}

// ScanImage calls this once before its first window, not between windows, so the data read ahead
// can still be used within a scan.
void ImageFileSource::restart() {
    TheSearchState().dropReadAhead();
}
