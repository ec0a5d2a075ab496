// The c command: converts a Thingy table (the name before the command)
// into a table file (its parameter). No image is loaded and nothing is
// printed on success.
#include "console/console.h"
#include "text/char_table.h"
#include "text/table_file.h"
#include "text/text_commands.h"

Status HandleThingyConvert(const CommandLine& line) {
    if (const Result<int> loaded = text::LoadFont(line.image().c_str()); !loaded) {
        return loaded.diagnostic();
    }
    return text::SaveFont(1, line.parameter(0));
}
