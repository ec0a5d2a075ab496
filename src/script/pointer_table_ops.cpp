// The library-level pointer-table operations over the loaded image and
// the process-wide character table.
#include "messages/run_log.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/pointer_search.h"
#include "script/pointer_table.h"
#include "text/char_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

void RomTextAccess::read(std::int32_t address, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    // Reads in pieces the image layer takes at once.
    constexpr std::size_t kPiece = 0x10000;
    for (std::size_t done = 0; done < out.size(); done += kPiece) {
        std::size_t length = std::min(kPiece, out.size() - done);
        std::uint8_t* to = out.data() + done;
        if (!Kelvarin_ReadBlock(to, std::int32_t(std::int64_t(address) + std::int64_t(done)),
                                std::int32_t(length))) {
            std::fill(to, to + length, std::uint8_t(0));
        }
    }
}

std::int32_t RomTextAccess::stringLength(std::span<const std::uint8_t> bytes) {
    CharTable& table = TheCharTable();
    if (!table.decode(font_, bytes)) {
        // A font number that names no slot: every byte is a string.
        return 1;
    }
    return std::max(table.lastLength(), 1);
}

std::int32_t RomTextAccess::imageSize() {
    return Kelvarin_GetROMSize();
}

std::optional<std::int64_t> RomTextAccess::pointerTarget(std::uint32_t value, int bits,
                                                         std::int64_t context) {
    return PointerOffset(value, bits, context);
}

namespace {

// A reference argument as the log shows it: the address it refers to.
messages::LogArg Where(const std::int32_t& value) {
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
    std::int32_t address =
        StringAddress(access, PointerTable{low, high, bank, size, freq, first}, index);
    LogDetailHex("address", std::uint32_t(address));
    return address;
}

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

int Kelvarin_FindPointerTable(int font, std::int32_t& count, std::int32_t& low, std::int32_t& high,
                              std::int32_t& bank, std::int32_t& size, std::int32_t& freq,
                              std::int32_t& first) {
    LogEntry("Kelvarin_FindPointerTable", {font, Where(count), Where(low), Where(high), Where(bank),
                                           Where(size), Where(freq), Where(first)});
    count = 0;
    bank = 0;
    high = 0;
    low = 0;
    RomTextAccess access(font);
    std::optional<FoundTable> found = SearchPointerTable(access, first, [] {
        std::printf(".");
        std::fflush(stdout);
    });
    if (!found) {
        first = 0;
        freq = 0;
        size = 0;
        return 0;
    }
    low = found->low;
    high = found->high;
    size = found->size;
    freq = found->freq;
    first = found->first;
    Kelvarin_AdjustPointerTable(font, count, low, high, bank, size, freq, first);
    first = AddressPlus(first, Kelvarin_GetPointer(0, font, low, high, bank, size, freq, 0));
    return 1;
}
