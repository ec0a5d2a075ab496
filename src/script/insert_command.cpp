// The t# command: inserts a script file into the image and saves it.
#include "console/console.h"
#include "rom/rom_save.h"
#include "script/script_commands.h"
#include "script/script_insert.h"

#include <cstdio>
#include <string>
#include <vector>

int HandleScriptInsert(int, char** argv) {
    const int font = FontNumber(argv[2][1]);
    LoadRomOrFail(argv[1]);
    std::vector<RoomUse> rooms;
    if (!InsertFromFileWithRooms(font, argv[3], rooms)) {
        FailAndExit();
    }
    // Saving leaves the error record alone when it succeeds, so the
    // summary reads the values the inserter left there.
    if (!Kelvarin_SaveROM(argv[1])) {
        FailAndExit();
    }
    PrintMessage(KVMSG_TEXT_INSERTED);
    // A script with further rooms: each room's bytes used and left.
    for (const std::string& line : RoomUseLines(rooms)) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
