// kelvarin <rom> e <size> [fillbyte]: grows the image to <size> bytes (NES:
// of PRG ROM), the new room filled with <fillbyte> (FFh when not given).
#include "rom/expand_command.h"

#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_expand.h"

int HandleExpand(int argc, char** argv) {
    const std::int32_t size = ParseNumber(argv[3]);
    const std::int32_t fill = argc > 4 ? ParseNumber(argv[4]) : 0xFF;
    if (fill < 0 || fill > 0xFF) {
        FailWith(KVERR_UNSUPPORTED, "A fill byte above FFh");
    }
    LoadRomOrFail(argv[1]);
    if (size <= 0) {
        FailWithDiagnostic(Diagnostic::of(KVERR_EXPAND_REFUSED, argv[1],
                                          {argv[3], "the size must be a positive number"}));
    }
    const Result<ExpandSummary> expanded = rom::ExpandLoadedImage(size, std::uint8_t(fill));
    if (!expanded) {
        FailWithDiagnostic(expanded.diagnostic());
    }
    const ExpandSummary& summary = expanded.value();
    PrintMessageAbout(KVMSG_EXPANDED, argv[1],
                      {FormatText("%lld", (long long)summary.oldSize),
                       FormatText("%lld", (long long)size),
                       FormatText("%06llXh", (unsigned long long)summary.roomOffset)});
    return 0;
}
