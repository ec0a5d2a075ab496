// Table files in the program's own format: any bytes load or fail with a
// message, and a table that loads encodes, decodes and writes out.
// Input: the table file, then "\n--\n" and sample bytes for the codec.
#include "fuzz_support.h"
#include "table_exercise.h"

#include "text/char_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const auto tableFile = in.part();
    const auto sample = in.rest();
    const std::string path = fuzzing::WriteScratch("font.txt", tableFile);

    CharTable table;
    TableLoadResult result = table.load(path);
    if (result.font == 0 && result.messages.empty()) {
        __builtin_trap(); // a failed load always says why
    }
    if (result.font != 0 && table.loaded() < result.font) {
        __builtin_trap();
    }
    fuzzing::ExerciseLoadedTable(table, sample);
    return 0;
}
