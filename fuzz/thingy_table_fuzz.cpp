// Thingy tables: any bytes load or fail with a message; a table that
// loads encodes, decodes and writes out as a table file. A second copy
// is loaded into the second slot to reach the two-font paths.
// Input: the Thingy file, then "\n--\n" and sample bytes for the codec.
#include "fuzz_support.h"
#include "table_exercise.h"

#include "text/char_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const auto tableFile = in.part();
    const auto sample = in.rest();
    const std::string path = fuzzing::WriteScratch("font.tbl", tableFile);

    CharTable table;
    for (int round = 0; round < 3; ++round) {
        TableLoadResult result = table.load(path);
        if (result.font == 0 && result.messages.empty()) {
            __builtin_trap();
        }
    }
    fuzzing::ExerciseLoadedTable(table, sample);
    return 0;
}
