#include "console/command_line.h"
#include "driver/driver.h"
#include "platform/file_system.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments = platform::StartRun(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    try {
        return RunKelvarin(int(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Memory ran out before anything was saved: files are written only
    // at the end of a command that succeeds, so none has changed.
    return FinishCommand(Diagnostic::of(KVERR_OUT_OF_MEMORY, "unknown", {""}));
}
