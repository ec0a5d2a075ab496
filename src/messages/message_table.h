// The built-in message catalogue.
#pragma once

#include "messages/message_ids.h"

#include <array>

namespace messages {

struct CatalogueEntry {
    MessageId id;
    const char* name; // symbolic name, or nullptr: the decimal form is used
    const char* text; // default text, or nullptr for the record's file field
};

extern const std::array<CatalogueEntry, 94> kCatalogue;

// The row of `id`, or nullptr for an identifier the catalogue lacks.
const CatalogueEntry* FindCatalogueEntry(MessageId id);

} // namespace messages
