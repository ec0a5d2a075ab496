#include "driver/parameters.h"
#include "text/hex_digits.h"

#include <strings.h>

namespace driver {

namespace {

// Zero or more hex digits, then an optional h or H, ending at `end`.
bool IsHexGroup(const char*& p, char end) {
    while (IsHexDigit(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p == 'h' || *p == 'H') {
        ++p;
    }
    return *p == end || *p == '\0';
}

bool IsRequired(ParamType type) {
    return type != 2 && type != 7 && type != 11 && type != 15;
}

bool CheckContent(ParamType type, const char* text) {
    switch (type) {
    case PARAM_ADDRESS:
        return IsAddressText(text);
    case PARAM_FORMAT:
        return IsTileFormatName(text);
    case PARAM_SIZE:
    case PARAM_OFFSET:
    case PARAM_FREQUENCY:
    case PARAM_COUNT:
        return IsNumberText(text);
    case PARAM_STRING:
        return true;
    case PARAM_BMPFILE:
    case PARAM_FONTFILE:
    case PARAM_DUMPFILE:
    case PARAM_TEXTFILE:
    case PARAM_IPSFILE:
    case PARAM_ORIGINALFILE:
    case PARAM_PATCHFILE:
    case PARAM_VARIABLEFILE:
        return IsFileNameText(text);
    default:
        return true;
    }
}

} // namespace

bool IsFileNameText(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        bool ok = (c >= 0x41 && c <= 0x7A) || (c >= 0x2D && c <= 0x39) ||
                  (c >= 0x26 && c <= 0x29) || c == '+' || c == '!' || c == '?' || c == '#';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsNumberText(const char* text) {
    const char* p = text;
    return IsHexGroup(p, '\0') && *p == '\0';
}

bool IsAddressText(const char* text) {
    const char* p = text;
    for (;;) {
        if (!IsHexGroup(p, '/')) {
            return false;
        }
        if (*p == '\0') {
            return true;
        }
        ++p; // the slash between groups
    }
}

bool IsTileFormatName(const char* text) {
    static const char* const kNames[] = {"SNES1", "SNES2", "SNES",  "NES1", "NES",
                                         "GB1",   "GB",    "SNES8", "MODE7"};
    for (const char* name : kNames) {
        if (::strcasecmp(text, name) == 0) {
            return true;
        }
    }
    return false;
}

bool CheckParameters(const CommandEntry& row, int argc, char** argv) {
    for (int k = 0; k < 8 && row.param_types[k] != 0; ++k) {
        ParamType type = row.param_types[k];
        bool present = argc >= k + 4;
        if (!present) {
            if (IsRequired(type)) {
                return false;
            }
            continue;
        }
        if (!CheckContent(type, argv[k + 3])) {
            return false;
        }
    }
    return true;
}

} // namespace driver
