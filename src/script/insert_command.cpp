#include "driver/handler_support.h"
#include "driver/handlers.h"

// Placeholder until this command is built: a clear refusal.
int HandleScriptInsert(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command t");
}
