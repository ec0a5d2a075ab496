// The w# command: chooses DTE pairs and MTE words for the free codes of a
// table from a script, writes the table with them and prints what each
// saved. The character table takes the place of the ROM image.
#include "console/console.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"
#include "text/dictionary_choice.h"
#include "text/dte_analysis.h"
#include "text/table_file.h"
#include "text/text_commands.h"
#include "text/text_source.h"

#include <string_view>

Status HandleDictionary(const CommandLine& line) {
    const int font = line.font();
    if (const Result<int> loaded = text::LoadFont(line.image().c_str()); !loaded) {
        return loaded.diagnostic();
    }
    CharTable& table = TheCharTable();
    if (font > table.loaded()) {
        return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font)});
    }
    const std::optional<std::vector<std::uint8_t>> codes = text::ReadCodeList(line.parameter(1));
    if (!codes) {
        return Diagnostic::of(KVERR_DICT_CODES, "", {line.parameter(1)});
    }
    const Font& f = table.slot(font - 1);
    for (const std::uint8_t code : *codes) {
        if (table.textOf(f, code) || f.entryFlags[code] != 0 || f.leadBytes[code] ||
            f.switchTo[code] != 0) {
            return Diagnostic::of(KVERR_DICT_CODE_USED, "", {FormatText("%02X", code)});
        }
    }
    const std::optional<platform::Bytes> script = platform::ReadTextFile(line.parameter(0));
    if (!script) {
        return Diagnostic::of(KVERR_FILE_NOREAD, line.parameter(0));
    }
    // The script is read as o reads it: the strings after a NUL byte would
    // be left out, so a script that holds one is refused.
    if (const std::optional<NulPosition> nul = FindNulByte(*script)) {
        return Diagnostic::at(KVERR_NUL_BYTE, line.parameter(0), nul->line, nul->column);
    }
    const std::vector<std::string> texts = text::ReadScriptBlocks(
        std::string_view(reinterpret_cast<const char*>(script->data()), script->size()));
    const text::DictionaryChoice choice = text::ChooseDictionary(table, font, texts, *codes);
    const std::optional<std::string> written = FormatTableFile(table, font);
    if (!written || !platform::WriteFileAtomically(
                        line.parameter(2), reinterpret_cast<const std::uint8_t*>(written->data()),
                        written->size())) {
        return Diagnostic::of(KVERR_FILE_NOCREATE, line.parameter(2));
    }
    for (const text::DictionaryEntry& entry : choice.entries) {
        PrintNotice(Diagnostic::of(KVMSG_DICT_ENTRY, std::nullopt,
                                   {FormatText("%5lld", static_cast<long long>(entry.saving)),
                                    FormatText("%02X", entry.code), entry.text}));
    }
    PrintNotice(
        Diagnostic::of(KVMSG_DICT_SAVED, std::nullopt,
                       {FormatText("%d", static_cast<int>(choice.entries.size())),
                        FormatText("%lld", static_cast<long long>(choice.before - choice.after)),
                        FormatText("%lld", static_cast<long long>(choice.before)),
                        FormatText("%lld", static_cast<long long>(choice.after))}));
    return {};
}
