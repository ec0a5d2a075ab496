#include "driver/handler_support.h"
#include "driver/handlers.h"

// Placeholder until this command is built: a clear refusal.
int HandleTilesInsert(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command f");
}
int HandleTilesDump(int, char**) {
    FailWith(KVERR_UNSUPPORTED, "command b");
}
