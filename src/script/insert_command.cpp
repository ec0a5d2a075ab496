// The t# command: inserts a script file into the image and saves it.
#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_save.h"
#include "script/script_commands.h"
#include "script/script_insert.h"

int HandleScriptInsert(int, char** argv) {
    const int font = FontNumber(argv[2][1]);
    LoadRomOrFail(argv[1]);
    std::int64_t shortestSaved = -1;
    if (!Kelvarin_InsertFromFile(font, argv[3], &shortestSaved)) {
        FailAndExit();
    }
    // Saving leaves the error record alone when it succeeds, so the
    // summary reads the values the inserter left there.
    if (!Kelvarin_SaveROM(argv[1])) {
        FailAndExit();
    }
    PrintMessage(KVMSG_TEXT_INSERTED);
    if (shortestSaved >= 0) {
        PrintMessage(KVMSG_SHORTEST_SAVED,
                     {FormatText("%lld", static_cast<long long>(shortestSaved))});
    }
    return 0;
}
