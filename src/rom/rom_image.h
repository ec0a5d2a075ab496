// The one loaded ROM image: its system type, copier header, size, page
// cache, pending patches and touched pages, and the handle the command
// handlers keep.
#pragma once

#include "messages/diagnostic.h"
#include "platform/file_system.h"
#include "rom/rom_mapping.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SystemType { None = 0, Nes = 1, Snes = 4, GameBoy = 6, Genesis = 7, NeoGeoPocket = 8 };

// Bytes in one page of the cache.
inline constexpr std::int32_t kRomPageSize = 65536;

// One row of the extension table: what a file extension says about the
// image it names.
struct RomExtension {
    const char* extension;
    SystemType system_type;
    std::int32_t header_size;
    // Whether the file's size tells if the copier header is there (the
    // copiers' formats, whose files come both with and without one).
    bool header_by_size;
};

// The rows in table order; the row index is what the run log calls
// "ROMtype".
const std::vector<RomExtension>& RomExtensionTable();

// The copier header of a file of `fileLength` bytes with the extension
// `kind`: where the size decides, a size that leaves 512 over a multiple
// of 1024 has a 512-byte header and a non-zero multiple of 1024 has none;
// any other size, and every other extension, keeps the table's header
// size.
std::int32_t CopierHeaderSize(const RomExtension& kind, std::int64_t fileLength);

// Row index of `extension` (compared ignoring case), or -1.
int FindRomType(std::string_view extension);

// The copier header of the file `path`, `fileLength` bytes long, as its
// extension says (0 for an unknown extension or a file shorter than the
// header). With `copierOnly` only the headers that copiers add in front
// of an image (the formats whose size tells) count; the NES header, which
// the image needs, then counts as none.
std::int32_t CopierHeaderOfFile(std::string_view path, std::int64_t fileLength, bool copierOnly);

// Position of the full stop that starts the extension of `path`: the
// last full stop of its last component (after the last '/' or '\'), or
// nullopt when that component has none.
std::optional<std::size_t> RomExtensionStart(std::string_view path);

// One queued write. `address` is kept as the caller passed it: an image
// offset, or a CPU address when it exceeds the image size.
struct PendingPatch {
    std::vector<std::uint8_t> data;
    std::int32_t address = 0;
    [[nodiscard]] std::int32_t length() const { return std::int32_t(data.size()); }
};

struct RomSlot {
    std::string file_name;
    SystemType system_type = SystemType::None;
    std::int32_t header_size = 0;
    std::int32_t size = 0;
    // True while the slot holds a loaded image (it has a page table).
    bool loaded = false;
    // The page table: one entry per page, empty while the page is not
    // cached, else kRomPageSize bytes (past the image's end they are 0
    // and not part of the image).
    std::vector<std::vector<std::uint8_t>> pages;
    std::list<PendingPatch> pending;
    // One flag per page a pending patch starts in; grows on demand, so
    // images have no page limit.
    std::vector<bool> touched;
    // How CPU addresses map to offsets in this image: computed on first
    // need, gone with the image.
    RomMapping mapping;
    // Whether the internal header has been looked for.
    bool headerSearched = false;
    // Whether saving recomputes the checksums the cartridge header
    // carries (asked for by a patch file; off by default).
    bool fixChecksums = false;
    // Held from loading to releasing, so that another run that changes
    // the same file waits until this one has saved.
    platform::FileLock lock;

    [[nodiscard]] std::int32_t pageCount() const {
        return size <= 0 ? 0 : (size - 1) / kRomPageSize + 1;
    }
    [[nodiscard]] bool isTouched(std::int64_t page) const {
        return page >= 0 && std::uint64_t(page) < touched.size() && touched[std::size_t(page)];
    }
    void setTouched(std::int64_t page);
    // The cached bytes of `page`, or nullptr when it is not cached.
    [[nodiscard]] const std::vector<std::uint8_t>* cachedPage(std::int64_t page) const;
};

// The process-wide image: a table with room for one slot.
class RomImage {
  public:
    static constexpr int kSlotCount = 1;
    RomSlot slots[kSlotCount];
    int slots_in_use = 0;
    int current_slot = 0;

    // The current slot when it holds an image, else nullptr.
    [[nodiscard]] RomSlot* current();
};

RomImage& TheRomImage();

// The handle of the image the running command loaded, or 0. The console
// releases the image through it when a run ends (ReleaseCurrentImage).
int& CurrentRomHandle();

// The layout given on the command line (--mapping), which every image of
// the run maps by instead of what its header says; nullopt: detect.
std::optional<RomMapping>& GivenMapping();

namespace rom {

// Loads the image named by `path`: its type and copier header from the
// extension, its size from the file; pages are read on first access.
// Returns the handle (1), or the failure (no or an unknown extension, an
// image already loaded, the file locked by another run, unreadable or
// shorter than its copier header, 2 GiB or more).
Result<int> LoadImage(const char* path);

// Reads page `page` of the current image into the cache; fails with
// KVERR_FILE_NOREAD when the file does not open or the page lies outside
// the image.
Status LoadImagePage(std::int32_t page);

} // namespace rom

// The library-level calls over the two above: the handle (1) or 1, or 0
// with the failure stored as the last error.
int Kelvarin_LoadROM(const char* path);
int LoadPage(std::int32_t page);

// Frees the slot of `handle` (-1: the current slot); always returns 1.
int Kelvarin_ReleaseROM(int handle);

// The current image's size in bytes (0 when none is loaded).
std::int32_t Kelvarin_GetROMSize();

// The current image's type, file name and copier header size (None, the
// empty text and 0 when no image is loaded).
SystemType CurrentSystemType();
std::string CurrentRomFileName();
std::int32_t CurrentRomHeaderSize();

// Asks the next save of the current image to recompute the checksums its
// cartridge header carries (Super NES, Genesis, Game Boy). False, and
// nothing asked, when no image is loaded or its system has no such
// checksum (NES, Neo Geo Pocket).
bool RequestChecksumFix();
