// Pointers inside the text: any image bytes decode with any embedded code
// and size, terminated or as a whole text, without reading outside them,
// and every reference found in any text lies inside it. The first byte is
// the code, the second the size (0 to 7, sizes outside 1 to 4 included)
// and the form; a table with parameter codes and two-byte codes decodes
// the rest.
#include "../tests/support/script_fixtures.h"
#include "script/embedded_pointers.h"
#include "text/char_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

CharTable& Table() {
    static CharTable table = [] {
        CharTable t;
        std::string text = script_fixtures::TableFile();
        text += "[F1] \"<p@>\"\r\n[8140] \"<kanji>\"\r\n[F0] \"<jump>\"\r\n";
        (void)t.loadTableText("fuzz.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const EmbeddedPointer embedded{data[0], std::int32_t(data[1] & 7)};
    const bool terminated = (data[1] & 8) != 0;
    const bool big = (data[1] & 16) != 0;
    const std::vector<std::uint8_t> bytes(data + 2, data + size);
    const EmbeddedReference reference =
        [&bytes](std::size_t at, std::uint32_t value) -> std::optional<std::string> {
        if (at > bytes.size()) {
            __builtin_trap();
        }
        if (value % 3 == 0) {
            return std::nullopt;
        }
        return EmbeddedReferenceText(std::int32_t(value % 100));
    };
    if (const auto decoded =
            DecodeWithEmbedded(Table(), 1, bytes, terminated, embedded, big, reference)) {
        if (decoded->length < 0 || std::size_t(decoded->length) > bytes.size()) {
            __builtin_trap();
        }
    }
    const std::string text(bytes.begin(), bytes.end());
    for (const TextReference& r : FindReferences(text, embedded.code)) {
        if (r.start >= r.end || r.end > text.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
