// kelvarin <rom> e <size> [fillbyte]: grows the image to <size> bytes (NES:
// of PRG ROM), the new room filled with <fillbyte> (FFh when not given).
#include "rom/expand_command.h"

#include "console/console.h"
#include "messages/run_log.h"
#include "rom/rom_expand.h"

Status HandleExpand(const CommandLine& line) {
    const char* image = line.image().c_str();
    const std::int32_t size = line.number(0);
    const std::int32_t fill = line.number(1, 0xFF);
    if (fill < 0 || fill > 0xFF) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"A fill byte above FFh"});
    }
    if (Status loaded = LoadCurrentImage(image); !loaded) {
        return loaded;
    }
    if (size <= 0) {
        return Diagnostic::of(
            KVERR_EXPAND_REFUSED, image,
            {line.has(0) ? line.parameter(0) : "", "the size must be a positive number"});
    }
    const Result<ExpandSummary> expanded = rom::ExpandLoadedImage(size, std::uint8_t(fill));
    if (!expanded) {
        return expanded.diagnostic();
    }
    const ExpandSummary& summary = expanded.value();
    PrintNotice(Diagnostic::of(KVMSG_EXPANDED, line.image(),
                               {FormatText("%lld", (long long)summary.oldSize),
                                FormatText("%lld", (long long)size),
                                FormatText("%06llXh", (unsigned long long)summary.roomOffset)}));
    return {};
}
