#include "text/char_table.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "messages/error_record.h"
#include "messages/run_log.h"

#include <algorithm>
#include <cctype>

Font::Font() : twoByteIndex(65536, 0) {
    entryTexts.fill(kNoText);
}

bool Font::hasTerminal() const {
    const int count = std::min(entryCount(), kEntryCount);
    for (int entry = 0; entry < count; ++entry) {
        if (entryFlags[static_cast<std::size_t>(entry)] & ENTRY_TERMINAL) {
            return true;
        }
    }
    return false;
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

std::optional<std::string_view> CharTable::text(int slotIndex, int entry) const {
    if (slotIndex < 0 || slotIndex >= kSlotCount || entry < 0 || entry >= Font::kEntryCount) {
        return std::nullopt;
    }
    std::int32_t position = slot(slotIndex).entryTexts[static_cast<std::size_t>(entry)];
    if (position == Font::kNoText) {
        return std::nullopt;
    }
    return poolText(position);
}

void CharTable::setText(int slotIndex, int entry, std::string_view text) {
    if (slotIndex < 0 || slotIndex >= kSlotCount || entry < 0 || entry >= Font::kEntryCount) {
        return;
    }
    slot(slotIndex).entryTexts[static_cast<std::size_t>(entry)] = intern(text);
}

int CharTable::addTwoByteCode(Font& font, std::uint16_t code) {
    const int k = font.twoByteCount;
    if (k > Font::kMaxTwoByteCodes) {
        return 0;
    }
    font.twoByteIndex[code] = static_cast<std::uint16_t>(k);
    font.twoByteCodes[static_cast<std::size_t>(k)] = code;
    font.entryFlags[code >> 8] |= ENTRY_PARAM;
    font.twoByteCount = static_cast<std::uint16_t>(k + 1);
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
    return IsThingyName(file) ? loadThingy(file) : loadTableFile(file);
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
