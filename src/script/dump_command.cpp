// The dump commands: d# finds the pointer table from the address of a
// string, x# and z# are given it; all three write a script dump.
#include "common/option_words.h"
#include "console/console.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/pointer_search.h"
#include "script/pointer_table.h"
#include "script/script_commands.h"
#include "script/script_dump.h"
#include "text/char_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads the image and the table; a font number that the table does not
// define would decode every byte as a code, so it ends the run.
void LoadRomAndTable(const char* rom, const char* table, int font) {
    LoadRomOrFail(rom);
    if (!Kelvarin_LoadFont(table)) {
        FailAndExit();
    }
    if (font < 1 || font > TheCharTable().loaded()) {
        Kelvarin_SetLastError(KVERR_ID_BAD, "", 0, 0, "font", FormatText("%d", font));
        FailAndExit();
    }
}

// Where a layout is in force, an address typed as a CPU address (above
// the image's size) becomes the image offset it names: dumps work in image
// offsets there, which insert back to the same bytes on every layout.
std::int32_t ImageOffsetOf(std::int32_t address) {
    if (!CurrentImageHasLayout()) {
        return address;
    }
    const std::optional<std::int64_t> offset = TranslateAddress(address);
    return offset && *offset >= 0 && *offset < Kelvarin_GetROMSize() ? std::int32_t(*offset)
                                                                     : address;
}

// More strings than a text block can hold (each takes a byte at least)
// are never dumped.
constexpr std::int32_t kMaxCount = 0x100000;
// Strings per pointer that the walk over a given table steps through.
constexpr std::int32_t kMaxFrequency = 256;

// Optional count parameter `index`, checked before anything is written.
std::optional<std::int32_t> CountArgument(const CommandLine& line, std::size_t index) {
    if (!line.has(index)) {
        return std::nullopt;
    }
    std::int32_t count = line.number(index);
    if (count < 0 || count > kMaxCount) {
        FailWith(KVERR_UNSUPPORTED, FormatText("Count %d", count).c_str());
    }
    return count;
}

// The count a table's walk found, unless a count argument replaces it: a
// walk over padding can count millions of strings, and such a dump is
// refused rather than written.
std::int32_t CountOrFail(std::int32_t found, std::optional<std::int32_t> given) {
    if (given) {
        return *given;
    }
    if (found > kMaxCount) {
        PrintMessage(KVERR_TABLE_TOO_LONG, {FormatText("%d", found), FormatText("%d", kMaxCount)});
        EndFailedRun();
    }
    return found;
}

// Where a layout is in force and the table's first entry, read as a CPU
// address, leads to the string the offset gives, every entry is read
// through the layout: strings past a bank's end are then found where the
// game finds them. Returns the table so read, walked again for its count.
std::optional<PointerTable> ThroughLayout(const PointerTable& t, std::int32_t offset, int font,
                                          std::int32_t& count, const StringForm& form = {}) {
    if (!CurrentImageHasLayout() || t.freq == 0 || (t.high == 0 && t.size < 2)) {
        return std::nullopt;
    }
    RomTextAccess access(font, form);
    PointerTable table = t;
    table.first = offset;
    const std::uint32_t raw0 = RawEntry(access, table, 0);
    const std::int32_t text = std::int32_t(raw0 + std::uint32_t(offset));
    const std::optional<std::int64_t> target = PointerOffset(raw0, PointerBits(table), text);
    if (!target || *target != text || text < 0 || text >= Kelvarin_GetROMSize()) {
        return std::nullopt;
    }
    table.throughLayout = true;
    table.context = text;
    PointerTable walked = table;
    const std::int32_t found = AdjustTable(access, walked);
    // The walk through the layout starts at the same first entry.
    if (walked.low != table.low) {
        return std::nullopt;
    }
    // Its count is the one through the layout, where the game reads.
    count = found;
    LogDetail("pointers", "CPU addresses through the layout");
    return table;
}

// One line on standard error: why the walk over the table kept the
// entries it kept, so that a table cut short by an entry out of order or
// by padding between strings is noticed (and a count given).
void WarnWalkEnd(const PointerTable& t, std::int32_t offset, std::int32_t count, int font,
                 const StringForm& form = {}) {
    if (t.freq < 1 || count < t.freq) {
        return;
    }
    RomTextAccess access(font, form);
    PointerTable table = t;
    table.first = offset;
    const WalkEnd end = DescribeWalkEnd(access, table, count / t.freq);
    MessageId id = KVWRN_WALK_BANK_END;
    switch (end.why) {
    case WalkEnd::Why::OutOfOrder:
        id = KVWRN_WALK_OUT_OF_ORDER;
        break;
    case WalkEnd::Why::Padding:
        id = KVWRN_WALK_PADDING;
        break;
    case WalkEnd::Why::Outside:
        id = KVWRN_WALK_OUTSIDE;
        break;
    case WalkEnd::Why::IntoString:
        id = KVWRN_WALK_INSIDE;
        break;
    case WalkEnd::Why::BankEnd:
        break;
    }
    // A place outside the image has no image offset: it is named by the
    // CPU address the entry leads to.
    const bool outside =
        end.why == WalkEnd::Why::Outside && (table.throughLayout || !CurrentImageHasLayout());
    const std::string target =
        outside ? FormatOutsideDestination(end.value, PointerBits(table), table.context, end.target)
                : FormatImageAddress(end.target);
    ErrorRecord record;
    record.set(id, "", 0, 0, FormatText("%d", end.entry), FormatImageAddress(end.place), target,
               FormatText("%lld", static_cast<long long>(end.gap)));
    const messages::Expansion warning =
        messages::ExpandPlaceholders(GetMessageText(id), record, 512);
    std::fprintf(stderr, "%s\n", warning.text.c_str());
}

void WriteDumpOrExit(const char* dumpFile, const PointerTable& t, std::int32_t count,
                     std::int32_t offset, const char* fontFile, int font,
                     const StringForm& form = {}, bool append = false) {
    PointerTable table = t;
    table.first = offset;
    if (!WriteScriptDump(dumpFile, table, count, fontFile, font, form, append)) {
        Kelvarin_SetErrorFile(dumpFile);
        FailWithMessage(KVERR_FILE_NOCREATE);
    }
}

constexpr const char* kFormOptions =
    "--append, --place, --order, --stride, --base, --fixed, --pad, --prefix and --embedded";

// The forms x# and z# are given as options.
struct DumpForms {
    std::vector<std::string> places; // --place words, as typed
    PointerOrder order = PointerOrder::Little;
    std::int32_t stride = 0;
    PointerBase base = PointerBase::Offset;
    StringForm strings;
    bool append = false; // --append: the dump becomes the file's next block
};

// --append takes no value.
bool AppendOption(const OptionWord& word) {
    if (word.name != kDumpAppendOption) {
        return false;
    }
    if (word.hasValue) {
        Kelvarin_SetLastError(KVERR_OPTION_REFUSED, "", 0, 0, word.name,
                              "the option takes no value");
        FailAndExit();
    }
    return true;
}

[[noreturn]] void BadOption(const OptionWord& word, const char* why) {
    Kelvarin_SetLastError(KVERR_OPTION_BAD, "", 0, 0, word.name, word.value, why);
    FailAndExit();
}

// A number option within [low, high].
std::int32_t NumberOption(const OptionWord& word, std::int32_t low, std::int32_t high,
                          const char* why) {
    const std::int32_t value = ParseNumber(word.value.c_str());
    if (word.value.empty() || value < low || value > high) {
        BadOption(word, why);
    }
    return value;
}

// --embedded code/size: a control code of the text followed by a pointer
// of 1 to 4 bytes to another string.
EmbeddedPointer EmbeddedOption(const OptionWord& word) {
    const std::size_t slash = word.value.find('/');
    const char* why = "a code byte and a pointer size from 1 to 4, as F0h/2";
    if (slash == std::string::npos || slash == 0 || slash + 1 >= word.value.size()) {
        BadOption(word, why);
    }
    const std::int32_t code = ParseNumber(word.value.substr(0, slash).c_str());
    const std::int32_t size = ParseNumber(word.value.substr(slash + 1).c_str());
    if (code < 0 || code > 0xFF || size < 1 || size > 4) {
        BadOption(word, why);
    }
    return EmbeddedPointer{std::uint8_t(code), size};
}

DumpForms ReadDumpForms(const std::vector<OptionWord>& options, const char* command) {
    DumpForms forms;
    bool pad = false;
    for (const OptionWord& word : options) {
        if (AppendOption(word)) {
            forms.append = true;
        } else if (word.name == "order") {
            if (word.value != "big" && word.value != "little") {
                BadOption(word, "big or little");
            }
            forms.order = word.value == "big" ? PointerOrder::Big : PointerOrder::Little;
        } else if (word.name == "stride") {
            forms.stride = NumberOption(word, 1, 0xFFFF, "a number of bytes from 1 to 65535");
        } else if (word.name == "base") {
            if (word.value != "offset" && word.value != "self" && word.value != "table") {
                BadOption(word, "offset, self or table");
            }
            forms.base = word.value == "self"    ? PointerBase::Self
                         : word.value == "table" ? PointerBase::Table
                                                 : PointerBase::Offset;
        } else if (word.name == "fixed") {
            forms.strings.kind = StringForm::Kind::Fixed;
            forms.strings.length = NumberOption(word, 1, 1024, "a length from 1 to 1024");
        } else if (word.name == "pad") {
            forms.strings.pad = std::uint8_t(NumberOption(word, 0, 0xFF, "a byte"));
            pad = true;
        } else if (word.name == "place") {
            if (word.value.empty()) {
                BadOption(word, "an address, or low/high or low/high/bank addresses");
            }
            forms.places.push_back(word.value);
        } else if (word.name == "prefix") {
            forms.strings.kind = StringForm::Kind::Prefixed;
            forms.strings.prefix = NumberOption(word, 1, 2, "1 or 2");
        } else if (word.name == "embedded") {
            forms.strings.embedded = EmbeddedOption(word);
        } else {
            Kelvarin_SetLastError(KVERR_OPTION_UNKNOWN, "", 0, 0, word.name, command, kFormOptions);
            FailAndExit();
        }
    }
    if (pad && forms.strings.kind != StringForm::Kind::Fixed) {
        Kelvarin_SetLastError(KVERR_OPTION_REFUSED, "", 0, 0, "pad", "it goes with --fixed");
        FailAndExit();
    }
    return forms;
}

// A place of --place: an address, or low/high or low/high/bank addresses
// of a pointer's bytes apart, each as image offsets.
PointerPlace PlaceOf(const std::string& word) {
    std::vector<std::int32_t> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = word.find('/', start);
        parts.push_back(ImageOffsetOf(ParseAddress(word.substr(start, slash - start).c_str())));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    PointerPlace place;
    place.low = parts[0];
    place.high = parts.size() >= 2 ? parts[1] : 0;
    place.bank = parts.size() >= 3 ? parts[2] : 0;
    return place;
}

// Walks `table` (offset `offset`) to its first and last entry with the
// strings measured in `form`; returns the count of strings.
std::int32_t WalkWithForm(PointerTable& table, std::int32_t offset, int font,
                          const StringForm& form) {
    RomTextAccess access(font, form);
    PointerTable walked = table;
    walked.first = offset;
    const std::int32_t count = AdjustTable(access, walked);
    table.low = walked.low;
    table.high = walked.high;
    table.bank = walked.bank;
    return count;
}

// x# and z# with forms: the table is read and walked as its forms say;
// `textAddress` gives the value's constant (z#), else it is 0 for values
// that count from a place and the table's bank for offsets.
std::int32_t FormedOffset(RomTextAccess& access, const PointerTable& table,
                          std::optional<std::int32_t> textAddress) {
    const std::uint32_t raw0 = RawEntry(access, table, 0);
    if (table.base == PointerBase::Self) {
        return textAddress ? AddressPlus(*textAddress, -std::int64_t(table.low) - raw0) : 0;
    }
    if (table.base == PointerBase::Table) {
        return textAddress ? AddressPlus(*textAddress, -std::int64_t(table.low) - raw0) : 0;
    }
    if (textAddress) {
        return AddressPlus(*textAddress, -std::int64_t(raw0));
    }
    if (table.size >= 2 && table.size <= 3) {
        const std::optional<std::int64_t> cpu =
            PointerOffset(raw0, table.size >= 3 ? 24 : 16, table.low);
        if (cpu && *cpu >= 0 && *cpu < Kelvarin_GetROMSize()) {
            return AddressPlus(std::int32_t(*cpu), -std::int64_t(raw0));
        }
    }
    return table.size >= 4
               ? 0
               : std::int32_t(std::uint32_t(table.low) & (0xFFFFFFFFu << (8 * table.size)));
}

// x# and z#: the table's address (low, low/high or low/high/bank), entry
// size and frequency are given; `textAddress` is z#'s address of the
// string the given entry points to.
// `first`: the parameter that gives the table's address.
Status DumpGivenTable(const CommandLine& line, std::size_t first, bool offsetDump) {
    const DumpForms forms = ReadDumpForms(line.options(), line.command().c_str());
    const char* textArgument = offsetDump ? line.parameter(2) : nullptr;
    const int font = line.font();
    const char* const tableFile = line.parameter(0);
    const char* const dumpFile = line.parameter(1);
    PointerTable table;
    std::vector<std::string> groups;
    std::string address = line.parameter(first);
    for (std::size_t start = 0;;) {
        std::size_t slash = address.find('/', start);
        groups.push_back(address.substr(start, slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // The numbers now; an address with its bank apart needs the image.
    std::vector<std::int32_t> parts;
    for (const std::string& group : groups) {
        parts.push_back(IsBankApartAddress(group.c_str()) ? 0 : ParseNumber(group.c_str()));
    }
    table.low = parts[0];
    table.size = line.number(first + 1);
    table.freq = line.number(first + 2);
    if (parts.size() >= 2) {
        table.high = parts[1];
        table.size = 2;
    }
    if (parts.size() >= 3) {
        table.bank = parts[2];
        table.size = 3;
    }
    // The walk over the table needs an entry width and a frequency it can
    // step with; both are checked before anything is read or written.
    if (table.size < 1 || table.size > 4) {
        FailWith(KVERR_UNSUPPORTED, FormatText("Entry size %d", table.size).c_str());
    }
    if (table.freq < 1 || table.freq > kMaxFrequency) {
        FailWith(KVERR_UNSUPPORTED, FormatText("Pointer frequency %d", table.freq).c_str());
    }
    std::optional<std::int32_t> given = CountArgument(line, first + 3);
    LoadRomAndTable(line.image().c_str(), tableFile, font);
    std::int32_t* const fields[] = {&table.low, &table.high, &table.bank};
    for (std::size_t g = 0; g < groups.size() && g < 3; ++g) {
        if (IsBankApartAddress(groups[g].c_str())) {
            *fields[g] = ParseAddress(groups[g].c_str());
        }
    }
    std::optional<std::int32_t> textAddress;
    if (textArgument) {
        textAddress = ParseAddress(textArgument);
    }
    table.low = ImageOffsetOf(table.low);
    table.high = table.high != 0 ? ImageOffsetOf(table.high) : 0;
    table.bank = table.bank != 0 ? ImageOffsetOf(table.bank) : 0;
    if (textAddress) {
        textAddress = ImageOffsetOf(*textAddress);
    }
    table.order = forms.order;
    table.stride = table.high == 0 ? forms.stride : 0;
    table.base = forms.base;
    if (!forms.places.empty()) {
        // A list of pointers anywhere: the given address is the first
        // place, each --place one more; nothing is walked.
        table.places.push_back(PointerPlace{table.low, table.high, table.bank});
        for (const std::string& word : forms.places) {
            table.places.push_back(PlaceOf(word));
        }
        table.high = 0;
        table.bank = 0;
        table.stride = 0;
    }
    if (table.stride != 0 && table.stride < table.size) {
        Kelvarin_SetLastError(KVERR_OPTION_REFUSED, "", 0, 0, "stride",
                              "entries cannot lie closer than their size");
        FailAndExit();
    }
    if (HasPointerForms(table) || forms.strings.kind != StringForm::Kind::Terminated) {
        RomTextAccess access(font, forms.strings);
        const std::int32_t offset = FormedOffset(access, table, textAddress);
        PointerTable walked = table;
        walked.first = offset;
        std::int32_t count = table.places.empty() ? AdjustTable(access, walked)
                                                  : std::int32_t(table.places.size()) * table.freq;
        table.low = walked.low;
        table.high = walked.high;
        table.bank = walked.bank;
        const std::int32_t constant = walked.first;
        if (!given && table.places.empty()) {
            WarnWalkEnd(table, constant, count, font, forms.strings);
        }
        count = CountOrFail(count, given);
        WriteDumpOrExit(dumpFile, table, count, constant, tableFile, font, forms.strings,
                        forms.append);
        return {};
    }
    std::int32_t raw0 =
        Kelvarin_GetPointer(0, font, table.low, table.high, table.bank, table.size, table.freq, 0);
    std::int32_t offset;
    const int bits = table.size >= 3 ? 24 : 16;
    std::optional<std::int64_t> throughLayout;
    if (!textAddress && table.size >= 2 && table.size <= 3) {
        // The pointers are CPU addresses: the first one leads where the
        // layout puts it (a 16-bit one into the table's own bank).
        throughLayout = PointerOffset(std::uint32_t(raw0), bits, table.low);
    }
    if (textAddress) {
        offset = AddressPlus(*textAddress, -std::int64_t(raw0));
    } else if (throughLayout && *throughLayout >= 0 && *throughLayout < Kelvarin_GetROMSize()) {
        offset = AddressPlus(std::int32_t(*throughLayout), -std::int64_t(raw0));
    } else {
        // The pointers lead into the table's own bank.
        offset = table.size >= 4
                     ? 0
                     : std::int32_t(std::uint32_t(table.low) & (0xFFFFFFFFu << (8 * table.size)));
    }
    std::int32_t count = 0;
    if (forms.strings.embedded.size > 0) {
        // Pointers inside the text are stepped over as the strings are
        // measured: their bytes never end a string.
        count = WalkWithForm(table, offset, font, forms.strings);
    } else {
        Kelvarin_AdjustPointerTable(font, count, table.low, table.high, table.bank, table.size,
                                    table.freq, offset);
    }
    if (std::optional<PointerTable> cpu =
            ThroughLayout(table, offset, font, count, forms.strings)) {
        table = *cpu;
    }
    if (!given) {
        WarnWalkEnd(table, offset, count, font, forms.strings);
    }
    count = CountOrFail(count, given);
    WriteDumpOrExit(dumpFile, table, count, offset, tableFile, font, forms.strings, forms.append);
    return {};
}

} // namespace

Status HandleScriptDump(const CommandLine& line) {
    bool append = false;
    StringForm form;
    for (const OptionWord& word : line.options()) {
        if (word.name == "embedded") {
            form.embedded = EmbeddedOption(word);
            continue;
        }
        if (!AppendOption(word)) {
            Kelvarin_SetLastError(KVERR_OPTION_UNKNOWN, "", 0, 0, word.name, line.command(),
                                  "--append and --embedded");
            FailAndExit();
        }
        append = true;
    }
    const int font = line.font();
    const char* const tableFile = line.parameter(0);
    std::optional<std::int32_t> given = CountArgument(line, 3);
    LoadRomAndTable(line.image().c_str(), tableFile, font);
    // The search works in image offsets where a layout is in force, so
    // the dump names the same bytes on every layout.
    const std::int32_t address = ImageOffsetOf(ParseAddress(line.parameter(2)));

    PrintMessageInline(KVMSG_PTABLE_SEARCHING);
    std::fflush(stdout);
    PointerTable table;
    std::int32_t count = 0;
    std::int32_t text = address;
    std::int32_t offset = 0;
    if (FindPointerTableWithForms(font, count, table, text, form)) {
        PrintMessage(KVMSG_PTABLE_FOUND);
        if (HasPointerForms(table)) {
            RomTextAccess access(font);
            offset = text - StringAddress(access, table, 0);
        } else {
            offset = text - Kelvarin_GetPointer(0, font, table.low, table.high, table.bank,
                                                table.size, table.freq, 0);
        }
        if (form.embedded.size > 0 && !HasPointerForms(table)) {
            count = WalkWithForm(table, offset, font, form);
        }
        if (std::optional<PointerTable> cpu = ThroughLayout(table, offset, font, count, form)) {
            table = *cpu;
        }
        if (!given) {
            WarnWalkEnd(table, offset, count, font, form);
        }
        count = CountOrFail(count, given);
    } else {
        PrintMessage(KVMSG_PTABLE_NOTFOUND);
        count = given.value_or(0);
        if (count == 0) {
            FailWithMessage(KVERR_TABLE_OR_COUNT);
        }
        table = PointerTable{address, 0, 0, 0, 0, 0};
    }
    WriteDumpOrExit(line.parameter(1), table, count, offset, tableFile, font, form, append);
    return {};
}

Status HandlePointerDump(const CommandLine& line) {
    return DumpGivenTable(line, 2, false);
}

Status HandleOffsetPointerDump(const CommandLine& line) {
    // The string's address comes before the table's.
    return DumpGivenTable(line, 3, true);
}
