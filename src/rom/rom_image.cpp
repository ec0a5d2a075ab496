/*
 * Keeps the one loaded ROM image of the process and brings in its bytes page by page. LoadImage
 * finds the file's kind from its extension, works out the header size, takes the file lock and
 * fills the slot without reading image data; LoadImagePage later reads single pages into that
 * slot. The queries on the loaded image go through TheRomImage().current(), which is null unless a
 * load succeeded and no release followed. Kelvarin_ReleaseROM frees the slot, and a new load is
 * refused until then.
 */
#include "rom/rom_image.h"

#include "common/ascii.h"
#include "common/file_names.h"
#include "messages/error_record.h"
#include "messages/lock_wait.h"
#include "messages/message_ids.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <cctype>
#include <climits>

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. In rows with header_by_size set, the header size is only the fallback for lengths
// that do not decide the matter.
const std::vector<RomExtension>& RomExtensionTable() {
    // New rows go at the end: the row index is what the run log shows.
    static const std::vector<RomExtension> table = {
        {"nes", SystemType::Nes, 16, false},         {"smc", SystemType::Snes, 512, true},
        {"fig", SystemType::Snes, 512, true},        {"gb", SystemType::GameBoy, 0, false},
        {"gbc", SystemType::GameBoy, 0, false},      {"smd", SystemType::Genesis, 0, false},
        {"ngp", SystemType::NeoGeoPocket, 0, false}, {"sfc", SystemType::Snes, 0, false},
        {"swc", SystemType::Snes, 512, true},        {"md", SystemType::Genesis, 0, false},
        {"gen", SystemType::Genesis, 0, false},      {"ngc", SystemType::NeoGeoPocket, 0, false},
        {"bin", SystemType::Genesis, 0, false},      {"68k", SystemType::Genesis, 0, false},
    };
    return table;
}

std::int32_t CopierHeaderSize(const RomExtension& kind, std::int64_t fileLength) {
    // An empty file is no image either way: it keeps the table's header
    // and is refused as shorter than it.
    if (!kind.header_by_size || fileLength <= 0) {
        return kind.header_size;
    }
    // ROM data comes in whole KiB, so 512 bytes left over are taken as a copier header: a length
    // of 524800 gives 512, and 524288 gives 0.
    if (fileLength % 1024 == 512) {
        return 512;
    }
    if (fileLength % 1024 == 0) {
        return 0;
    }
    return kind.header_size;
}

int FindRomType(std::string_view extension) {
    const auto& table = RomExtensionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (EqualsIgnoringCase(extension, table[row].extension)) {
            return int(row);
        }
    }
    return -1;
}

std::int32_t CopierHeaderOfFile(std::string_view path, std::int64_t fileLength, bool copierOnly) {
    const std::optional<std::size_t> dot = RomExtensionStart(path);
    const int row = dot ? FindRomType(path.substr(*dot + 1)) : -1;
    if (row < 0) {
        return 0;
    }
    const RomExtension& kind = RomExtensionTable()[std::size_t(row)];
    // With copierOnly the 16 header bytes of a `.nes` file are reported as 0, since that row does
    // not go by size.
    if (copierOnly && !kind.header_by_size) {
        return 0;
    }
    const std::int32_t header = CopierHeaderSize(kind, fileLength);
    // A file no longer than its header has no image behind it, so no header is reported.
    return fileLength > header ? header : 0;
}

std::optional<std::size_t> RomExtensionStart(std::string_view path) {
    // Sets name their files "Game (v1.1).sfc": the extension follows the
    // last full stop.
    return LastExtensionDot(path);
}

void RomSlot::setTouched(std::int64_t page) {
    if (page < 0) {
        return;
    }
    // The flags grow on demand, and pages skipped over start as false.
    if (std::uint64_t(page) >= touched.size()) {
        touched.resize(std::size_t(page) + 1, false);
    }
    touched[std::size_t(page)] = true;
}

const std::vector<std::uint8_t>* RomSlot::cachedPage(std::int64_t page) const {
    // An empty vector marks a page that has not been read, as LoadImagePage stores a full-size
    // buffer. The returned pointer holds until the page is read again or the pages are cleared.
    if (page < 0 || std::uint64_t(page) >= pages.size() || pages[std::size_t(page)].empty()) {
        return nullptr;
    }
    return &pages[std::size_t(page)];
}

RomSlot* RomImage::current() {
    if (current_slot < 0 || current_slot >= kSlotCount || !slots[current_slot].loaded) {
        return nullptr;
    }
    return &slots[current_slot];
}

RomImage& TheRomImage() {
    static RomImage image;
    return image;
}

std::optional<RomMapping>& GivenMapping() {
    static std::optional<RomMapping> given;
    return given;
}

int& CurrentRomHandle() {
    // LoadImage returns the slot index plus 1, so 0 is never a handle that a load gave out.
    static int handle = 0;
    return handle;
}

namespace rom {

Result<int> LoadImage(const char* path) {
    LogEntry("Kelvarin_LoadROM", {path});
    RomImage& image = TheRomImage();
    // Kelvarin_ReleaseROM leaves the pending queue and the touched flags behind, and this reset
    // keeps them from reaching the next image. It runs before the path is checked, so a load that
    // fails clears them too.
    if (image.slots_in_use == 0) {
        for (RomSlot& slot : image.slots) {
            slot = RomSlot{};
        }
    }

    const std::optional<std::string> named = path ? std::optional<std::string>(path) : std::nullopt;
    std::string_view pathText = path ? std::string_view(path) : std::string_view();
    std::optional<std::size_t> dot = RomExtensionStart(pathText);
    if (!dot) {
        return Diagnostic::of(KVERR_FILE_NOEXT, named);
    }
    int row = FindRomType(pathText.substr(*dot + 1));
    LogDetailDecimal("ROMtype", row);
    if (row < 0) {
        return Diagnostic::of(KVERR_FILE_BADEXT, named, {std::string(pathText.substr(*dot))});
    }

    int index = 0; // the table's one slot
    RomSlot& slot = image.slots[index];
    if (slot.loaded) {
        return Diagnostic::of(KVERR_FILE_TOOMANY, named, {"ROMs"});
    }

    std::string fileName(pathText);
    platform::FileLock lock;
    // The lock stays in the local variable until every check has passed; only then is it moved to
    // the slot, where Kelvarin_ReleaseROM releases it.
    if (Status locked = TakeFileLock(lock, fileName); !locked) {
        return locked.diagnostic();
    }
    platform::RandomAccessFile file;
    if (!file.open(fileName, platform::RandomAccessFile::Mode::Read)) {
        return Diagnostic::of(KVERR_FILE_NOREAD, named);
    }
    const RomExtension& kind = RomExtensionTable()[std::size_t(row)];
    const std::int64_t fileLength = file.length();
    file.close();
    const std::int32_t headerSize = CopierHeaderSize(kind, fileLength);
    std::int64_t imageSize = fileLength - headerSize;
    if (imageSize < 0) {
        // Shorter than its own copier header: there is no image at all.
        return Diagnostic::of(KVERR_FILE_INVALID, named, {"ROM image"});
    }
    // slot.size is 32 bits wide, so the 64-bit length is tested before the cast.
    if (imageSize > INT32_MAX) {
        return Diagnostic::of(KVERR_UNSUPPORTED, "unknown", {"ROM images of 2 GiB or more"});
    }

    slot.system_type = kind.system_type;
    slot.header_size = headerSize;
    slot.file_name = fileName;
    slot.size = std::int32_t(imageSize);
    // Each started 64 KiB gets an empty entry, and an exact multiple gets one more: 80000h bytes
    // give 9 entries, pages 0 to 8.
    slot.pages.assign(std::size_t(slot.size >> 16) + 1, {});
    slot.pending.clear();
    slot.mapping = RomMapping{};
    slot.headerSearched = false;
    slot.loaded = true;
    slot.lock = std::move(lock);
    image.current_slot = index;

    LogDetailHex("ROMsize", std::uint32_t(slot.size));
    LogDetailDecimal("headersize", slot.header_size);
    if (index == image.slots_in_use) {
        ++image.slots_in_use;
    }
    return index + 1;
}

} // namespace rom

int Kelvarin_LoadROM(const char* path) {
    const Result<int> handle = rom::LoadImage(path);
    return handle ? handle.value() : Report(handle.diagnostic());
}

int Kelvarin_ReleaseROM(int handle) {
    RomImage& image = TheRomImage();
    // -1 means the current slot; other handles count from 1. A handle that is unknown or already
    // released is no error and returns 1 as well.
    int index = handle == -1 ? image.current_slot : handle - 1;
    if (index < 0 || index >= image.slots_in_use || index >= RomImage::kSlotCount ||
        !image.slots[index].loaded) {
        return 1;
    }
    RomSlot& slot = image.slots[index];
    slot.pages.clear();
    slot.pages.shrink_to_fit();
    slot.file_name.clear();
    slot.mapping = RomMapping{};
    slot.headerSearched = false;
    // From here on current() returns null, so the size, system type and header size still in the
    // slot are not seen by the queries.
    slot.loaded = false;
    slot.lock.release();
    // The pending queue and the touched flags stay until the next load.
    image.slots_in_use = 0;
    return 1;
}

std::int32_t Kelvarin_GetROMSize() {
    RomSlot* slot = TheRomImage().current();
    return slot ? slot->size : 0;
}

SystemType CurrentSystemType() {
    RomSlot* slot = TheRomImage().current();
    return slot ? slot->system_type : SystemType::None;
}

std::string CurrentRomFileName() {
    RomSlot* slot = TheRomImage().current();
    return slot ? slot->file_name : std::string();
}

std::int32_t CurrentRomHeaderSize() {
    RomSlot* slot = TheRomImage().current();
    return slot ? slot->header_size : 0;
}

bool RequestChecksumFix() {
    RomSlot* slot = TheRomImage().current();
    if (!slot ||
        (slot->system_type != SystemType::Snes && slot->system_type != SystemType::Genesis &&
         slot->system_type != SystemType::GameBoy)) {
        return false;
    }
    // This only sets a flag in the slot; no byte of the image changes here.
    slot->fixChecksums = true;
    return true;
}

namespace rom {

Status LoadImagePage(std::int32_t page) {
    RomSlot* slot = TheRomImage().current();
    if (!slot) {
        return Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown");
    }
    if (page < 0 || std::size_t(page) >= slot->pages.size()) {
        return Diagnostic::of(KVERR_FILE_NOREAD, slot->file_name);
    }
    platform::RandomAccessFile file;
    if (!file.open(slot->file_name, platform::RandomAccessFile::Mode::Read)) {
        return Diagnostic::of(KVERR_FILE_NOREAD, slot->file_name);
    }
    std::vector<std::uint8_t> buffer(kRomPageSize, 0);
    // The product is taken in 64 bits so that it cannot overflow. Pages count from the image's
    // start: with a 512-byte header, page 0 begins at file offset 512.
    std::int64_t offset = std::int64_t(slot->header_size) + std::int64_t(page) * kRomPageSize;
    // At the end of the file fewer bytes arrive; the rest stay 0.
    (void)file.readAt(offset, buffer.data(), buffer.size());
    // Reading a page again replaces its buffer, along with any change made in it.
    slot->pages[std::size_t(page)] = std::move(buffer);
    return {};
}

} // namespace rom

int LoadPage(std::int32_t page) {
    const Status loaded = rom::LoadImagePage(page);
    return loaded ? 1 : Report(loaded.diagnostic());
}
