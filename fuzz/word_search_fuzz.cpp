// The searches of l - and of texts with wildcards over any image bytes:
// matches come in increasing order inside the image, every letter's value
// fits the layout, and the table of a match loads back as a table.
// Input: one byte of choices (layout, run length, exact or relative), the
// word, "\n--\n", a character order of the user's, "\n--\n", the image.
#include "fuzz_support.h"

#include "text/char_table.h"
#include "text/word_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::uint8_t choices = in.byte();
    const auto wordPart = in.part();
    const auto orderPart = in.part();
    const auto image = in.rest();
    const std::string_view word(reinterpret_cast<const char*>(wordPart.data()), wordPart.size());
    const std::string_view orderText(reinterpret_cast<const char*>(orderPart.data()),
                                     orderPart.size());

    const ValueLayout layouts[] = {ValueLayout::Byte, ValueLayout::Wide, ValueLayout::Le16,
                                   ValueLayout::Be16};
    const ValueLayout layout = layouts[choices & 3];
    const int maxRun = 1 + (choices >> 2 & 7);

    std::vector<CharacterOrder> orders;
    if (std::optional<CharacterOrder> custom = CustomOrder(orderText)) {
        orders.push_back(std::move(*custom));
    }
    for (const char* name : {"upper", "lower", "digits", "hiragana+small", "katakana+voiced"}) {
        orders.push_back(*NamedOrder(name));
    }
    std::string missing;
    std::optional<SearchPattern> pattern = WordPattern(word, orders, U'?', U'*', maxRun, missing);
    if (!pattern) {
        // A text through a table: its bytes are the codes.
        pattern = SearchPattern{};
        for (std::uint8_t b : wordPart) {
            pattern->elements.push_back(
                b == '?'   ? PatternElement{PatternElement::Kind::Any, 0, 0, 0}
                : b == '*' ? PatternElement{PatternElement::Kind::Run, 0, 0, maxRun}
                           : PatternElement{PatternElement::Kind::Value, 0, b, 0});
        }
        pattern->relative = (choices & 0x20) != 0;
        pattern->trimRuns();
        orders.clear();
    }
    // As l does, patterns whose runs could be placed in too many ways are
    // not searched.
    long placements = 1;
    for (const PatternElement& e : pattern->elements) {
        if (e.kind == PatternElement::Kind::Run) {
            placements *= e.maxRun + 1;
            if (placements > 4096) {
                return 0;
            }
        }
    }

    const PatternScanner scanner(*pattern, layout);
    MemorySearchSource source(std::vector<std::uint8_t>(image.begin(), image.end()));
    std::int64_t last = -1;
    int checked = 0;
    const bool read = ScanImage(scanner, source, [&](const PatternHit& hit) {
        if (hit.offset <= last || hit.offset >= std::int64_t(image.size())) {
            __builtin_trap();
        }
        last = hit.offset;
        if (orders.empty() || checked++ > 4) {
            return;
        }
        for (const LetterValue& v : HitLetterValues(word, orders, U'?', U'*', hit)) {
            if (v.value < 0 || v.value > ValueMaximum(layout)) {
                __builtin_trap();
            }
        }
        std::string clash;
        const std::optional<std::uint32_t> end = FreeEndCode(layout, orders, hit);
        if (!end) {
            return;
        }
        const std::optional<std::string> thingy = HitThingyTable(layout, orders, hit, *end, clash);
        if (!thingy) {
            __builtin_trap(); // the free end code is no letter's
        }
        CharTable table;
        if (table.loadThingyText("hit.tbl", fuzzing::Bytes(thingy->begin(), thingy->end())).font !=
            1) {
            __builtin_trap();
        }
    });
    if (!read) {
        __builtin_trap(); // an image in memory always reads
    }
    return 0;
}
