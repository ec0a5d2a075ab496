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
// define would decode every byte as a code, so it fails the dump.
Status LoadRomAndTable(const char* rom, const char* table, int font) {
    if (Status loaded = LoadCurrentImage(rom); !loaded) {
        return loaded;
    }
    if (!Kelvarin_LoadFont(table)) {
        return ReportedLastError();
    }
    if (font < 1 || font > TheCharTable().loaded()) {
        return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font)});
    }
    return {};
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

// Optional count parameter `index` (nullopt when the line has none),
// checked before anything is written.
Result<std::optional<std::int32_t>> CountArgument(const CommandLine& line, std::size_t index) {
    if (!line.has(index)) {
        return std::optional<std::int32_t>();
    }
    std::int32_t count = line.number(index);
    if (count < 0 || count > kMaxCount) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {FormatText("Count %d", count)});
    }
    return std::optional<std::int32_t>(count);
}

// The count a table's walk found, unless a count argument replaces it: a
// walk over padding can count millions of strings, and such a dump is
// refused rather than written.
Result<std::int32_t> CountOrFail(std::int32_t found, std::optional<std::int32_t> given) {
    if (given) {
        return *given;
    }
    if (found > kMaxCount) {
        return PrintedFailure(
            Diagnostic::of(KVERR_TABLE_TOO_LONG, std::nullopt,
                           {FormatText("%d", found), FormatText("%d", kMaxCount)}));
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

Status WriteDump(const char* dumpFile, const PointerTable& t, std::int32_t count,
                 std::int32_t offset, const char* fontFile, int font, const StringForm& form = {},
                 bool append = false) {
    PointerTable table = t;
    table.first = offset;
    if (!WriteScriptDump(dumpFile, table, count, fontFile, font, form, append)) {
        return PrintedFailure(Diagnostic::of(KVERR_FILE_NOCREATE, dumpFile));
    }
    return {};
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

// Whether `word` is --append; KVERR_OPTION_REFUSED when it is given a
// value, which it does not take.
Result<bool> AppendOption(const OptionWord& word) {
    if (word.name != kDumpAppendOption) {
        return false;
    }
    if (word.hasValue) {
        return Diagnostic::of(KVERR_OPTION_REFUSED, "", {word.name, "the option takes no value"});
    }
    return true;
}

Diagnostic BadOption(const OptionWord& word, const char* why) {
    return Diagnostic::of(KVERR_OPTION_BAD, "", {word.name, word.value, why});
}

// A number option within [low, high].
Result<std::int32_t> NumberOption(const OptionWord& word, std::int32_t low, std::int32_t high,
                                  const char* why) {
    const std::int32_t value = ParseNumber(word.value.c_str());
    if (word.value.empty() || value < low || value > high) {
        return BadOption(word, why);
    }
    return value;
}

// --embedded code/size: a control code of the text followed by a pointer
// of 1 to 4 bytes to another string.
Result<EmbeddedPointer> EmbeddedOption(const OptionWord& word) {
    const std::size_t slash = word.value.find('/');
    const char* why = "a code byte and a pointer size from 1 to 4, as F0h/2";
    if (slash == std::string::npos || slash == 0 || slash + 1 >= word.value.size()) {
        return BadOption(word, why);
    }
    const std::int32_t code = ParseNumber(word.value.substr(0, slash).c_str());
    const std::int32_t size = ParseNumber(word.value.substr(slash + 1).c_str());
    if (code < 0 || code > 0xFF || size < 1 || size > 4) {
        return BadOption(word, why);
    }
    return EmbeddedPointer{std::uint8_t(code), size};
}

// The option words of the forms that change no number: --order, --base
// and --place; false when `word` is none of them.
Result<bool> WordOption(const OptionWord& word, DumpForms& forms) {
    if (word.name == "order") {
        if (word.value != "big" && word.value != "little") {
            return BadOption(word, "big or little");
        }
        forms.order = word.value == "big" ? PointerOrder::Big : PointerOrder::Little;
    } else if (word.name == "base") {
        if (word.value != "offset" && word.value != "self" && word.value != "table") {
            return BadOption(word, "offset, self or table");
        }
        forms.base = word.value == "self"    ? PointerBase::Self
                     : word.value == "table" ? PointerBase::Table
                                             : PointerBase::Offset;
    } else if (word.name == "place") {
        if (word.value.empty()) {
            return BadOption(word, "an address, or low/high or low/high/bank addresses");
        }
        forms.places.push_back(word.value);
    } else {
        return false;
    }
    return true;
}

// The option words of the forms that give a number: --stride, --fixed,
// --pad, --prefix and --embedded; false when `word` is none of them.
Result<bool> NumberFormOption(const OptionWord& word, DumpForms& forms, bool& pad) {
    Result<std::int32_t> value = std::int32_t(0);
    if (word.name == "stride") {
        value = NumberOption(word, 1, 0xFFFF, "a number of bytes from 1 to 65535");
        if (value) {
            forms.stride = value.value();
        }
    } else if (word.name == "fixed") {
        forms.strings.kind = StringForm::Kind::Fixed;
        value = NumberOption(word, 1, 1024, "a length from 1 to 1024");
        if (value) {
            forms.strings.length = value.value();
        }
    } else if (word.name == "pad") {
        value = NumberOption(word, 0, 0xFF, "a byte");
        if (value) {
            forms.strings.pad = std::uint8_t(value.value());
        }
        pad = true;
    } else if (word.name == "prefix") {
        forms.strings.kind = StringForm::Kind::Prefixed;
        value = NumberOption(word, 1, 2, "1 or 2");
        if (value) {
            forms.strings.prefix = value.value();
        }
    } else if (word.name == "embedded") {
        Result<EmbeddedPointer> embedded = EmbeddedOption(word);
        if (!embedded) {
            return embedded.diagnostic();
        }
        forms.strings.embedded = embedded.value();
    } else {
        return false;
    }
    if (!value) {
        return value.diagnostic();
    }
    return true;
}

Result<DumpForms> ReadDumpForms(const std::vector<OptionWord>& options, const char* command) {
    DumpForms forms;
    bool pad = false;
    for (const OptionWord& word : options) {
        const Result<bool> append = AppendOption(word);
        if (!append) {
            return append.diagnostic();
        }
        if (append.value()) {
            forms.append = true;
            continue;
        }
        const Result<bool> named = WordOption(word, forms);
        if (!named) {
            return named.diagnostic();
        }
        if (named.value()) {
            continue;
        }
        const Result<bool> numbered = NumberFormOption(word, forms, pad);
        if (!numbered) {
            return numbered.diagnostic();
        }
        if (!numbered.value()) {
            return Diagnostic::of(KVERR_OPTION_UNKNOWN, "", {word.name, command, kFormOptions});
        }
    }
    if (pad && forms.strings.kind != StringForm::Kind::Fixed) {
        return Diagnostic::of(KVERR_OPTION_REFUSED, "", {"pad", "it goes with --fixed"});
    }
    return forms;
}

// A place of --place: an address, or low/high or low/high/bank addresses
// of a pointer's bytes apart, each as image offsets.
Result<PointerPlace> PlaceOf(const std::string& word) {
    std::vector<std::int32_t> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = word.find('/', start);
        const Result<std::int32_t> address = ReadAddress(word.substr(start, slash - start).c_str());
        if (!address) {
            return address.diagnostic();
        }
        parts.push_back(ImageOffsetOf(address.value()));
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

// The table a x# or z# line gives before the image is loaded: its
// address groups as typed (low, low/high or low/high/bank) and the table
// with the numbers among them, its entry size and frequency checked.
struct GivenTable {
    std::vector<std::string> groups;
    PointerTable table;
};

Result<GivenTable> ReadGivenTable(const CommandLine& line, std::size_t first) {
    GivenTable given;
    std::string address = line.parameter(first);
    for (std::size_t start = 0;;) {
        std::size_t slash = address.find('/', start);
        given.groups.push_back(address.substr(start, slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // The numbers now; an address with its bank apart needs the image.
    std::vector<std::int32_t> parts;
    for (const std::string& group : given.groups) {
        parts.push_back(IsBankApartAddress(group.c_str()) ? 0 : ParseNumber(group.c_str()));
    }
    PointerTable& table = given.table;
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
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown",
                              {FormatText("Entry size %d", table.size)});
    }
    if (table.freq < 1 || table.freq > kMaxFrequency) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown",
                              {FormatText("Pointer frequency %d", table.freq)});
    }
    return given;
}

// The given table on the loaded image: every address an image offset,
// the forms of the options applied, the places of --place read.
Status PlaceGivenTable(PointerTable& table, const DumpForms& forms) {
    table.low = ImageOffsetOf(table.low);
    table.high = table.high != 0 ? ImageOffsetOf(table.high) : 0;
    table.bank = table.bank != 0 ? ImageOffsetOf(table.bank) : 0;
    table.order = forms.order;
    table.stride = table.high == 0 ? forms.stride : 0;
    table.base = forms.base;
    if (!forms.places.empty()) {
        // A list of pointers anywhere: the given address is the first
        // place, each --place one more; nothing is walked.
        table.places.push_back(PointerPlace{table.low, table.high, table.bank});
        for (const std::string& word : forms.places) {
            const Result<PointerPlace> place = PlaceOf(word);
            if (!place) {
                return place.diagnostic();
            }
            table.places.push_back(place.value());
        }
        table.high = 0;
        table.bank = 0;
        table.stride = 0;
    }
    return {};
}

// x# and z# over a table with forms, or strings stored in a form: read
// and walked as the forms say.
Status DumpFormedTable(const CommandLine& line, PointerTable table,
                       std::optional<std::int32_t> textAddress, std::optional<std::int32_t> given,
                       const DumpForms& forms) {
    const int font = line.font();
    RomTextAccess access(font, forms.strings);
    const std::int32_t offset = FormedOffset(access, table, textAddress);
    PointerTable walked = table;
    walked.first = offset;
    const std::int32_t found = table.places.empty()
                                   ? AdjustTable(access, walked)
                                   : std::int32_t(table.places.size()) * table.freq;
    table.low = walked.low;
    table.high = walked.high;
    table.bank = walked.bank;
    const std::int32_t constant = walked.first;
    if (!given && table.places.empty()) {
        WarnWalkEnd(table, constant, found, font, forms.strings);
    }
    const Result<std::int32_t> count = CountOrFail(found, given);
    if (!count) {
        return count.diagnostic();
    }
    return WriteDump(line.parameter(1), table, count.value(), constant, line.parameter(0), font,
                     forms.strings, forms.append);
}

// x# and z# over a plain table of terminated strings.
Status DumpPlainTable(const CommandLine& line, PointerTable table,
                      std::optional<std::int32_t> textAddress, std::optional<std::int32_t> given,
                      const DumpForms& forms) {
    const int font = line.font();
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
    std::int32_t found = 0;
    if (forms.strings.embedded.size > 0) {
        // Pointers inside the text are stepped over as the strings are
        // measured: their bytes never end a string.
        found = WalkWithForm(table, offset, font, forms.strings);
    } else {
        Kelvarin_AdjustPointerTable(font, found, table.low, table.high, table.bank, table.size,
                                    table.freq, offset);
    }
    if (std::optional<PointerTable> cpu =
            ThroughLayout(table, offset, font, found, forms.strings)) {
        table = *cpu;
    }
    if (!given) {
        WarnWalkEnd(table, offset, found, font, forms.strings);
    }
    const Result<std::int32_t> count = CountOrFail(found, given);
    if (!count) {
        return count.diagnostic();
    }
    return WriteDump(line.parameter(1), table, count.value(), offset, line.parameter(0), font,
                     forms.strings, forms.append);
}

// x# and z#: the table's address (low, low/high or low/high/bank), entry
// size and frequency are given; for z# the address of the string the
// given entry points to comes first.
// `first`: the parameter that gives the table's address.
Status DumpGivenTable(const CommandLine& line, std::size_t first, bool offsetDump) {
    const Result<DumpForms> forms = ReadDumpForms(line.options(), line.command().c_str());
    if (!forms) {
        return forms.diagnostic();
    }
    const char* textArgument = offsetDump ? line.parameter(2) : nullptr;
    Result<GivenTable> given = ReadGivenTable(line, first);
    if (!given) {
        return given.diagnostic();
    }
    const Result<std::optional<std::int32_t>> count = CountArgument(line, first + 3);
    if (!count) {
        return count.diagnostic();
    }
    if (Status loaded = LoadRomAndTable(line.image().c_str(), line.parameter(0), line.font());
        !loaded) {
        return loaded;
    }
    PointerTable& table = given.value().table;
    // The table's addresses with their bank apart are read before the
    // string's.
    const std::vector<std::string>& groups = given.value().groups;
    std::int32_t* const fields[] = {&table.low, &table.high, &table.bank};
    for (std::size_t g = 0; g < groups.size() && g < 3; ++g) {
        if (IsBankApartAddress(groups[g].c_str())) {
            const Result<std::int32_t> address = ReadAddress(groups[g].c_str());
            if (!address) {
                return address.diagnostic();
            }
            *fields[g] = address.value();
        }
    }
    std::optional<std::int32_t> textAddress;
    if (textArgument) {
        const Result<std::int32_t> address = ReadAddress(textArgument);
        if (!address) {
            return address.diagnostic();
        }
        textAddress = ImageOffsetOf(address.value());
    }
    if (Status placed = PlaceGivenTable(table, forms.value()); !placed) {
        return placed;
    }
    if (table.stride != 0 && table.stride < table.size) {
        return Diagnostic::of(KVERR_OPTION_REFUSED, "",
                              {"stride", "entries cannot lie closer than their size"});
    }
    if (HasPointerForms(table) || forms.value().strings.kind != StringForm::Kind::Terminated) {
        return DumpFormedTable(line, table, textAddress, count.value(), forms.value());
    }
    return DumpPlainTable(line, table, textAddress, count.value(), forms.value());
}

// d#'s options: --append and --embedded.
Status ReadSearchOptions(const CommandLine& line, bool& append, StringForm& form) {
    for (const OptionWord& word : line.options()) {
        if (word.name == "embedded") {
            const Result<EmbeddedPointer> embedded = EmbeddedOption(word);
            if (!embedded) {
                return embedded.diagnostic();
            }
            form.embedded = embedded.value();
            continue;
        }
        const Result<bool> isAppend = AppendOption(word);
        if (!isAppend) {
            return isAppend.diagnostic();
        }
        if (!isAppend.value()) {
            return Diagnostic::of(KVERR_OPTION_UNKNOWN, "",
                                  {word.name, line.command(), "--append and --embedded"});
        }
        append = true;
    }
    return {};
}

} // namespace

Status HandleScriptDump(const CommandLine& line) {
    bool append = false;
    StringForm form;
    if (Status options = ReadSearchOptions(line, append, form); !options) {
        return options;
    }
    const int font = line.font();
    const char* const tableFile = line.parameter(0);
    const Result<std::optional<std::int32_t>> given = CountArgument(line, 3);
    if (!given) {
        return given.diagnostic();
    }
    if (Status loaded = LoadRomAndTable(line.image().c_str(), tableFile, font); !loaded) {
        return loaded;
    }
    // The search works in image offsets where a layout is in force, so
    // the dump names the same bytes on every layout.
    const Result<std::int32_t> typed = ReadAddress(line.parameter(2));
    if (!typed) {
        return typed.diagnostic();
    }
    const std::int32_t address = ImageOffsetOf(typed.value());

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
        if (!given.value()) {
            WarnWalkEnd(table, offset, count, font, form);
        }
        const Result<std::int32_t> counted = CountOrFail(count, given.value());
        if (!counted) {
            return counted.diagnostic();
        }
        count = counted.value();
    } else {
        PrintMessage(KVMSG_PTABLE_NOTFOUND);
        count = given.value().value_or(0);
        if (count == 0) {
            return PrintedFailure(Diagnostic::of(KVERR_TABLE_OR_COUNT));
        }
        table = PointerTable{address, 0, 0, 0, 0, 0};
    }
    return WriteDump(line.parameter(1), table, count, offset, tableFile, font, form, append);
}

Status HandlePointerDump(const CommandLine& line) {
    return DumpGivenTable(line, 2, false);
}

Status HandleOffsetPointerDump(const CommandLine& line) {
    // The string's address comes before the table's.
    return DumpGivenTable(line, 3, true);
}
