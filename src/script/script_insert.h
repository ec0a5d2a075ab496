// The script inserter: reads a script file (a dump with its translation
// written in), encodes its strings with a font, packs them into the text
// block and rebuilds the pointer table, and queues both as pending
// patches of the loaded image. A string whose text is still its dump
// marker is inserted as it stands; one warning line on standard error
// counts such strings and names the first.
#pragma once

#include "messages/diagnostic.h"
#include "rom/image_view.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CharTable;

// What the inserter needs from the image and the character table: the
// image through its view (its size, the address rule, queued writes), the
// table, and the layout's rules for pointers and rooms. The real one
// works on the loaded image and the process-wide table; a test gives an
// image in memory, which records what is queued, and a table of its own.
class InsertionAccess {
  public:
    explicit InsertionAccess(rom::ImageView& image) : image_(image) {}
    virtual ~InsertionAccess() = default;
    InsertionAccess(const InsertionAccess&) = delete;
    InsertionAccess& operator=(const InsertionAccess&) = delete;

    [[nodiscard]] rom::ImageView& image() { return image_; }
    // Size of the image in bytes.
    [[nodiscard]] std::int32_t imageSize() { return std::int32_t(image_.size()); }
    // Image offset of a ROM address (an offset, or a CPU address above
    // the image size); the image's failure when it has none.
    [[nodiscard]] Result<std::int64_t> imageOffset(std::int32_t address);
    // Queues `bytes` for the image at ROM address `address`; the image's
    // failure when the address names no offset or the write is refused.
    [[nodiscard]] Status queuePatch(std::span<const std::uint8_t> bytes, std::int32_t address);

    // The table that strings are encoded with.
    virtual CharTable& table() = 0;
    // Loads the table file `name` (a script's load line) into table();
    // the table's failure, at its own file, line and column, when it does
    // not load.
    [[nodiscard]] virtual Status loadTable(const std::string& name) = 0;

    // The layout's rules, by the view's mapping (an image without a layout
    // has none of them).

    // Where the image has a CPU layout: the pointer value of the byte at
    // image offset `offset` (its CPU address; nullopt where the CPU sees
    // no such byte). Without a layout: nullopt everywhere.
    [[nodiscard]] std::optional<std::uint32_t> pointerValue(std::int64_t offset) {
        return image_.pointerValue(offset);
    }
    // The image offset where the bytes the CPU sees one after another from
    // `offset` end (INT64_MAX without a layout).
    [[nodiscard]] std::int64_t windowEnd(std::int64_t offset) { return image_.windowEnd(offset); }
    // The parts of the image a text room must never cover besides its
    // tables: the cartridge header, the vectors.
    using Protected = ImageRange;
    [[nodiscard]] std::vector<Protected> protectedRanges() { return image_.protectedRanges(); }
    // The image offset of a CPU address written with its bank apart
    // ("05:8800h"); nullopt where it names no byte of the image (or the
    // text is no such address).
    [[nodiscard]] std::optional<std::int64_t> bankedOffset(const std::string& text);
    // How an image offset is printed in messages.
    [[nodiscard]] std::string addressText(std::int64_t offset) {
        return image_.addressText(offset);
    }

  private:
    rom::ImageView& image_;
};

// The strings of a script that still hold their dump marker (M00, M01,
// ...), counted when the end of the script was reached.
struct UntranslatedStrings {
    std::string file; // the script's name, as messages show it
    std::int32_t count = 0;
    std::string first; // the first such string's text
};

// One room of a script with further rooms, as the summary gives it.
struct RoomUse {
    std::int64_t offset = 0; // image offset of its first byte
    std::int64_t used = 0;
    std::int64_t size = 0;
};

// What a successful insertion reports: its summary, KVMSG_TEXT_INSERTED
// about the script (data0 the bytes used, data1 the room, data2 the
// percentage, data3 the strings).
struct InsertionSummary {
    Diagnostic notice;
};

// What an insertion reports besides its summary.
struct InsertionNotes {
    // The bytes that `encoding shortest` saved over the longest-match
    // rule, or -1 without the statement.
    std::int64_t shortestSaved = -1;
    // The lines and pages that do not fit the box: the message and its
    // data values.
    struct BoxWarning {
        std::int32_t code;
        std::string data[4];
    };
    std::string file;
    std::vector<BoxWarning> boxWarnings;
    // With further rooms: each room's bytes used (empty with one room).
    std::vector<RoomUse> rooms;
};

// Inserts the script `file` with font number `font` through `access`:
// the summary, or the failure of the line, table or room at fault.
// `untranslated`, when given, receives the strings that still hold their
// marker; `notes`, when given, what the run reports besides its summary.
// A run that packs around the gaps between strings queues nothing unless
// it succeeds; one packed over them after that queues as it goes.
[[nodiscard]] Result<InsertionSummary>
RunScriptInsertion(InsertionAccess& access, int font, const char* file,
                   UntranslatedStrings* untranslated = nullptr, InsertionNotes* notes = nullptr);

// RunScriptInsertion's library-level form: 1 with the summary stored in
// the error record, or 0 with the failure stored as the last error.
int InsertScript(InsertionAccess& access, int font, const char* file,
                 UntranslatedStrings* untranslated = nullptr, InsertionNotes* notes = nullptr);

// Inserts the script `file` with font number `font` into the loaded image
// (the run log's Kelvarin_InsertFromFile line): the summary, logged as the
// library-level call has always logged it and kept in the error record,
// or the failure. Nothing reaches the image before it is saved. The
// warnings of untranslated strings and of lines and pages that do not fit
// the box go to standard error; `notes` receives everything else the run
// reports besides its summary.
[[nodiscard]] Result<InsertionSummary> InsertIntoLoadedImage(int font, const char* file,
                                                             InsertionNotes& notes);

// InsertIntoLoadedImage's library-level form: 1 with the summary values
// in the error record, or 0 with the last error set. `shortestSaved`,
// when given, receives InsertionNotes::shortestSaved.
int Kelvarin_InsertFromFile(int font, const char* file, std::int64_t* shortestSaved = nullptr);

// The lines that give each room's bytes used and left.
[[nodiscard]] std::vector<std::string> RoomUseLines(const std::vector<RoomUse>& rooms);
