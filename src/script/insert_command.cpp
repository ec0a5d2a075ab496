// The t# command: inserts a script file into the image and saves it.
#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"
#include "script/script_commands.h"
#include "script/script_insert.h"

#include <cstdio>
#include <string>
#include <vector>

Status HandleScriptInsert(const CommandLine& line) {
    const int font = line.font();
    if (Status loaded = LoadCurrentImage(line.image().c_str()); !loaded) {
        return loaded;
    }
    InsertionNotes notes;
    const Result<InsertionSummary> inserted = InsertIntoLoadedImage(font, line.parameter(0), notes);
    if (!inserted) {
        return inserted.diagnostic();
    }
    if (!Kelvarin_SaveROM(line.image().c_str())) {
        return ReportedLastError();
    }
    PrintNotice(inserted.value().notice);
    // A script with further rooms: each room's bytes used and left.
    for (const std::string& room : RoomUseLines(notes.rooms)) {
        std::printf("%s\n", room.c_str());
    }
    if (notes.shortestSaved >= 0) {
        PrintNotice(
            Diagnostic::of(KVMSG_SHORTEST_SAVED, std::nullopt,
                           {FormatText("%lld", static_cast<long long>(notes.shortestSaved))}));
    }
    return {};
}
