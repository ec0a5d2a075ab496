// The pointer and string forms of the tests' random tables, and the
// option words of x# and z# that give them.
#pragma once

#include <string>
#include <vector>

namespace form_words {

enum class Base { Offset, Self, Table };
enum class Strings { Terminated, Fixed, Prefix1, Prefix2 };

struct Forms {
    bool big = false;
    int size = 2;
    int stride = 2; // no --stride when it equals the entry size
    Base base = Base::Offset;
    Strings strings = Strings::Terminated;
    int fixed = 0;
    std::string pad; // the --pad word of fixed-length strings
};

// Adds the option words for `forms` to `args`.
inline void AddOptionWords(std::vector<std::string>& args, const Forms& forms) {
    if (forms.big) {
        args.insert(args.end(), {"--order", "big"});
    }
    if (forms.stride != forms.size) {
        args.insert(args.end(), {"--stride", std::to_string(forms.stride)});
    }
    if (forms.base == Base::Self) {
        args.insert(args.end(), {"--base", "self"});
    } else if (forms.base == Base::Table) {
        args.insert(args.end(), {"--base", "table"});
    }
    switch (forms.strings) {
    case Strings::Fixed:
        args.insert(args.end(), {"--fixed", std::to_string(forms.fixed), "--pad", forms.pad});
        break;
    case Strings::Prefix1:
        args.insert(args.end(), {"--prefix", "1"});
        break;
    case Strings::Prefix2:
        args.insert(args.end(), {"--prefix", "2"});
        break;
    case Strings::Terminated:
        break;
    }
}

} // namespace form_words
