// Script insertion files against a generated image, as the t command
// inserts them: any text inserts or fails with a message, and saving the
// result never changes the image's length. The image and its table come
// from the test fixtures; the target works inside its scratch folder so
// that the script's load line finds the table there.
#include "fuzz_support.h"

#include "../tests/support/script_fixtures.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"
#include "script/script_insert.h"
#include "text/char_table.h"

#include <unistd.h>

namespace {

const script_fixtures::ScriptImage& Image() {
    static const script_fixtures::ScriptImage image = [] {
        if (::chdir(fuzzing::ScratchDir().c_str()) != 0) {
            __builtin_trap();
        }
        fuzzing::WriteScratch("table.txt", script_fixtures::TableFile());
        return script_fixtures::LoRomImage();
    }();
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const script_fixtures::ScriptImage& image = Image();
    fuzzing::WriteScratch(image.name, image.file);
    fuzzing::WriteScratch("script.txt", std::span(data, size));

    TheCharTable() = CharTable();
    CurrentRomHandle() = Kelvarin_LoadROM(image.name.c_str());
    if (CurrentRomHandle() == 0) {
        __builtin_trap();
    }
    if (Kelvarin_InsertFromFile(1, "script.txt")) {
        (void)Kelvarin_SaveROM(image.name.c_str());
    }
    Kelvarin_ReleaseROM(CurrentRomHandle());
    CurrentRomHandle() = 0;
    if (platform::FileLength(image.name) != std::int64_t(image.file.size())) {
        __builtin_trap();
    }
    return 0;
}
