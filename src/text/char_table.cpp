#include "text/char_table.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "messages/error_record.h"
#include "messages/run_log.h"

#include <algorithm>
#include <cctype>

Font::Font()
    : entryFlags(257, 0), entryTexts(257, kNoText), twoByteCodes(1, 0), twoByteIndex(65536, 0) {}

bool Font::hasTerminal() const {
    const int count = std::min<int>(entryCount(), static_cast<int>(entryFlags.size()));
    for (int entry = 0; entry < count; ++entry) {
        if (entryFlags[static_cast<std::size_t>(entry)] & ENTRY_TERMINAL) {
            return true;
        }
    }
    return false;
}

int Font::parameterCount(std::uint8_t code) const {
    if (leadBytes[code]) {
        return paramBytes[code];
    }
    const std::uint8_t flags = entryFlags[code];
    const int byFlags = (flags & ENTRY_PARAM2) ? 2 : (flags & ENTRY_PARAM) ? 1 : 0;
    return std::max<int>(byFlags, (flags & ENTRY_PARAM) ? paramBytes[code] : 0);
}

ParamFormat Font::parameterFormat(std::uint8_t code, int index) const {
    if (index < 0 || index >= kMaxParams) {
        return PARAM_HEX;
    }
    return static_cast<ParamFormat>((paramFormats[code] >> (2 * index)) & 3U);
}

void Font::setParameterFormat(std::uint8_t code, int index, ParamFormat format) {
    if (index < 0 || index >= kMaxParams) {
        return;
    }
    const auto shift = static_cast<unsigned>(2 * index);
    paramFormats[code] = (paramFormats[code] & ~(3U << shift)) | (std::uint32_t(format) << shift);
}

void Font::setParameterCount(std::uint8_t code, int count) {
    std::uint8_t& flags = entryFlags[code];
    flags &= static_cast<std::uint8_t>(~(ENTRY_PARAM | ENTRY_PARAM2));
    if (count >= 1 || leadBytes[code]) {
        flags |= ENTRY_PARAM;
    }
    if (count >= 2) {
        flags |= ENTRY_PARAM2;
    }
    paramBytes[code] = static_cast<std::uint8_t>(count);
    paramFormats[code] = 0;
}

bool Font::addParameter(int entry) {
    std::uint8_t& flags = entryFlags[static_cast<std::size_t>(entry)];
    if (entry < 256) {
        std::uint8_t& count = paramBytes[static_cast<std::size_t>(entry)];
        if (count >= kMaxParams) {
            return false;
        }
        // A byte whose flags alone declared its parameters counts those
        // first; a lead byte's ENTRY_PARAM belongs to its pairs.
        if (!leadBytes[static_cast<std::size_t>(entry)]) {
            count = static_cast<std::uint8_t>(std::max<int>(count, (flags & ENTRY_PARAM2)  ? 2
                                                                   : (flags & ENTRY_PARAM) ? 1
                                                                                           : 0));
        }
        ++count;
    }
    flags |= (flags & ENTRY_PARAM) ? ENTRY_PARAM2 : ENTRY_PARAM;
    return true;
}

void Font::reserveEntry(int entry) {
    const auto needed = static_cast<std::size_t>(entry) + 1;
    if (entryFlags.size() < needed) {
        entryFlags.resize(needed, 0);
    }
    if (entryTexts.size() < needed) {
        entryTexts.resize(needed, kNoText);
    }
}

CharTable::CharTable() = default;

namespace {

// Tails are hashed as polynomials modulo the prime 2^61 - 1, read from
// the tail's end, so that the hashes of all tails of a text come in one
// pass from its last character to its first. (A modulus of 2^64 would let
// a crafted table give many texts one hash.)
constexpr std::uint64_t kTailModulus = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kTailBase = 0x1F2E3D4C5B6A798ull % kTailModulus;

std::uint64_t Reduce(std::uint64_t x) {
    x = (x & kTailModulus) + (x >> 61);
    return x >= kTailModulus ? x - kTailModulus : x;
}

// a * b modulo 2^61 - 1, for a and b below it, in 64-bit halves.
std::uint64_t MultiplyModulo(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a1 = a >> 32, a0 = a & 0xFFFFFFFFu;
    const std::uint64_t b1 = b >> 32, b0 = b & 0xFFFFFFFFu;
    const std::uint64_t high = a1 * b1;             // times 2^64, which is 8
    const std::uint64_t middle = a1 * b0 + a0 * b1; // times 2^32
    const std::uint64_t low = a0 * b0;
    std::uint64_t sum = Reduce(high << 3);
    sum = Reduce(sum + (middle >> 29) + ((middle & 0x1FFFFFFFu) << 32));
    return Reduce(sum + Reduce(low));
}

std::uint64_t TailStep(std::uint64_t hash, unsigned char c) {
    return Reduce(MultiplyModulo(hash, kTailBase) + c + 1);
}

std::uint64_t TailHash(std::string_view text) {
    std::uint64_t hash = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        hash = TailStep(hash, static_cast<unsigned char>(text[i - 1]));
    }
    return hash;
}

// The 32 bits of a tail's hash that its cell keeps, in the cell's high
// half; they also choose the cell, so that growing needs no text.
std::uint64_t TailFingerprint(std::uint64_t hash) {
    return (hash >> 29) << 32;
}

std::size_t TailCell(std::uint64_t fingerprint, std::size_t mask) {
    const std::uint64_t x = (fingerprint >> 32) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x >> 20) & mask;
}

} // namespace

std::int32_t CharTable::findTail(std::string_view text, std::uint64_t hash) const {
    if (tails_.empty()) {
        return -1;
    }
    const std::size_t mask = tails_.size() - 1;
    const std::uint64_t fingerprint = TailFingerprint(hash);
    for (std::size_t cell = TailCell(fingerprint, mask); tails_[cell] != 0;
         cell = (cell + 1) & mask) {
        if ((tails_[cell] & ~std::uint64_t(0xFFFFFFFFu)) == fingerprint) {
            const auto position = static_cast<std::int32_t>((tails_[cell] & 0xFFFFFFFFu) - 1);
            if (poolText(position) == text) {
                return position;
            }
        }
    }
    return -1;
}

void CharTable::indexTails(std::size_t from) {
    std::vector<std::uint64_t> hashes;
    std::size_t end = pool_.find('\0', from);
    for (; end != std::string::npos; from = end + 1, end = pool_.find('\0', from)) {
        // The hashes of the text's tails, the empty one first.
        hashes.assign(1, 0);
        for (std::size_t at = end; at > from; --at) {
            hashes.push_back(TailStep(hashes.back(), static_cast<unsigned char>(pool_[at - 1])));
        }
        // From the whole text to shorter tails: once a tail is known, so
        // are all of its own tails.
        for (std::size_t length = hashes.size(); length-- > 0;) {
            const std::size_t at = end - length;
            const std::string_view tail(pool_.data() + at, length);
            if (findTail(tail, hashes[length]) >= 0) {
                break;
            }
            if ((tailCount_ + 1) * 2 > tails_.size()) {
                // Grows to keep at least half the cells empty.
                std::vector<std::uint64_t> grown(std::max<std::size_t>(1024, tails_.size() * 2));
                const std::size_t mask = grown.size() - 1;
                for (std::uint64_t cell : tails_) {
                    if (cell != 0) {
                        std::size_t k = TailCell(cell, mask);
                        while (grown[k] != 0) {
                            k = (k + 1) & mask;
                        }
                        grown[k] = cell;
                    }
                }
                tails_ = std::move(grown);
            }
            const std::size_t mask = tails_.size() - 1;
            std::size_t cell = TailCell(TailFingerprint(hashes[length]), mask);
            while (tails_[cell] != 0) {
                cell = (cell + 1) & mask;
            }
            tails_[cell] = TailFingerprint(hashes[length]) | (std::uint64_t(at) + 1);
            ++tailCount_;
        }
    }
}

std::int32_t CharTable::intern(std::string_view text) {
    // A stored text ends at its NUL, so an equal text or the tail of a
    // longer one is the first place where the text with its NUL appears:
    // the tail index finds it at once. A text that holds a NUL itself is
    // looked for in the pool.
    std::string wanted(text);
    wanted.push_back('\0');
    if (text.find('\0') == std::string_view::npos) {
        if (const std::int32_t at = findTail(text, TailHash(text)); at >= 0) {
            return at;
        }
    } else if (std::size_t found = pool_.find(wanted); found != std::string::npos) {
        return static_cast<std::int32_t>(found);
    }
    auto position = static_cast<std::int32_t>(pool_.size());
    pool_ += wanted;
    indexTails(static_cast<std::size_t>(position));
    ++version_; // the pool may have moved
    return position;
}

std::string_view CharTable::poolText(std::int32_t position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= pool_.size()) {
        return {};
    }
    std::string_view rest(pool_);
    rest.remove_prefix(static_cast<std::size_t>(position));
    return rest.substr(0, rest.find('\0'));
}

const Font* Font::table(int number) const {
    if (number == 0) {
        return this;
    }
    if (number < 0 || static_cast<std::size_t>(number) > tables.size()) {
        return nullptr;
    }
    return tables[static_cast<std::size_t>(number) - 1].get();
}

int TableNumber(const Font& font, std::string_view id) {
    if (id.empty()) {
        return -1;
    }
    if (font.id == id) {
        return 0;
    }
    for (std::size_t i = 0; i < font.tables.size(); ++i) {
        if (font.tables[i]->id == id) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

const PendingSwitch* ResolveSwitches(Font& font, std::span<const PendingSwitch> switches) {
    for (const PendingSwitch& s : switches) {
        const int number = TableNumber(font, s.name);
        if (number < 0) {
            return &s;
        }
        s.table->switchTo[s.code] = static_cast<std::uint8_t>(number + 1);
        s.table->switchCount[s.code] = s.count;
        font.switches = true;
    }
    return nullptr;
}

std::optional<std::string_view> CharTable::text(int slotIndex, int entry) const {
    if (slotIndex < 0 || slotIndex >= kSlotCount) {
        return std::nullopt;
    }
    return textOf(fonts_[static_cast<std::size_t>(slotIndex)], entry);
}

std::optional<std::string_view> CharTable::textOf(const Font& font, int entry) const {
    if (entry < 0 || static_cast<std::size_t>(entry) >= font.entryTexts.size()) {
        return std::nullopt;
    }
    std::int32_t position = font.entryTexts[static_cast<std::size_t>(entry)];
    if (position == Font::kNoText) {
        return std::nullopt;
    }
    return poolText(position);
}

void CharTable::setText(int slotIndex, int entry, std::string_view text) {
    if (slotIndex < 0 || slotIndex >= kSlotCount || entry < 0) {
        return;
    }
    Font& font = fonts_[static_cast<std::size_t>(slotIndex)];
    font.reserveEntry(entry);
    font.entryTexts[static_cast<std::size_t>(entry)] = intern(text);
    ++version_;
}

int CharTable::addTwoByteCode(Font& font, std::uint16_t code) {
    const int k = font.twoByteCount;
    font.reserveEntry(256 + k);
    if (font.twoByteCodes.size() <= static_cast<std::size_t>(k)) {
        font.twoByteCodes.resize(static_cast<std::size_t>(k) + 1, 0);
    }
    font.twoByteIndex[code] = k;
    font.twoByteCodes[static_cast<std::size_t>(k)] = code;
    font.entryFlags[code >> 8] |= ENTRY_PARAM;
    font.leadBytes.set(code >> 8);
    font.twoByteCount = k + 1;
    return 256 + k;
}

namespace {

// True when the name's extension (after the last '.', with no '/' or '\\'
// after it) is tbl in any letter case.
bool IsThingyName(const std::string& name) {
    return LastExtensionDot(name) && EqualsIgnoringCase(LastExtension(name), "tbl");
}

} // namespace

bool CharTable::slotsFull(const std::string& file, TableLoadResult& result) const {
    if (loaded_ < kSlotCount) {
        return false;
    }
    result.font = 0;
    result.messages.push_back({KVERR_FILE_TOOMANY, file, 0, 0, "fonts", ""});
    return true;
}

TableLoadResult CharTable::load(const std::string& file) {
    TableLoadResult result;
    if (slotsFull(file, result)) {
        return result;
    }
    ++version_;
    result = IsThingyName(file) ? loadThingy(file) : loadTableFile(file);
    ++version_;
    return result;
}

CharTable& TheCharTable() {
    static CharTable table;
    return table;
}

namespace text {

Result<int> LoadFont(const char* file) {
    LogEntry("Kelvarin_LoadFont", {file});
    if (!file) {
        return Diagnostic::of(KVERR_FILE_NOREAD);
    }
    const TableLoadResult result = TheCharTable().load(file);
    // Every message of a load that filled a font is a warning; a failed
    // load ends with the message that stopped it.
    const std::size_t warnings = result.font != 0 || result.messages.empty()
                                     ? result.messages.size()
                                     : result.messages.size() - 1;
    for (std::size_t k = 0; k < warnings; ++k) {
        Report(result.messages[k].diagnostic());
    }
    if (result.font != 0) {
        return result.font;
    }
    if (result.messages.empty()) {
        // A load that stops without a message leaves the last error as it was.
        return ReportedLastError();
    }
    return result.messages.back().diagnostic();
}

} // namespace text

int Kelvarin_LoadFont(const char* file) {
    const Result<int> font = text::LoadFont(file);
    return font ? font.value() : Report(font.diagnostic());
}
