// The c command: converts a Thingy table (argv[1]) into a table file
// (argv[3]). No image is loaded and nothing is printed on success.
#include "console/console.h"
#include "text/char_table.h"
#include "text/table_file.h"
#include "text/text_commands.h"

int HandleThingyConvert(int, char** argv) {
    if (const Result<int> loaded = text::LoadFont(argv[1]); !loaded) {
        FailWithDiagnostic(loaded.diagnostic());
    }
    if (const Status saved = text::SaveFont(1, argv[3]); !saved) {
        FailWithDiagnostic(saved.diagnostic());
    }
    return 0;
}
