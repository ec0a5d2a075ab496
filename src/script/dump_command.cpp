#include "driver/handler_support.h"
#include "driver/handlers.h"

// Placeholder until this command is built: a clear refusal.
int HandleScriptDump(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command d");
}
int HandlePointerDump(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command x");
}
int HandleOffsetPointerDump(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command z");
}
