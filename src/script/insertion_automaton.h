// The tokens of a script's header and the scanner automaton that cuts
// them: keywords in any letter case, numbers, strings and brackets; the
// longest token wins.
#pragma once

#include "text/token_automaton.h"

#include <cstdint>

enum InsertionToken : std::int32_t {
    INSERT_COMMENT = 0,          // ;
    INSERT_STRING = 1,           // "text"
    INSERT_HEX_NUMBER = 2,       // hex digits and h
    INSERT_OPEN_BRACKET = 3,     // [
    INSERT_OPEN_PAREN = 4,       // (
    INSERT_LOAD = 5,             // load
    INSERT_DECIMAL_NUMBER = 6,   // a digit, then digits or A-F
    INSERT_FIRSTPOINTER = 7,     // firstpointer
    INSERT_POINTERFREQUENCY = 8, // pointerfrequency
    INSERT_POINTERTABLE = 9,     // pointertable
    INSERT_POINTERTABLELOW = 10, // pointertablelow
    INSERT_POINTERTABLEHIGH = 11,
    INSERT_POINTERTABLEBANK = 12,
    INSERT_POINTERSIZE = 13,
    INSERT_CLOSE_BRACKET = 14,  // ]
    INSERT_CLOSE_PAREN = 15,    // )
    INSERT_TEXTADDRESS = 16,    // textaddress
    INSERT_BANKED_ADDRESS = 17, // a CPU address with its bank apart: 05:8800h
    INSERT_ENCODING = 18,       // encoding
    INSERT_SHORTEST = 19,       // shortest
    INSERT_LONGEST = 20,        // longest
    INSERT_BOXWIDTH = 21,       // linewidth
    INSERT_BOXLINES = 22,       // pagelines
    INSERT_WRAP = 23,           // wrap
    // The forms of pointers and strings, and further rooms (codes apart
    // from the ones above, so that other statements can join those).
    INSERT_POINTERBIGENDIAN = 40,     // pointerbigendian
    INSERT_POINTERSTRIDE = 41,        // pointerstride n
    INSERT_POINTERSELFRELATIVE = 42,  // pointerselfrelative [n]
    INSERT_POINTERTABLERELATIVE = 43, // pointertablerelative [n]
    INSERT_TEXTLENGTH = 44,           // textlength n
    INSERT_TEXTPAD = 45,              // textpad n
    INSERT_TEXTPREFIX = 46,           // textprefix 1|2
    INSERT_TEXTROOM = 47,             // textroom n (m)
    INSERT_POINTERPLACE = 48,         // pointerplace n [high [bank]]
    INSERT_POINTEREMBEDDED = 49,      // pointerembedded code size
    INSERT_TEXTGAP = 50,              // textgap n (m)
};

// The process-wide insertion automaton, built on first use.
const TokenAutomaton& InsertionAutomaton();
