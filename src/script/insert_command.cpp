// The t# command: inserts a script file into the image and saves it.
#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_save.h"
#include "script/script_commands.h"
#include "script/script_insert.h"

#include <cstdio>
#include <string>
#include <vector>

Status HandleScriptInsert(const CommandLine& line) {
    const int font = line.font();
    LoadRomOrFail(line.image().c_str());
    InsertionNotes notes;
    if (!InsertFromFileWithNotes(font, line.parameter(0), notes)) {
        FailAndExit();
    }
    // Saving leaves the error record alone when it succeeds, so the
    // summary reads the values the inserter left there.
    if (!Kelvarin_SaveROM(line.image().c_str())) {
        FailAndExit();
    }
    PrintMessage(KVMSG_TEXT_INSERTED);
    // A script with further rooms: each room's bytes used and left.
    for (const std::string& room : RoomUseLines(notes.rooms)) {
        std::printf("%s\n", room.c_str());
    }
    if (notes.shortestSaved >= 0) {
        PrintMessage(KVMSG_SHORTEST_SAVED,
                     {FormatText("%lld", static_cast<long long>(notes.shortestSaved))});
    }
    return {};
}
