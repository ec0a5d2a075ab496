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

std::int32_t CharTable::intern(std::string_view text) {
    // A stored text ends at its NUL, so searching for the text with its NUL
    // finds an equal text or the tail of a longer one.
    std::string wanted(text);
    wanted.push_back('\0');
    std::size_t found = pool_.find(wanted);
    if (found != std::string::npos) {
        return static_cast<std::int32_t>(found);
    }
    auto position = static_cast<std::int32_t>(pool_.size());
    pool_ += wanted;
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

int Kelvarin_LoadFont(const char* file) {
    LogEntry("Kelvarin_LoadFont", {file});
    if (!file) {
        return Kelvarin_SetLastError(KVERR_FILE_NOREAD, nullptr);
    }
    TableLoadResult result = TheCharTable().load(file);
    for (const TableMessage& m : result.messages) {
        Kelvarin_SetLastError(m.code, m.file, m.line, m.column, m.data0, m.data1);
    }
    return result.font;
}
