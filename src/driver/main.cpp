#include "driver/driver.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "platform/file_system.h"

#include <cstdio>
#include <new>
#include <stdexcept>

int main(int argc, char** argv) {
    platform::InstallInterruptCleanup();
    try {
        return RunKelvarin(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Memory ran out before anything was saved: files are written only
    // at the end of a command that succeeds, so none has changed.
    Kelvarin_SetLastError(KVERR_OUT_OF_MEMORY, "unknown");
    std::printf("%s\n", ExpandMessage(KVERR_OUT_OF_MEMORY, 512).c_str());
    std::fflush(stdout);
    return 255;
}
