#include "driver/handler_support.h"
#include "driver/handlers.h"

// Placeholder until this command is built: a clear refusal.
int HandleDecompile(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command a");
}
