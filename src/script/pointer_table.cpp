#include "script/pointer_table.h"

#include "common/little_endian.h"
#include "messages/run_log.h"

#include <algorithm>
#include <array>
#include <map>

void TextImageAccess::read(std::int32_t address, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    // Read in pieces of 64 KiB, each from the address it starts at: a CPU
    // address steps on as the CPU counts, bank by bank.
    constexpr std::size_t kPiece = 0x10000;
    for (std::size_t done = 0; done < out.size(); done += kPiece) {
        const std::span<std::uint8_t> piece =
            out.subspan(done, std::min(kPiece, out.size() - done));
        const std::optional<std::int64_t> offset =
            image_.argumentToOffset(std::int32_t(std::int64_t(address) + std::int64_t(done)));
        if (!offset || !image_.read(*offset, piece)) {
            std::fill(piece.begin(), piece.end(), std::uint8_t(0));
        }
    }
}

std::int32_t MeasureString(TextImageAccess& access, std::int32_t address, int readLength) {
    std::vector<std::uint8_t> bytes(std::size_t(readLength > 0 ? readLength : 1));
    access.read(address, bytes);
    return access.stringLength(bytes);
}

std::int32_t SkipStrings(TextImageAccess& access, std::int32_t address, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        address = AddressPlus(address, MeasureString(access, address));
    }
    return address;
}

namespace {

std::uint8_t ByteAt(TextImageAccess& access, std::int32_t address) {
    std::array<std::uint8_t, 1> b{};
    access.read(address, b);
    return b[0];
}

} // namespace

std::int32_t EntryStride(const PointerTable& table) {
    if (table.high != 0) {
        return 1;
    }
    return table.stride > 0 ? table.stride : table.size;
}

bool HasPointerForms(const PointerTable& table) {
    return !table.places.empty() || table.order != PointerOrder::Little ||
           table.base != PointerBase::Offset ||
           (table.high == 0 && table.stride > 0 && table.stride != table.size);
}

std::uint32_t ReadPointerBytes(std::span<const std::uint8_t> bytes, PointerOrder order) {
    if (order == PointerOrder::Little) {
        return ReadLittleEndian(bytes);
    }
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes) {
        value = (value << 8) | b;
    }
    return value;
}

std::int32_t EntryPlace(const PointerTable& table, std::int32_t k) {
    if (!table.places.empty()) {
        return k >= 0 && std::size_t(k) < table.places.size() ? table.places[std::size_t(k)].low
                                                              : 0;
    }
    return AddressPlus(table.low, std::int64_t(k) * EntryStride(table));
}

std::uint32_t RawEntry(TextImageAccess& access, const PointerTable& table, std::int32_t k) {
    if (!table.places.empty()) {
        if (k < 0 || std::size_t(k) >= table.places.size()) {
            return 0;
        }
        const PointerPlace& place = table.places[std::size_t(k)];
        if (place.high != 0) {
            std::uint32_t value = ByteAt(access, place.low);
            value |= std::uint32_t(ByteAt(access, place.high)) << 8;
            if (place.bank != 0) {
                value |= std::uint32_t(ByteAt(access, place.bank)) << 16;
            }
            return value;
        }
        std::array<std::uint8_t, 4> bytes{};
        const std::size_t size = std::size_t(std::clamp(table.size, 1, 4));
        access.read(place.low, std::span(bytes).first(size));
        return ReadPointerBytes(std::span(bytes).first(size), table.order) &
               PointerWidthMask(table.size);
    }
    if (table.high != 0) {
        std::uint32_t value = ByteAt(access, AddressPlus(table.low, k));
        value |= std::uint32_t(ByteAt(access, AddressPlus(table.high, k))) << 8;
        if (table.bank != 0) {
            value |= std::uint32_t(ByteAt(access, AddressPlus(table.bank, k))) << 16;
        }
        return value;
    }
    std::array<std::uint8_t, 4> bytes{};
    const std::size_t size = std::size_t(std::clamp(table.size, 1, 4));
    access.read(EntryPlace(table, k), std::span(bytes).first(size));
    return ReadPointerBytes(std::span(bytes).first(size), table.order) &
           PointerWidthMask(table.size);
}

int PointerBits(const PointerTable& table) {
    if (table.high != 0) {
        return table.bank != 0 ? 24 : 16;
    }
    return 8 * std::clamp(table.size, 1, 4);
}

std::int32_t EntryTargetAt(TextImageAccess& access, const PointerTable& table, std::uint32_t raw,
                           std::int32_t k) {
    if (table.base == PointerBase::Self) {
        return AddressPlus(EntryPlace(table, k), std::int64_t(raw) + table.first);
    }
    return EntryTarget(access, table, raw);
}

std::int32_t EntryTarget(TextImageAccess& access, const PointerTable& table, std::uint32_t raw) {
    if (table.base == PointerBase::Table) {
        return AddressPlus(table.low, std::int64_t(raw) + table.first);
    }
    if (!table.throughLayout) {
        return std::int32_t(raw + std::uint32_t(table.first));
    }
    const std::optional<std::int64_t> offset =
        access.pointerTarget(raw, PointerBits(table), table.context);
    if (!offset || *offset < 0 || *offset >= access.imageSize()) {
        return -1;
    }
    return std::int32_t(*offset);
}

std::int32_t StringAddress(TextImageAccess& access, const PointerTable& table, std::int32_t index) {
    if (table.freq == 0) {
        return SkipStrings(access, table.low, index);
    }
    std::int32_t group = index / table.freq;
    std::int32_t rest = index % table.freq;
    std::int32_t groupAddress = EntryTargetAt(access, table, RawEntry(access, table, group), group);
    return SkipStrings(access, groupAddress, rest);
}

namespace {

constexpr std::int32_t kBankSize = 0x10000;

// The banks of a table, each read once: entries are taken from these
// copies. Two tables in one bank share its copy.
class BankCopies {
  public:
    explicit BankCopies(TextImageAccess& access) : access_(access) {}

    std::span<const std::uint8_t> bankOf(std::int32_t position) {
        std::int32_t start = position & 0xFF0000;
        auto found = banks_.find(start);
        if (found == banks_.end()) {
            std::vector<std::uint8_t> bytes(kBankSize);
            access_.read(start, bytes);
            found = banks_.emplace(start, std::move(bytes)).first;
        }
        return found->second;
    }

  private:
    TextImageAccess& access_;
    std::map<std::int32_t, std::vector<std::uint8_t>> banks_;
};

// A walker over the entries of a table inside their banks. Position k is
// entry k counted from the table's starting position (negative before it).
class BankedEntries {
  public:
    BankedEntries(TextImageAccess& access, BankCopies& copies, const PointerTable& table)
        : access_(access), copies_(copies), table_(table), split_(table.high != 0),
          stride_(EntryStride(table)) {
        // The walk stays in the banks the table starts in.
        firstEntry_ = -stepsToBankStart(table.low);
        lastEntry_ = stepsToBankEnd(table.low);
        if (split_) {
            narrow(table.high);
            if (table.bank != 0) {
                narrow(table.bank);
            }
        }
    }

    [[nodiscard]] bool inside(std::int32_t k) const { return k >= firstEntry_ && k <= lastEntry_; }

    // The raw value of entry k plus the table's offset; k must be inside.
    [[nodiscard]] std::int32_t address(std::int32_t k) {
        std::uint32_t value;
        if (split_) {
            value = byteAt(AddressPlus(table_.low, k));
            value |= std::uint32_t(byteAt(AddressPlus(table_.high, k))) << 8;
            if (table_.bank != 0) {
                value |= std::uint32_t(byteAt(AddressPlus(table_.bank, k))) << 16;
            }
        } else {
            std::int32_t position = AddressPlus(table_.low, std::int64_t(k) * stride_);
            auto bank = copies_.bankOf(position);
            std::size_t at = std::size_t(position & 0xFFFF);
            const std::size_t size = std::size_t(std::clamp(table_.size, 1, 4));
            if (at + size <= bank.size()) {
                value = ReadPointerBytes(bank.subspan(at, size), table_.order);
            } else {
                // An entry that runs over the end of its bank (a table
                // given at the last bytes of a bank): each byte from the
                // bank it lies in.
                std::array<std::uint8_t, 4> bytes{};
                for (std::size_t i = 0; i < size; ++i) {
                    bytes[i] = byteAt(AddressPlus(position, std::int64_t(i)));
                }
                value = ReadPointerBytes(std::span(bytes).first(size), table_.order);
            }
            value &= PointerWidthMask(table_.size);
        }
        return EntryTargetAt(access_, table_, value, k);
    }

  private:
    // Entries that fit between the bank's start and `position`.
    [[nodiscard]] std::int32_t stepsToBankStart(std::int32_t position) const {
        return (position & 0xFFFF) / stride_;
    }
    // Further whole entries after the one at `position` inside its bank.
    [[nodiscard]] std::int32_t stepsToBankEnd(std::int32_t position) const {
        std::int32_t room = kBankSize - (position & 0xFFFF);
        return room / stride_ - 1;
    }
    void narrow(std::int32_t position) {
        firstEntry_ = std::max(firstEntry_, -stepsToBankStart(position));
        lastEntry_ = std::min(lastEntry_, stepsToBankEnd(position));
    }
    std::uint8_t byteAt(std::int32_t position) {
        return copies_.bankOf(position)[std::size_t(position & 0xFFFF)];
    }

    TextImageAccess& access_;
    BankCopies& copies_;
    const PointerTable& table_;
    bool split_;
    std::int32_t stride_;
    std::int32_t firstEntry_ = 0;
    std::int32_t lastEntry_ = 0;
};

} // namespace

std::int32_t AdjustTable(TextImageAccess& access, PointerTable& table) {
    if (table.base == PointerBase::Table) {
        // Values count from the table's first entry, which the walk is
        // looking for: it walks with the start it was given as a constant.
        PointerTable fixed = table;
        fixed.base = PointerBase::Offset;
        fixed.first = AddressPlus(table.first, table.low);
        const std::int32_t count = AdjustTable(access, fixed);
        table.first = AddressPlus(fixed.first, -std::int64_t(fixed.low));
        table.low = fixed.low;
        return count;
    }
    bool split = table.high != 0;
    if (!split && (table.size < 1 || table.size > 4)) {
        return 0;
    }
    std::int32_t freq = table.freq < 1 ? 1 : table.freq;
    BankCopies copies(access);
    BankedEntries entries(access, copies, table);
    std::int32_t count = 0;

    // Walk back while each group ends where the next begins, two entries
    // are equal, or an entry leads into the tail of the strings before.
    std::int32_t k = 0;
    std::int32_t last = 0;
    while (entries.inside(k - 1)) {
        std::int32_t cur = entries.address(k);
        std::int32_t prv = entries.address(k - 1);
        // Through the layout an entry that leads to no image byte ends
        // the table.
        if (prv > cur || (table.throughLayout && prv < 0)) {
            break;
        }
        if (prv == cur) {
            last = prv;
            --k;
            continue;
        }
        // Only the steps that pass are counted, so the forward walk checks
        // again from an entry that the walk back accepted.
        std::int32_t end = SkipStrings(access, prv, freq);
        if (end == cur || end == last) {
            ++count;
            last = end;
            --k;
            continue;
        }
        break;
    }
    // k is the first entry that passed.
    std::int32_t stride = EntryStride(table);
    table.low = AddressPlus(table.low, std::int64_t(k) * stride);
    LogDetailDecimal("low", table.low);
    if (split) {
        table.high = AddressPlus(table.high, k);
        LogDetailDecimal("high", table.high);
        if (table.bank != 0) {
            table.bank = AddressPlus(table.bank, k);
            LogDetailDecimal("bank", table.bank);
        }
    }

    // Walk forward from the first entry; the entries already passed on the
    // way back are taken as they are.
    PointerTable forward = table;
    BankedEntries ahead(access, copies, forward);
    std::int32_t i = count;
    while (true) {
        count = i + 1;
        if (!ahead.inside(i + 1)) {
            break;
        }
        std::int32_t a = ahead.address(i);
        std::int32_t b = ahead.address(i + 1);
        if (b < a) {
            break;
        }
        if (b == a) {
            ++i;
            continue;
        }
        std::int32_t end = SkipStrings(access, a, freq);
        if (end == b) {
            ++i;
            continue;
        }
        if (freq == 1 && SkipStrings(access, b, 1) == end) {
            ++i;
            continue;
        }
        break;
    }
    count *= freq;
    LogDetailDecimal("count", count);
    return count;
}

WalkEnd DescribeWalkEnd(TextImageAccess& access, const PointerTable& table, std::int32_t kept) {
    WalkEnd end;
    end.entry = kept;
    end.place = EntryPlace(table, kept);
    const std::int32_t size = table.high != 0 ? 1 : std::clamp(table.size, 1, 4);
    const std::int32_t lastByte = AddressPlus(end.place, size - 1);
    auto sameBank = [](std::int32_t a, std::int32_t b) { return (a & ~0xFFFF) == (b & ~0xFFFF); };
    bool inBank = sameBank(table.low, end.place) && sameBank(table.low, lastByte);
    if (table.high != 0) {
        inBank = inBank && sameBank(table.high, AddressPlus(table.high, kept));
    }
    if (!inBank) {
        return end;
    }
    const std::int32_t freq = std::max(table.freq, 1);
    const std::int32_t a =
        EntryTargetAt(access, table, RawEntry(access, table, kept - 1), kept - 1);
    end.value = RawEntry(access, table, kept);
    const std::int32_t b = EntryTargetAt(access, table, end.value, kept);
    end.target = b;
    if (b < 0 || b >= access.imageSize()) {
        end.why = WalkEnd::Why::Outside;
        return end;
    }
    if (b < a) {
        end.why = WalkEnd::Why::OutOfOrder;
        return end;
    }
    const std::int32_t stringsEnd = SkipStrings(access, a, freq);
    if (b > stringsEnd) {
        // Padding is a run of one byte value; other bytes between are
        // strings the entry skips.
        end.gap = std::int64_t(b) - stringsEnd;
        std::vector<std::uint8_t> between(std::size_t(std::min<std::int64_t>(end.gap, 256)));
        access.read(stringsEnd, between);
        const bool run = std::all_of(between.begin(), between.end(),
                                     [&between](std::uint8_t v) { return v == between[0]; });
        end.why = run ? WalkEnd::Why::Padding : WalkEnd::Why::OutOfOrder;
        return end;
    }
    end.why = WalkEnd::Why::IntoString;
    return end;
}
