// The library-level pointer-table operations over the loaded image and
// the process-wide character table.
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/embedded_pointers.h"
#include "script/pointer_search.h"
#include "script/pointer_table.h"
#include "text/char_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

// For terminated strings the result is at least 1, even when nothing can be decoded, so a caller
// that steps by this length moves forward.
std::int32_t RomTextAccess::stringLength(std::span<const std::uint8_t> bytes) {
    if (form_.kind != StringForm::Kind::Terminated) {
        return FormStringLength(form_, bytes, 1);
    }
    CharTable& table = TheCharTable();
    if (form_.embedded.size > 0) {
        // A pointer inside the text is no code: its bytes never end the
        // string.
        const std::optional<EmbeddedDecode> decoded =
            DecodeWithEmbedded(table, font_, bytes, true, form_.embedded, false, nullptr);
        return decoded ? std::max(decoded->length, 1) : 1;
    }
    if (!table.decode(font_, bytes)) {
        // A font number that names no slot: every byte is a string.
        return 1;
    }
    // lastLength reports on the decode just above through the shared character table, so no other
    // decode may come between the two.
    return std::max(table.lastLength(), 1);
}

namespace {

// A reference argument as the log shows it: the address it refers to.
messages::LogArg Where(const std::int32_t& value) {
    // Only the low 32 bits are kept: a variable at 0x7FFD12345678 is logged as 12345678. The
    // parameter has to stay a reference, since a copy would log the copy's own place.
    return messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(&value)));
}

} // namespace

std::int32_t Kelvarin_GetPointer(std::int32_t index, int font, std::int32_t low, std::int32_t high,
                                 std::int32_t bank, std::int32_t size, std::int32_t freq,
                                 std::int32_t first) {
    LogEntry("Kelvarin_GetPointer", {index, font, messages::LogArg::Hex(std::uint32_t(low)),
                                     messages::LogArg::Hex(std::uint32_t(high)),
                                     messages::LogArg::Hex(std::uint32_t(bank)), size, freq,
                                     messages::LogArg::Hex(std::uint32_t(first))});
    RomTextAccess access(font);
    // The table is built from these six numbers alone, so its byte order, stride and base keep
    // their defaults.
    std::int32_t address =
        StringAddress(access, PointerTable{low, high, bank, size, freq, first}, index);
    LogDetailHex("address", std::uint32_t(address));
    return address;
}

// Works on a local table and writes back count, low, high and bank once the walk is done; size,
// freq and first are only read. The result is 1 in every case, so count is what tells the caller
// about the walk.
int Kelvarin_AdjustPointerTable(int font, std::int32_t& count, std::int32_t& low,
                                std::int32_t& high, std::int32_t& bank, std::int32_t& size,
                                std::int32_t& freq, std::int32_t& first) {
    LogEntry("Kelvarin_AdjustPointerTable", {font, Where(count), Where(low), Where(high),
                                             Where(bank), Where(size), Where(freq), Where(first)});
    RomTextAccess access(font);
    PointerTable table{low, high, bank, size, freq, first};
    count = AdjustTable(access, table);
    low = table.low;
    high = table.high;
    bank = table.bank;
    return 1;
}

namespace {

// The search and the walk of both library forms; `reach` says whether the
// further passes run.
int FindTable(int font, std::int32_t& count, PointerTable& table, std::int32_t& first,
              SearchReach reach, const StringForm& form = {}) {
    LogEntry("Kelvarin_FindPointerTable",
             {font, Where(count), Where(table.low), Where(table.high), Where(table.bank),
              Where(table.size), Where(table.freq), Where(first)});
    // Cleared before the search, so a failed search leaves zeros here. `first` must keep its value
    // for now, because the search takes it as input.
    count = 0;
    table.bank = 0;
    table.high = 0;
    table.low = 0;
    RomTextAccess access(font, form);
    std::optional<FoundTable> found = SearchPointerTable(
        access, first,
        [] {
            // The dot has no line end, so it is flushed to show while the search still runs.
            std::printf(".");
            std::fflush(stdout);
        },
        reach);
    if (!found) {
        first = 0;
        table.freq = 0;
        table.size = 0;
        return 0;
    }
    table.low = found->low;
    table.high = found->high;
    table.size = found->size;
    table.freq = found->freq;
    table.order = found->order;
    table.stride = found->stride;
    first = found->first;
    // A table without special forms goes through the two library calls, which also write their own
    // log entries. Those calls have no parameter for order or stride, so a table with forms is
    // walked directly below.
    if (!HasPointerForms(table)) {
        Kelvarin_AdjustPointerTable(font, count, table.low, table.high, table.bank, table.size,
                                    table.freq, first);
        // Turns `first` from the base added to each entry into the address of string 0. The
        // adjustment must come before, since it may move low. With base 0x8000 and an entry that
        // gives 0x10 on its own, `first` becomes 0x8010.
        first = AddressPlus(first, Kelvarin_GetPointer(0, font, table.low, table.high, table.bank,
                                                       table.size, table.freq, 0));
        return 1;
    }
    // The walk needs the base inside the table, so it runs on a copy; only the adjusted low is
    // taken back.
    PointerTable walked = table;
    walked.first = first;
    count = AdjustTable(access, walked);
    table.low = walked.low;
    // With the base at 0, StringAddress gives the bare value of entry 0, and the base is then
    // added exactly once.
    table.first = 0;
    first = AddressPlus(first, StringAddress(access, table, 0));
    return 1;
}

} // namespace

int Kelvarin_FindPointerTable(int font, std::int32_t& count, std::int32_t& low, std::int32_t& high,
                              std::int32_t& bank, std::int32_t& size, std::int32_t& freq,
                              std::int32_t& first) {
    PointerTable table;
    const int result = FindTable(font, count, table, first, SearchReach::Passes);
    // Copied on failure too, so the caller then sees the cleared values. The found order and
    // stride have no parameter here and are dropped.
    low = table.low;
    high = table.high;
    bank = table.bank;
    size = table.size;
    freq = table.freq;
    return result;
}

int FindPointerTableWithForms(int font, std::int32_t& count, PointerTable& table,
                              std::int32_t& first, const StringForm& form) {
    // The caller's own table is filled, so the found order and stride reach it.
    return FindTable(font, count, table, first, SearchReach::FurtherForms, form);
}
