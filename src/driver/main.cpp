#include "console/console.h"
#include "driver/driver.h"
#include "platform/file_system.h"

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
    FailWith(KVERR_OUT_OF_MEMORY, "");
}
