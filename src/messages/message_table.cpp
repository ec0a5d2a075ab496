// Look-up of the built-in catalogue by identifier.
#include "messages/message_table.h"

#include <array>

namespace messages {

namespace {

constexpr std::size_t kSlots = std::size_t(-kLowestMessageId) + 1;

// No identifier is positive and none appears twice: both are checked
// when the program is built.
constexpr bool CatalogueIsWellFormed() {
    std::array<bool, kSlots> seen{};
    for (const auto& entry : kCatalogue) {
        if (entry.id > 0 || seen[std::size_t(-entry.id)]) {
            return false;
        }
        seen[std::size_t(-entry.id)] = true;
    }
    return true;
}
static_assert(CatalogueIsWellFormed(), "message identifiers are negative and unique");

} // namespace

const CatalogueEntry* FindCatalogueEntry(MessageId id) {
    // One slot per identifier makes the look-up a single index, which the
    // listing commands feel.
    static const auto index = [] {
        std::array<const CatalogueEntry*, kSlots> slots{};
        for (const auto& entry : kCatalogue) {
            slots[std::size_t(-entry.id)] = &entry;
        }
        return slots;
    }();
    if (id > 0 || id < kLowestMessageId) {
        return nullptr;
    }
    return index[std::size_t(-id)];
}

} // namespace messages
