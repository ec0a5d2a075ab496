// The DTE pair analysis over any script text, with a table loaded from
// the first part of the input: every chosen pair has a positive count and
// the list comes in ascending order of counts.
// Input: the table file, "\n--\n", the script text.
#include "fuzz_support.h"

#include "text/char_table.h"
#include "text/dte_analysis.h"

namespace {

// The analysis' view of font 1 of a table.
class TableCodec final : public text::DteCodec {
  public:
    explicit TableCodec(CharTable& table) : table_(table) {}
    std::optional<std::vector<std::uint8_t>> encode(const std::string& text) override {
        return table_.encode(1, text);
    }
    std::optional<std::string> decode(std::span<const std::uint8_t> bytes) override {
        return table_.decode(1, bytes);
    }

  private:
    CharTable& table_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::string tablePath = fuzzing::WriteScratch("dte.txt", in.part());
    const std::string_view script = fuzzing::AsText(in.rest());

    CharTable table;
    if (table.load(tablePath).font == 0) {
        return 0;
    }
    TableCodec codec(table);
    const text::DteAnalysis analysis = text::AnalyseScript(script, codec);
    if (analysis.fileLength != script.size() || analysis.pairs.size() > analysis.possiblePairs) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < analysis.pairs.size(); ++i) {
        if (analysis.pairs[i].count <= 0 ||
            (i > 0 && analysis.pairs[i].count < analysis.pairs[i - 1].count)) {
            __builtin_trap();
        }
    }
    return 0;
}
