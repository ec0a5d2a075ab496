/*
 * Checks a command line against the parameter types its command row lists and words the reason
 * when one fails. FindParameterFault tests the image's name first, sets option words aside for
 * commands that take them, and leaves the rest to FindFaultInParameters, which walks the row's
 * types in order and asks ContentFault about each argument that is present. ContentFault takes its
 * rule from the matching row of kParamKinds; the number and address rules both rest on
 * ClassifyNumber, which for addresses is reached through ReadAddress. The search ends at the first
 * fault.
 */
#include "driver/parameters.h"

#include "console/console.h"
#include "graphics/tile_formats.h"

#include "common/ascii.h"
#include "common/hex_digits.h"
#include "common/option_words.h"
#include "script/script_commands.h"

#include <cstdio>
#include <string_view>
#include <strings.h>
#include <vector>

namespace driver {

namespace {

bool IsDecimalDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// True for an empty text too, so the $ and 0x branches of ClassifyNumber test the length before
// they ask.
bool AllHexDigits(std::string_view text) {
    for (char c : text) {
        if (!IsHexDigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// How one number (or one group of an address) reads.
enum class NumberForm {
    Valid,            // decimal digits, hex digits with h, $hex, 0xhex, or empty
    HexWithoutSuffix, // hex digits with a letter but no h: 1F, C08000
    Invalid,
};

// The bank-apart form of a CPU address (05:8800h, $7E:2000), read as the
// console reads it.
bool IsBankApart(std::string_view text) {
    return IsBankApartAddress(std::string(text).c_str());
}

// Prefixes are tested before the trailing h, and a prefix's branch decides alone: $80h and 0x80h
// are Invalid because the h is no hex digit. No sign is accepted, so -5 is Invalid.
NumberForm ClassifyNumber(std::string_view text) {
    // Lets an empty argument pass, and also the empty groups ReadAddress cuts from an address such
    // as 8000h//9000h.
    if (text.empty()) {
        return NumberForm::Valid;
    }

    if (text[0] == '$') {
        return text.size() > 1 && AllHexDigits(text.substr(1)) ? NumberForm::Valid
                                                               : NumberForm::Invalid;
    }
    // A bare 0x is too short for this branch; it falls through to the last test, where the x makes
    // it Invalid.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return AllHexDigits(text.substr(2)) ? NumberForm::Valid : NumberForm::Invalid;
    }
    const char last = text.back();
    if (last == 'h' || last == 'H') {
        return AllHexDigits(text.substr(0, text.size() - 1)) ? NumberForm::Valid
                                                             : NumberForm::Invalid;
    }
    bool decimal = true;
    for (char c : text) {
        decimal = decimal && IsDecimalDigit(static_cast<unsigned char>(c));
    }
    // Digits alone count as decimal although they are hex digits as well: 8000 stops here, while
    // 80A0 goes on and becomes HexWithoutSuffix.
    if (decimal) {
        return NumberForm::Valid;
    }
    return AllHexDigits(text) ? NumberForm::HexWithoutSuffix : NumberForm::Invalid;
}

// The worst form among the slash-separated groups of an address, and the
// text with an h added to every group that lacks one.
struct AddressReading {
    // Only gets worse while groups are read: from Valid to HexWithoutSuffix or Invalid, and never
    // back.
    NumberForm form = NumberForm::Valid;
    std::string suggestion;
};

// Cuts the text at each slash and judges every group, so that the suggestion covers the whole
// address: 8000h/C000/1F reads as HexWithoutSuffix with the suggestion 8000h/C000h/1Fh.
AddressReading ReadAddress(std::string_view text) {
    AddressReading reading;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = text.find('/', start);
        std::string_view group = text.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The bank-apart form has to be tried first, because ClassifyNumber finds the colon in
        // $7E:2000 and calls the group Invalid.
        NumberForm form = IsBankApart(group) ? NumberForm::Valid : ClassifyNumber(group);
        reading.suggestion.append(group);
        if (form == NumberForm::HexWithoutSuffix) {
            reading.suggestion.push_back('h');
        }
        // Invalid replaces whatever was found before, but HexWithoutSuffix replaces only Valid;
        // otherwise a later 1F would hide an earlier group that cannot be read at all.
        if (form == NumberForm::Invalid ||
            (form == NumberForm::HexWithoutSuffix && reading.form == NumberForm::Valid)) {
            reading.form = form;
        }
        if (slash == std::string_view::npos) {
            return reading;
        }
        reading.suggestion.push_back('/');
        // After a trailing slash, start equals the text's length, which substr still accepts; the
        // last group is then empty and passes.
        start = slash + 1;
    }
}

// A type without a row counts as required, so its absence is reported, although ContentFault
// accepts whatever is given for it.
bool IsRequired(ParamType type) {
    const ParamKind* kind = FindParamKind(type);
    return kind == nullptr || kind->required;
}

bool IsFileNameType(ParamType type) {
    const ParamKind* kind = FindParamKind(type);
    return kind != nullptr && kind->content == ParamContent::FileName;
}

// Takes an unsigned char because a byte such as E9h would be negative in a signed char and count
// as below 20h. Bytes from 80h up pass, so names in UTF-8 are accepted.
bool IsControlCharacter(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// `text` in double quotes, its control characters written as \xNN so
// that the reason stays one line.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (IsControlCharacter(*p)) {
            // Holds the longest escape with room to spare: a tab becomes \x09, four characters and
            // the terminator.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(*p));
            out += escape;
        } else {
            out.push_back(char(*p));
        }
    }
    return out + "\"";
}

// Why `text` breaks the content rule of `type`, or nullopt when it passes.
std::optional<std::string> ContentFault(ParamType type, const char* text) {
    const std::string quoted = Quoted(text);
    if (IsFileNameType(type)) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            if (IsControlCharacter(*p)) {
                // The filled-in sentence takes 51 characters and a terminator. The name itself is
                // joined on as a string, so its length does not matter here.
                char detail[64];
                std::snprintf(detail, sizeof detail,
                              " holds the control character %02Xh; file names cannot",
                              unsigned(*p));
                return quoted + detail;
            }
        }
        return std::nullopt;
    }
    const ParamKind* kind = FindParamKind(type);
    const ParamContent content = kind ? kind->content : ParamContent::Text;
    switch (content) {
    case ParamContent::Address:
    case ParamContent::Number: {
        const bool address = content == ParamContent::Address;
        // a and ar list from the vectors when given this word.
        if (address && EqualsIgnoringCase(text, "vectors")) {
            return std::nullopt;
        }
        // Only an address is split at slashes: 10h/20h passes as an address but is Invalid as a
        // number.
        AddressReading reading = address ? ReadAddress(text) : AddressReading{};
        if (!address) {
            // The text address of z# is an address too.
            reading.form = type == PARAM_OFFSET && IsBankApart(text) ? NumberForm::Valid
                                                                     : ClassifyNumber(text);
            reading.suggestion = std::string(text) + "h";
        }
        if (reading.form == NumberForm::Valid) {
            return std::nullopt;
        }
        if (reading.form == NumberForm::HexWithoutSuffix) {
            // For the number 1F the reason ends in the corrected form, 1Fh, ready to be typed
            // instead.
            return quoted +
                   " is not a number; hexadecimal numbers end with h: " + reading.suggestion;
        }
        return quoted +
               (address ? " is not an address; an address is numbers separated by /, each "
                        : " is not a number; a number is ") +
               "decimal digits (32768), or hexadecimal digits ending with h (8000h) or "
               "starting with $ ($8000) or 0x (0x8000)";
    }
    case ParamContent::TileFormat:
        if (IsTileFormatName(text)) {
            return std::nullopt;
        }
        return quoted + " is not a tile format; the formats are " +
               graphics::OfferedTileFormatNames();
    case ParamContent::FileName:
    case ParamContent::Text:
        break;
    }
    return std::nullopt; // the string, and unknown codes, are not checked
}

} // namespace

namespace {

// Lookup takes the first row that matches, so each type belongs here once. PARAM_IMAGEFILE shares
// its label with PARAM_ROMFILE but is required; FindParameterFault uses it for the argument at
// index 1.
constexpr ParamKind kParamKinds[] = {
    {PARAM_ADDRESS, KVMSG_PARAM_ADDRESS, true, ParamContent::Address},
    {PARAM_FORMAT, KVMSG_PARAM_FORMAT, false, ParamContent::TileFormat},
    {PARAM_BMPFILE, KVMSG_PARAM_BMPFILE, true, ParamContent::FileName},
    {PARAM_FONTFILE, KVMSG_PARAM_FONTFILE, true, ParamContent::FileName},
    {PARAM_DUMPFILE, KVMSG_PARAM_DUMPFILE, true, ParamContent::FileName},
    {PARAM_TEXTFILE, KVMSG_PARAM_TEXTFILE, true, ParamContent::FileName},
    {PARAM_IPSFILE, KVMSG_PARAM_IPSFILE, false, ParamContent::FileName},
    {PARAM_ORIGINALFILE, KVMSG_PARAM_ORIGINALFILE, true, ParamContent::FileName},
    {PARAM_PATCHFILE, KVMSG_PARAM_PATCHFILE, true, ParamContent::FileName},
    {PARAM_STRING, KVMSG_PARAM_STRING, true, ParamContent::Text},
    {PARAM_VARIABLEFILE, KVMSG_PARAM_VARIABLEFILE, false, ParamContent::FileName},
    {PARAM_SIZE, KVMSG_PARAM_SIZE, true, ParamContent::Number},
    {PARAM_OFFSET, KVMSG_PARAM_OFFSET, true, ParamContent::Number},
    {PARAM_FREQUENCY, KVMSG_PARAM_FREQUENCY, true, ParamContent::Number},
    {PARAM_COUNT, KVMSG_PARAM_COUNT, false, ParamContent::Number},
    {PARAM_ROMFILE, KVMSG_PARAM_ROM, false, ParamContent::FileName},
    {PARAM_FILL, KVMSG_PARAM_FILL, false, ParamContent::Number},
    {PARAM_IMAGEFILE, KVMSG_PARAM_ROM, true, ParamContent::FileName},
};

} // namespace

// The pointer leads into a constant table and stays valid for the whole run. Callers must expect
// nullptr and choose their own fallback.
const ParamKind* FindParamKind(ParamType type) {
    for (const ParamKind& kind : kParamKinds) {
        if (kind.type == type) {
            return &kind;
        }
    }
    return nullptr;
}

// An empty name passes; a null pointer must not be given, since the loop reads the first byte at
// once.
bool IsFileNameText(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (IsControlCharacter(*p)) {
            return false;
        }
    }
    return true;
}

// Stricter than ContentFault in one case: the bank-apart form that PARAM_OFFSET may take is not
// accepted here.
bool IsNumberText(const char* text) {
    return ClassifyNumber(text) == NumberForm::Valid;
}

// The word vectors, which ContentFault lets through for an address, is Invalid here.
bool IsAddressText(const char* text) {
    return ReadAddress(text).form == NumberForm::Valid;
}

bool IsTileFormatName(const char* text) {
    return text != nullptr && graphics::IsTileFormatRowName(text);
}

namespace {

// Expects `argv` without option words, so that parameter k stands at index k + 3, after the
// program, the image and the command letter. Arguments beyond the row's last type are not looked
// at.
std::optional<ParameterFault> FindFaultInParameters(const CommandEntry& row, int argc,
                                                    char** argv) {
    // The count is tested before the slot is read, since a row that uses all eight slots has no
    // zero to end it.
    for (int k = 0; k < 8 && row.param_types[k] != 0; ++k) {
        const ParamType type = row.param_types[k];
        const int position = k + 3;
        if (argc <= position) {
            if (IsRequired(type)) {
                return ParameterFault{position, type, "is missing"};
            }
            // Goes on instead of stopping, so that a required type later in the row is still
            // reported as missing.
            continue;
        }
        if (std::optional<std::string> reason = ContentFault(type, argv[position])) {
            return ParameterFault{position, type, *reason};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ParameterFault> FindParameterFault(const CommandEntry& row, int argc, char** argv) {
    // The image's name follows the rule of every other file name.
    if (argc > 1) {
        if (std::optional<std::string> reason = ContentFault(PARAM_IMAGEFILE, argv[1])) {
            return ParameterFault{1, PARAM_IMAGEFILE, *reason};
        }
    }
    // With three arguments or fewer nothing follows the command letter, so there is nothing to
    // split.
    if (!TakesOptionWords(row) || argc <= 3) {
        return FindFaultInParameters(row, argc, argv);
    }
    // The parameters are checked without the option words among them;
    // a fault names its word's place on the command line as given.
    const CommandWords words = TakesAppendFlag(row)
                                   ? SplitOptionWords(argc, argv, 3, {kDumpAppendOption})
                                   : SplitOptionWords(argc, argv, 3);
    // A shortened argument vector: the first three entries as given, then the words that are not
    // options. Only pointers are copied; the strings stay those of `argv`.
    std::vector<char*> parameters(argv, argv + 3);
    for (int at : words.parameters) {
        parameters.push_back(argv[at]);
    }
    std::optional<ParameterFault> fault =
        FindFaultInParameters(row, static_cast<int>(parameters.size()), parameters.data());
    // Turns a place in the shortened vector back into one in `argv`. With an option at index 3 and
    // parameters at 4 and 5, a fault at shortened position 4 picks entry 1 of words.parameters,
    // which is 5. A missing parameter lies past that list and keeps its counted position.
    if (fault && fault->position >= 3 &&
        static_cast<std::size_t>(fault->position - 3) < words.parameters.size()) {
        fault->position = words.parameters[static_cast<std::size_t>(fault->position - 3)];
    }
    return fault;
}

bool CheckParameters(const CommandEntry& row, int argc, char** argv) {
    return !FindParameterFault(row, argc, argv);
}

} // namespace driver
