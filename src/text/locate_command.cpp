// The l# command: where a text is stored in the image, found exactly, as
// 16-bit characters (wide) and with a shifted code set (relative).
#include "console/console.h"
#include "messages/run_log.h"
#include "text/char_table.h"
#include "text/string_codec.h"
#include "text/string_search.h"
#include "text/text_commands.h"

#include <algorithm>
#include <vector>

namespace {

// Matches printed before the next kind of search is skipped.
constexpr int kEnoughMatches = 10;

using LocateFunction = std::int32_t (*)(const std::uint8_t*, std::int32_t);

// Prints every match of one kind, numbered on from `count`.
void PrintMatches(LocateFunction locate, MessageId message,
                  const std::vector<std::uint8_t>& pattern, const char* text, int& count) {
    const std::int32_t length = std::int32_t(pattern.size());
    for (std::int32_t q = locate(pattern.data(), length); q != LOCATE_END;
         q = locate(pattern.data(), length)) {
        ++count;
        // Image offsets, which every command takes back as they are.
        PrintMessage(message, {FormatText("%3d", count), FormatText("%06Xh", unsigned(q)),
                               FormatText("%d", count), text});
    }
}

} // namespace

int HandleStringLocate(int, char** argv) {
    LoadRomOrFail(argv[1]);
    if (Kelvarin_LoadFont(argv[3]) == 0) {
        FailAndExit();
    }
    const int font = FontNumber(argv[2][1]);
    const char* text = argv[4];
    // A font number that names no loaded font could encode nothing.
    if (font > TheCharTable().loaded()) {
        Kelvarin_SetLastError(KVERR_ID_BAD, "", 0, 0, "font", FormatText("%d", font));
        FailAndExit();
    }

    std::vector<std::uint8_t> pattern;
    int length = 0;
    if (Kelvarin_Encode(font, text, &pattern, &length) == 0) {
        FailAndExit();
    }
    pattern.resize(std::size_t(length));

    Kelvarin_SetErrorData(3, text);
    // The terminal code is not searched for, whatever its length; a text
    // that is the terminal alone leaves nothing to find.
    const auto terminal = std::size_t(TheCharTable().terminalLength());
    if (pattern.size() <= std::max<std::size_t>(terminal, 1)) {
        FailWithMessage(KVMSG_SEARCH_NOTFOUND);
    }
    pattern.resize(pattern.size() - std::max<std::size_t>(terminal, 1));

    // The wide and relative searches scan each window as the exact search
    // reads it: the image is read once for the three kinds.
    ScanTogether(pattern);
    int count = 0;
    PrintMatches(Kelvarin_Locate, KVMSG_SEARCH_FOUND, pattern, text, count);
    if (count < kEnoughMatches) {
        PrintMatches(Kelvarin_LocateWide, KVMSG_SEARCH_FOUND_WIDE, pattern, text, count);
    }
    // A single byte has no difference to compare: every position would match.
    if (count < kEnoughMatches && pattern.size() >= 2) {
        PrintMatches(Kelvarin_LocateRelative, KVMSG_SEARCH_FOUND_RELATIVE, pattern, text, count);
    }
    ScanTogether({});
    if (count == 0) {
        FailWithMessage(KVMSG_SEARCH_NOTFOUND);
    }
    return 0;
}
