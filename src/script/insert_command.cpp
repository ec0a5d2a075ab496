// The t# command: inserts a script file into the image and saves it.
#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_save.h"
#include "script/script_commands.h"
#include "script/script_insert.h"

#include <cstdio>
#include <string>
#include <vector>

int HandleScriptInsert(int, char** argv) {
    const int font = FontNumber(argv[2][1]);
    LoadRomOrFail(argv[1]);
    InsertionNotes notes;
    if (!InsertFromFileWithNotes(font, argv[3], notes)) {
        FailAndExit();
    }
    // Saving leaves the error record alone when it succeeds, so the
    // summary reads the values the inserter left there.
    if (!Kelvarin_SaveROM(argv[1])) {
        FailAndExit();
    }
    PrintMessage(KVMSG_TEXT_INSERTED);
    // A script with further rooms: each room's bytes used and left.
    for (const std::string& line : RoomUseLines(notes.rooms)) {
        std::printf("%s\n", line.c_str());
    }
    if (notes.shortestSaved >= 0) {
        PrintMessage(KVMSG_SHORTEST_SAVED,
                     {FormatText("%lld", static_cast<long long>(notes.shortestSaved))});
    }
    return 0;
}
