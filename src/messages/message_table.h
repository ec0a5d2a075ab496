// The built-in message catalogue.
#pragma once

#include "messages/message_ids.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace messages {

struct CatalogueEntry {
    MessageId id;
    const char* name; // symbolic name, or nullptr: the decimal form is used
    const char* text; // default text, or nullptr for the record's file field
};

// Every identifier with its name and default text, in the list's order.
inline constexpr CatalogueEntry kCatalogue[] = {
#define KV_MESSAGE(constant, id, text) {id, #constant, text},
#define KV_MESSAGE_UNNAMED(constant, id, text) {id, nullptr, text},
#include "messages/message_list.h"
#undef KV_MESSAGE
#undef KV_MESSAGE_UNNAMED
};

// The lowest identifier in the catalogue (identifiers run from 0 down).
inline constexpr MessageId kLowestMessageId =
    std::min_element(std::begin(kCatalogue), std::end(kCatalogue),
                     [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.id < b.id; })
        ->id;

// The row of `id`, or nullptr for an identifier the catalogue lacks.
const CatalogueEntry* FindCatalogueEntry(MessageId id);

} // namespace messages
