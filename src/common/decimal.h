// The one reader of decimal numbers in the manner of atoi: blanks before
// the number and a sign are taken, digits are read as far as they go, and
// a value past 32 bits saturates at INT32_MIN or INT32_MAX instead of
// overflowing. No digits read as 0.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>

inline std::int32_t ReadSaturatingDecimal(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return std::int32_t(value);
}
