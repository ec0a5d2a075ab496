/*
 * Prints the full usage or the usage line of one command, with its wording taken from the message
 * catalogue. WordOf turns a parameter type into a message and a printf format; PrintParamNames
 * prints the pair, while ParamLabel builds a string from it. Both functions that show usage return
 * -1, which the caller can pass on as the run's status.
 */
#include "driver/usage.h"

#include "driver/parameters.h"
#include "messages/message_catalogue.h"
#include "platform/file_system.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kVersion = KELVARIN_VERSION;
constexpr const char* kCredit = "a toolkit for game translators";
// The release moment, shown in the banner in local time.
constexpr std::time_t kReleaseMoment = 977178740;

// The format must hold exactly one %s and end in a blank, which separates the words
// PrintParamNames prints in a row. A word of 0 means there is no message.
struct ParamWord {
    MessageId word;
    const char* format;
};

// The usage word of a parameter kind: its label in angle brackets when
// a command line must give it, in square brackets when it may leave it
// out, and the search string in quotes as it is typed.
ParamWord WordOf(ParamType type) {
    const driver::ParamKind* kind = driver::FindParamKind(type);
    if (kind == nullptr) {
        return {0, "<%s> "};
    }
    if (kind->content == driver::ParamContent::Text) {
        return {kind->label, "\"<%s>\" "};
    }
    return {kind->label, kind->required ? "<%s> " : "[%s] "};
}

} // namespace

std::string ParamLabel(ParamType type) {
    ParamWord word = WordOf(type);
    std::string text = word.word != 0 ? GetMessageText(word.word) : std::string("???");
    char buffer[160];
    // A label too long for the buffer is cut but still terminated, which is why the blank below is
    // looked for before it is removed.
    std::snprintf(buffer, sizeof buffer, word.format, text.c_str());
    std::string label = buffer;
    if (!label.empty() && label.back() == ' ') {
        label.pop_back();
    }
    return label;
}

void PrintParamNames(const CommandEntry& row) {
    for (int k = 0; k < 8 && row.param_types[k] != 0; ++k) {
        ParamWord word = WordOf(row.param_types[k]);
        std::string text = word.word != 0 ? ExpandMessage(word.word, 128) : std::string("???");
        // The format is one of WordOf's literals, never catalogue text, so a percent sign in a
        // message prints as it is.
        std::printf(word.format, text.c_str());
    }
}

int ShowUsage() {
    std::time_t moment = kReleaseMoment;
    const std::tm local = platform::LocalTime(moment);
    // tm_mon counts from 0 and tm_year from 1900: 11 and 100 print as 12 and 2000.
    std::printf("Kelvarin v%s - %d/%02d/%04d %s\n", kVersion, local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, kCredit);
    std::string usage = ExpandMessage(KVMSG_USAGE_USAGE, 64);
    std::string rom = ExpandMessage(KVMSG_PARAM_ROM, 32);
    std::string command = ExpandMessage(KVMSG_PARAM_COMMAND, 32);
    std::string parameters = ExpandMessage(KVMSG_PARAM_PARAMETERS, 64);
    std::string valid = ExpandMessage(KVMSG_USAGE_VALID_CMDS, 128);
    std::printf("%s: kelvarin <%s> <%s> <%s>\n\n%s", usage.c_str(), rom.c_str(), command.c_str(),
                parameters.c_str(), valid.c_str());
    for (const auto& row : CommandTable()) {
        // A row with an empty code ends the listing, even if the table has further rows.
        if (row.code[0] == '\0') {
            break;
        }
        std::printf("\n %-2s ", row.code);
        PrintParamNames(row);
        std::printf(" -  %s", ExpandMessage(row.usage, 64).c_str());
    }
    std::printf("\n %s", ExpandMessage(KVMSG_USAGE_VECTORS, 160).c_str());
    std::printf("\n\n%s\n", ExpandMessage(KVMSG_USAGE_FONT_ID, 64).c_str());
    std::printf("%s\n", ExpandMessage(KVMSG_USAGE_MAPPING, 160).c_str());
    std::printf("\n%s\n%s\n", ExpandMessage(KVMSG_USAGE_TILE_OPTIONS, 256).c_str(),
                ExpandMessage(KVMSG_USAGE_TILE_EXAMPLE, 256).c_str());
    std::printf("%s\n", ExpandMessage(KVMSG_USAGE_FORM_OPTIONS, 256).c_str());
    std::printf("%s\n", ExpandMessage(KVMSG_USAGE_EMBEDDED_OPTION, 256).c_str());
    return -1;
}

int ShowCommandUsage(const CommandEntry& row) {
    std::string usage = ExpandMessage(KVMSG_USAGE_USAGE, 64);
    std::string rom = ExpandMessage(KVMSG_PARAM_ROM, 32);
    std::printf("%s: kelvarin <%s> %s ", usage.c_str(), rom.c_str(), row.code);
    PrintParamNames(row);
    std::printf("\n");
    // A # in second place means a character table number follows the command letter, so only these
    // commands get the line that explains it.
    if (row.code[1] == '#') {
        std::printf("%s\n", ExpandMessage(KVMSG_USAGE_FONT_ID, 64).c_str());
    }
    return -1;
}
