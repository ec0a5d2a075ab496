// The w# command: chooses DTE pairs and MTE words for the free codes of a
// table from a script, writes the table with them and prints what each
// saved. The character table takes the place of the ROM image.
#include "console/console.h"
#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"
#include "text/dictionary_choice.h"
#include "text/dte_analysis.h"
#include "text/table_file.h"
#include "text/text_commands.h"

#include <string_view>

Status HandleDictionary(const CommandLine& line) {
    const int font = line.font();
    if (Kelvarin_LoadFont(line.image().c_str()) == 0) {
        FailAndExit();
    }
    CharTable& table = TheCharTable();
    if (font > table.loaded()) {
        Kelvarin_SetLastError(KVERR_ID_BAD, "", 0, 0, "font", FormatText("%d", font));
        FailAndExit();
    }
    const std::optional<std::vector<std::uint8_t>> codes = text::ReadCodeList(line.parameter(1));
    if (!codes) {
        Kelvarin_SetLastError(KVERR_DICT_CODES, "", 0, 0, line.parameter(1));
        FailAndExit();
    }
    const Font& f = table.slot(font - 1);
    for (const std::uint8_t code : *codes) {
        if (table.textOf(f, code) || f.entryFlags[code] != 0 || f.leadBytes[code] ||
            f.switchTo[code] != 0) {
            Kelvarin_SetLastError(KVERR_DICT_CODE_USED, "", 0, 0, FormatText("%02X", code));
            FailAndExit();
        }
    }
    const std::optional<platform::Bytes> script = platform::ReadTextFile(line.parameter(0));
    if (!script) {
        Kelvarin_SetLastError(KVERR_FILE_NOREAD, line.parameter(0));
        FailAndExit();
    }
    const std::vector<std::string> texts = text::ReadScriptBlocks(
        std::string_view(reinterpret_cast<const char*>(script->data()), script->size()));
    const text::DictionaryChoice choice = text::ChooseDictionary(table, font, texts, *codes);
    const std::optional<std::string> written = FormatTableFile(table, font);
    if (!written || !platform::WriteFileAtomically(
                        line.parameter(2), reinterpret_cast<const std::uint8_t*>(written->data()),
                        written->size())) {
        Kelvarin_SetLastError(KVERR_FILE_NOCREATE, line.parameter(2));
        FailAndExit();
    }
    for (const text::DictionaryEntry& entry : choice.entries) {
        PrintMessage(KVMSG_DICT_ENTRY, {FormatText("%5lld", static_cast<long long>(entry.saving)),
                                        FormatText("%02X", entry.code), entry.text});
    }
    PrintMessage(KVMSG_DICT_SAVED,
                 {FormatText("%d", static_cast<int>(choice.entries.size())),
                  FormatText("%lld", static_cast<long long>(choice.before - choice.after)),
                  FormatText("%lld", static_cast<long long>(choice.before)),
                  FormatText("%lld", static_cast<long long>(choice.after))});
    return {};
}
