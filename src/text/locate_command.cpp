// The l# command: where a text is stored in the image, found exactly, as
// 16-bit characters (wide) and with a shifted code set (relative). With
// "-" in place of the table it searches a word relatively without one,
// over 8-bit and 16-bit values, and can write the table a match implies.
#include "common/ascii.h"
#include "common/file_names.h"
#include "console/console.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "text/char_table.h"
#include "text/string_codec.h"
#include "text/string_search.h"
#include "text/table_file.h"
#include "text/text_commands.h"
#include "text/word_search.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Matches printed before the next kind of search is skipped (the search
// given without options).
constexpr int kEnoughMatches = 10;
// Matches printed when every kind runs, unless --limit says otherwise.
constexpr long kDefaultLimit = 1000;
// The longest run of the run wildcard, unless --run says otherwise.
constexpr int kDefaultRun = 8;
// The most ways a pattern's runs may be placed at one place.
constexpr long kMostRunPlacements = 65536;

using LocateFunction = std::int32_t (*)(const std::uint8_t*, std::int32_t);

// What is printed of the matches: their numbers run on across the kinds.
struct MatchCounter {
    long count = 0;
    long limit = -1; // -1: no limit

    // Counts a match; true when it is to be printed.
    bool add() {
        ++count;
        return limit < 0 || count <= limit;
    }
    [[nodiscard]] int number() const { return int(count); }
    // The line that gives the count of the matches of `text` not printed.
    void printRest(const char* text) const {
        if (limit >= 0 && count > limit) {
            PrintNotice(Diagnostic::of(
                KVMSG_SEARCH_MORE, std::nullopt,
                {FormatText("%ld", count - limit), FormatText("%ld", limit), "", text}));
        }
    }
};

void PrintMatch(MessageId message, std::int64_t offset, const char* text, int number) {
    // Image offsets, which every command takes back as they are.
    PrintNotice(Diagnostic::of(message, std::nullopt,
                               {FormatText("%3d", number), FormatText("%06Xh", unsigned(offset)),
                                FormatText("%d", number), text}));
}

// Prints every match of one kind, numbered on.
void PrintMatches(LocateFunction locate, MessageId message,
                  const std::vector<std::uint8_t>& pattern, const char* text,
                  MatchCounter& counter) {
    const std::int32_t length = std::int32_t(pattern.size());
    for (std::int32_t q = locate(pattern.data(), length); q != LOCATE_END;
         q = locate(pattern.data(), length)) {
        if (counter.add()) {
            PrintMatch(message, q, text, counter.number());
        }
    }
}

// The options after the text.
struct LocateOptions {
    bool given = false; // any option at all: every kind runs, with a limit
    long limit = kDefaultLimit;
    // The wildcard for one value and the one for a run, as UTF-8 texts
    // (empty: none).
    std::optional<std::string> any;
    std::optional<std::string> run;
    int maxRun = kDefaultRun;
    // Only for the search without a table.
    std::vector<ValueLayout> layouts;
    std::vector<CharacterOrder> customOrders;
    std::optional<std::vector<CharacterOrder>> namedOrders;
    std::optional<long> hit;
    std::vector<std::string> tables;
    std::optional<std::uint32_t> end;
    std::string tableOnly; // the first option given that needs the form without a table
};

// The options l takes, as the refusal of an unknown one lists them.
constexpr const char* kOptionNames =
    "--all, --limit, --wild, --run and, with - in place of the table, --width, --sets, "
    "--order, --hit, --table and --end";

// A failure of the command line or of the search, with up to three values.
Diagnostic OptionFault(MessageId code, std::string_view data0, std::string_view data1 = {},
                       std::string_view data2 = {}) {
    return Diagnostic::of(code, "", {std::string(data0), std::string(data1), std::string(data2)});
}

// An option's value that does not do: "Option --NAME VALUE: WHY".
Diagnostic BadOption(std::string_view name, std::string_view value, std::string_view why) {
    return OptionFault(KVERR_OPTION_BAD, name, value, why);
}

// An option refused as a whole: "Option --NAME: WHY".
Diagnostic RefuseOption(std::string_view name, std::string_view why) {
    return OptionFault(KVERR_OPTION_REFUSED, name, why);
}

// "No matches found.", printed with the searched text as data3, as the
// lines of the matches name it.
Diagnostic NoMatches(const char* text) {
    return PrintedFailure(Diagnostic::of(KVMSG_SEARCH_NOTFOUND, std::nullopt, {"", "", "", text}));
}

// A number as the command line writes it: decimal digits, or hexadecimal
// digits with a trailing h, a leading $ or a leading 0x.
std::optional<long> ParseOptionNumber(std::string_view text) {
    auto all = [](std::string_view digits, bool hex) {
        return !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
            return (c >= '0' && c <= '9') ||
                   (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        });
    };
    std::string_view digits = text;
    bool hex = false;
    if (!text.empty() && text.front() == '$') {
        digits = text.substr(1);
        hex = true;
    } else if (StartsWithIgnoringCase(text, "0x")) {
        digits = text.substr(2);
        hex = true;
    } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
        digits = text.substr(0, text.size() - 1);
        hex = true;
    }
    if (!all(digits, hex) || digits.size() > 8) {
        return std::nullopt;
    }
    return long(std::stoul(std::string(digits), nullptr, hex ? 16 : 10));
}

std::vector<std::string_view> SplitList(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma - from));
        if (comma == std::string_view::npos) {
            return parts;
        }
        from = comma + 1;
    }
}

// Takes option `name` with its value (`hasValue`: one was given) into
// `options`.
Status TakeOption(LocateOptions& options, const std::string& name, std::string_view value,
                  bool hasValue) {
    auto number = [&](long least, long most, const char* what) -> Result<long> {
        const std::optional<long> n = ParseOptionNumber(value);
        if (!n || *n < least || *n > most) {
            return BadOption(name, value, what);
        }
        return *n;
    };
    const bool tableOnly = name == "width" || name == "sets" || name == "order" || name == "hit" ||
                           name == "table" || name == "end";
    if (tableOnly && options.tableOnly.empty()) {
        options.tableOnly = name;
    }
    if (name == "all") {
        if (hasValue) {
            return BadOption(name, value, "the option takes no value");
        }
    } else if (name == "limit") {
        const Result<long> limit =
            number(0, 0x7FFFFFFF, "give the most matches to print, 0 or more");
        if (!limit) {
            return limit.diagnostic();
        }
        options.limit = limit.value();
    } else if (name == "wild") {
        // --wild alone: ? for one value and * for a run; --wild=XY
        // chooses the characters, --wild= turns both off.
        const std::vector<char32_t> chars = DecodeUtf8(hasValue ? value : "?*");
        if (chars.size() > 2 || (chars.size() == 2 && chars[0] == chars[1])) {
            return BadOption(name, value,
                             "give the wildcard for one code and the one for a run (--wild=?*)");
        }
        options.any =
            chars.empty() ? std::nullopt : std::optional<std::string>(EncodeUtf8(chars[0]));
        options.run =
            chars.size() < 2 ? std::nullopt : std::optional<std::string>(EncodeUtf8(chars[1]));
    } else if (name == "run") {
        const Result<long> run = number(1, 255, "give the longest run, 1 to 255");
        if (!run) {
            return run.diagnostic();
        }
        options.maxRun = int(run.value());
    } else if (name == "width") {
        for (std::string_view part : SplitList(value)) {
            if (part == "8") {
                options.layouts.push_back(ValueLayout::Byte);
            } else if (EqualsIgnoringCase(part, "wide")) {
                options.layouts.push_back(ValueLayout::Wide);
            } else if (EqualsIgnoringCase(part, "16le")) {
                options.layouts.push_back(ValueLayout::Le16);
            } else if (EqualsIgnoringCase(part, "16be")) {
                options.layouts.push_back(ValueLayout::Be16);
            } else if (part == "16") {
                options.layouts.push_back(ValueLayout::Le16);
                options.layouts.push_back(ValueLayout::Be16);
            } else {
                return BadOption(name, value,
                                 "give 8, wide, 16le, 16be or 16, separated by commas");
            }
        }
    } else if (name == "sets") {
        std::vector<CharacterOrder> orders;
        for (std::string_view part : SplitList(value)) {
            std::optional<CharacterOrder> order = NamedOrder(part);
            if (!order) {
                return BadOption(name, value,
                                 "give upper, lower, digits, hiragana or katakana (with "
                                 "+small, +voiced), separated by commas");
            }
            orders.push_back(std::move(*order));
        }
        options.namedOrders = std::move(orders);
    } else if (name == "order") {
        std::optional<CharacterOrder> order = CustomOrder(value);
        if (!order) {
            return BadOption(name, value,
                             "give the characters in their order, a-b for those from a to b");
        }
        options.customOrders.push_back(std::move(*order));
    } else if (name == "hit") {
        const Result<long> hit = number(1, 0x7FFFFFFF, "give the number of a match, 1 or more");
        if (!hit) {
            return hit.diagnostic();
        }
        options.hit = hit.value();
    } else if (name == "table") {
        if (value.empty()) {
            return BadOption(name, value, "give the name of the table file to write");
        }
        options.tables.emplace_back(value);
    } else if (name == "end") {
        const Result<long> end = number(0, 0xFFFF, "give a code from 0 to FFFFh");
        if (!end) {
            return end.diagnostic();
        }
        options.end = std::uint32_t(end.value());
    }
    return {};
}

// The options after the text: "--name value" or "--name=value"; --all
// and --wild take no value unless it follows "=". A word "--" ends the
// options. Other words after the text are passed over, as they always
// were, by the search through a table; without a table they are refused.
Result<LocateOptions> ParseOptions(const CommandLine& line, bool withoutTable) {
    LocateOptions options;
    if (withoutTable) {
        options.any = "?";
        options.run = "*";
    }
    const std::vector<std::string>& words = line.after();
    for (std::size_t k = 2; k < words.size(); ++k) {
        const std::string_view word = words[k];
        if (word == "--") {
            break;
        }
        if (word.size() < 3 || !word.starts_with("--")) {
            if (withoutTable) {
                return OptionFault(KVERR_OPTION_UNKNOWN, word, "l", kOptionNames);
            }
            continue;
        }
        options.given = true;
        const std::string_view body = word.substr(2);
        const std::size_t equals = body.find('=');
        const std::string name(body.substr(0, equals));
        const bool flag = name == "all" || name == "wild";
        std::string_view value;
        bool hasValue = false;
        if (equals != std::string_view::npos) {
            value = body.substr(equals + 1);
            hasValue = true;
        } else if (!flag && k + 1 < words.size()) {
            value = words[++k];
            hasValue = true;
        }
        const bool known = flag || name == "limit" || name == "run" || name == "width" ||
                           name == "sets" || name == "order" || name == "hit" || name == "table" ||
                           name == "end";
        if (!known) {
            return OptionFault(KVERR_OPTION_UNKNOWN, name, "l", kOptionNames);
        }
        if (!flag && !hasValue) {
            return RefuseOption(name, "the option needs a value");
        }
        if (Status taken = TakeOption(options, name, value, hasValue); !taken) {
            return taken.diagnostic();
        }
    }
    // Keep the order of the layouts as 8-bit, wide, little-endian,
    // big-endian, each once, so that the numbering does not depend on how they were
    // written.
    std::sort(options.layouts.begin(), options.layouts.end());
    options.layouts.erase(std::unique(options.layouts.begin(), options.layouts.end()),
                          options.layouts.end());
    return options;
}

Status CheckRunPlacements(const SearchPattern& pattern, const char* text) {
    long placements = 1;
    for (const PatternElement& e : pattern.elements) {
        if (e.kind == PatternElement::Kind::Run) {
            placements *= e.maxRun + 1;
            if (placements > kMostRunPlacements) {
                return OptionFault(KVERR_SEARCH_TOO_MANY_RUNS, text);
            }
        }
    }
    return {};
}

// Runs one pattern over the image; a window that cannot be read ends this
// kind as if there were no more matches, and the next kind runs.
void ScanAndCount(const PatternScanner& scanner, const char* logName, const char* text,
                  const std::function<void(const PatternHit&)>& onHit) {
    const ValueLayout layout = scanner.layout();
    const char* layoutName = layout == ValueLayout::Byte   ? "8"
                             : layout == ValueLayout::Wide ? "wide"
                             : layout == ValueLayout::Le16 ? "16le"
                                                           : "16be";
    long found = 0;
    ImageFileSource source;
    const bool read = ScanImage(scanner, source, [&](const PatternHit& hit) {
        ++found;
        onHit(hit);
    });
    // The entry is written when the search has ended, so that its count
    // follows it; the lines of the matches come before it.
    LogEntry(logName, {text, layoutName, int(scanner.pattern().relative)});
    LogDetailDecimal("matches", found);
    if (!read) {
        LogDetail("end", "read failed");
    }
}

// The search through a table with wildcards in its text: each part between
// wildcards is encoded on its own.
Status LocateWithWildcards(int font, const char* text, const LocateOptions& options,
                           MatchCounter& counter) {
    SearchPattern pattern;
    pattern.groupCount = 1;
    const std::string_view all = text;
    std::string piece;
    auto flush = [&]() -> Status {
        if (piece.empty()) {
            return {};
        }
        std::vector<std::uint8_t> bytes;
        int length = 0;
        if (Status encoded = text::Encode(font, piece.c_str(), &bytes, &length); !encoded) {
            return encoded;
        }
        bytes.resize(std::size_t(length));
        const auto terminal = std::size_t(std::max(TheCharTable().terminalLength(), 1));
        bytes.resize(bytes.size() > terminal ? bytes.size() - terminal : 0);
        for (std::uint8_t b : bytes) {
            pattern.elements.push_back({PatternElement::Kind::Value, 0, b, 0});
        }
        piece.clear();
        return {};
    };
    std::size_t at = 0;
    while (at < all.size()) {
        const std::string_view rest = all.substr(at);
        if (options.any && !options.any->empty() && rest.starts_with(*options.any)) {
            if (Status flushed = flush(); !flushed) {
                return flushed;
            }
            pattern.elements.push_back({PatternElement::Kind::Any, 0, 0, 0});
            at += options.any->size();
        } else if (options.run && !options.run->empty() && rest.starts_with(*options.run)) {
            if (Status flushed = flush(); !flushed) {
                return flushed;
            }
            pattern.elements.push_back({PatternElement::Kind::Run, 0, 0, options.maxRun});
            at += options.run->size();
        } else {
            piece += all[at];
            ++at;
        }
    }
    if (Status flushed = flush(); !flushed) {
        return flushed;
    }
    pattern.trimRuns();
    if (pattern.elements.empty()) {
        return NoMatches(text);
    }
    if (Status placeable = CheckRunPlacements(pattern, text); !placeable) {
        return placeable;
    }
    struct Kind {
        ValueLayout layout;
        bool relative;
        MessageId message;
    };
    const Kind kinds[] = {
        {ValueLayout::Byte, false, KVMSG_SEARCH_FOUND},
        {ValueLayout::Wide, false, KVMSG_SEARCH_FOUND_WIDE},
        {ValueLayout::Byte, true, KVMSG_SEARCH_FOUND_RELATIVE},
    };
    for (const Kind& kind : kinds) {
        // A single code has no difference to compare: every place would match.
        if (kind.relative && pattern.valueCount(0) < 2) {
            continue;
        }
        SearchPattern p = pattern;
        p.relative = kind.relative;
        const PatternScanner scanner(std::move(p), kind.layout);
        ScanAndCount(scanner, "Kelvarin_LocatePattern", text, [&](const PatternHit& hit) {
            if (counter.add()) {
                PrintMatch(kind.message, hit.offset, text, counter.number());
            }
        });
    }
    return {};
}

Status LocateWithTable(const CommandLine& line) {
    if (const Result<int> loaded = text::LoadFont(line.parameter(0)); !loaded) {
        return loaded.diagnostic();
    }
    const int font = line.font();
    const char* text = line.parameter(1);
    // A font number that names no loaded font could encode nothing.
    if (font > TheCharTable().loaded()) {
        return Diagnostic::of(KVERR_ID_BAD, "", {"font", FormatText("%d", font)});
    }
    const Result<LocateOptions> parsed = ParseOptions(line, false);
    if (!parsed) {
        return parsed.diagnostic();
    }
    const LocateOptions& options = parsed.value();
    if (!options.tableOnly.empty()) {
        return RefuseOption(options.tableOnly, "it is for the search without a table (- in place "
                                               "of the table)");
    }
    MatchCounter counter;
    if (options.given) {
        counter.limit = options.limit;
    }
    const bool wildcards =
        (options.any && std::string_view(text).find(*options.any) != std::string_view::npos) ||
        (options.run && std::string_view(text).find(*options.run) != std::string_view::npos);
    if (wildcards) {
        if (Status searched = LocateWithWildcards(font, text, options, counter); !searched) {
            return searched;
        }
        counter.printRest(text);
        if (counter.count == 0) {
            return NoMatches(text);
        }
        return {};
    }

    std::vector<std::uint8_t> pattern;
    int length = 0;
    if (Status encoded = text::Encode(font, text, &pattern, &length); !encoded) {
        return encoded;
    }
    pattern.resize(std::size_t(length));

    // The terminal code is not searched for, whatever its length; a text
    // that is the terminal alone leaves nothing to find.
    const auto terminal = std::size_t(TheCharTable().terminalLength());
    if (pattern.size() <= std::max<std::size_t>(terminal, 1)) {
        return NoMatches(text);
    }
    pattern.resize(pattern.size() - std::max<std::size_t>(terminal, 1));

    // Without options a kind is skipped once enough matches were printed;
    // with options every kind runs.
    const bool skip = !options.given;
    // The wide and relative searches scan each window as the exact search
    // reads it: the image is read once for the three kinds.
    ScanTogether(pattern);
    PrintMatches(Kelvarin_Locate, KVMSG_SEARCH_FOUND, pattern, text, counter);
    if (!skip || counter.count < kEnoughMatches) {
        PrintMatches(Kelvarin_LocateWide, KVMSG_SEARCH_FOUND_WIDE, pattern, text, counter);
    }
    // A single byte has no difference to compare: every position would match.
    if ((!skip || counter.count < kEnoughMatches) && pattern.size() >= 2) {
        PrintMatches(Kelvarin_LocateRelative, KVMSG_SEARCH_FOUND_RELATIVE, pattern, text, counter);
    }
    ScanTogether({});
    counter.printRest(text);
    if (counter.count == 0) {
        return NoMatches(text);
    }
    return {};
}

std::string ValueText(ValueLayout layout, std::int64_t value) {
    return FormatText(ValueBytes(layout) == 2 ? "%04Xh" : "%02Xh", unsigned(value));
}

// Writes the tables of the chosen match; every text is made before the
// first file is written.
Status WriteHitTables(const LocateOptions& options, ValueLayout layout,
                      const std::vector<CharacterOrder>& orders, const PatternHit& hit,
                      const char* word) {
    const std::optional<std::uint32_t> free = FreeEndCode(layout, orders, hit);
    if (!options.end && !free) {
        return RefuseOption("hit", "every code is a letter's; give the end code with --end");
    }
    const std::uint32_t end = options.end ? *options.end : *free;
    if (std::int64_t(end) > ValueMaximum(layout)) {
        return BadOption("end", ValueText(layout, end),
                         "the code does not fit the match's 8-bit values");
    }
    std::string clash;
    const std::optional<std::string> thingy = HitThingyTable(layout, orders, hit, end, clash);
    if (!thingy) {
        return OptionFault(KVERR_SEARCH_END_TAKEN, ValueText(layout, end), clash,
                           FormatText("%ld", *options.hit));
    }
    // The table in the program's own format is the Thingy table read back
    // and written out, so that both say the same.
    CharTable table;
    const TableLoadResult loaded = table.loadThingyText(
        "match.tbl", std::vector<std::uint8_t>(thingy->begin(), thingy->end()));
    std::optional<std::string> own = loaded.font == 0 ? std::nullopt : FormatTableFile(table, 1);
    if (!own) {
        // Cannot happen: the Thingy text always holds its end code.
        return Diagnostic::of(KVERR_FILE_NOCREATE, options.tables.front());
    }
    for (const std::string& file : options.tables) {
        const std::string& text = EqualsIgnoringCase(LastExtension(file), "tbl") ? *thingy : *own;
        if (!platform::WriteFileAtomically(file, reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size())) {
            return Diagnostic::of(KVERR_FILE_NOCREATE, file);
        }
        PrintNotice(Diagnostic::of(KVMSG_SEARCH_TABLE_WRITTEN, file,
                                   {FormatText("%ld", *options.hit), "", "", word}));
    }
    return {};
}

// The relative search of a word without a table.
Status LocateWithoutTable(const CommandLine& line) {
    const char* word = line.parameter(1);
    Result<LocateOptions> parsed = ParseOptions(line, true);
    if (!parsed) {
        return parsed.diagnostic();
    }
    LocateOptions& options = parsed.value();
    if (options.hit && options.tables.empty()) {
        return RefuseOption("hit", "give --table too");
    }
    if (!options.tables.empty() && !options.hit) {
        return RefuseOption("table", "give --hit too");
    }
    if (options.end && !options.hit) {
        return RefuseOption("end", "give --hit too");
    }
    if (options.layouts.empty()) {
        options.layouts = {ValueLayout::Byte, ValueLayout::Le16, ValueLayout::Be16};
    }
    std::vector<CharacterOrder> orders = options.customOrders;
    if (options.namedOrders) {
        orders.insert(orders.end(), options.namedOrders->begin(), options.namedOrders->end());
    } else {
        for (const char* name : {"upper", "lower", "digits", "hiragana", "katakana"}) {
            orders.push_back(*NamedOrder(name));
        }
    }
    const std::vector<char32_t> any = DecodeUtf8(options.any.value_or(""));
    const std::vector<char32_t> run = DecodeUtf8(options.run.value_or(""));
    const std::optional<char32_t> anyChar =
        any.empty() ? std::nullopt : std::optional<char32_t>(any[0]);
    const std::optional<char32_t> runChar =
        run.empty() ? std::nullopt : std::optional<char32_t>(run[0]);
    std::string missing;
    const std::optional<SearchPattern> pattern =
        WordPattern(word, orders, anyChar, runChar, options.maxRun, missing);
    if (!pattern) {
        return OptionFault(KVERR_SEARCH_NO_ORDER, missing);
    }
    if (pattern->elements.empty()) {
        return NoMatches(word);
    }
    if (Status placeable = CheckRunPlacements(*pattern, word); !placeable) {
        return placeable;
    }

    const std::vector<WordLetter> letters = DistinctLetters(word, orders, anyChar, runChar);
    MatchCounter counter;
    counter.limit = options.limit;
    std::optional<std::pair<ValueLayout, PatternHit>> chosen;
    for (ValueLayout layout : options.layouts) {
        const MessageId message = layout == ValueLayout::Byte   ? KVMSG_SEARCH_FOUND_VALUES
                                  : layout == ValueLayout::Wide ? KVMSG_SEARCH_FOUND_VALUES_WIDE
                                  : layout == ValueLayout::Le16 ? KVMSG_SEARCH_FOUND_VALUES_LE
                                                                : KVMSG_SEARCH_FOUND_VALUES_BE;
        const PatternScanner scanner(*pattern, layout);
        ScanAndCount(scanner, "Kelvarin_LocateValues", word, [&](const PatternHit& hit) {
            const bool print = counter.add();
            if (options.hit && counter.count == *options.hit) {
                chosen.emplace(layout, hit);
            }
            if (!print) {
                return;
            }
            std::string values;
            for (const LetterValue& v : HitLetterValues(letters, hit)) {
                values += " " + v.letter + "=" + ValueText(layout, v.value);
            }
            // The word is data3, as the searched text is for the other
            // kinds.
            PrintNotice(Diagnostic::of(message, std::nullopt,
                                       {FormatText("%3d", counter.number()),
                                        FormatText("%06Xh", unsigned(hit.offset)), values, word}));
        });
    }
    counter.printRest(word);
    if (counter.count == 0) {
        return NoMatches(word);
    }
    if (options.hit) {
        if (!chosen) {
            return OptionFault(KVERR_SEARCH_NO_HIT, FormatText("%ld", *options.hit),
                               FormatText("%ld", counter.count));
        }
        return WriteHitTables(options, chosen->first, orders, chosen->second, word);
    }
    return {};
}

} // namespace

Status HandleStringLocate(const CommandLine& line) {
    if (Status loaded = LoadCurrentImage(line.image().c_str()); !loaded) {
        return loaded;
    }
    if (std::string_view(line.parameter(0)) == "-") {
        return LocateWithoutTable(line);
    }
    return LocateWithTable(line);
}
