// The patch session: everything a patch file defines while it is read
// (the open block, variables, labels, macros), the line loop that reads a
// patch file and hands each statement to its handler, and the
// library-level operations of the `p` and `a` commands. A failing
// statement comes back as the Diagnostic of its line; only compileLines(),
// for callers that read the error record, stores it there.
#pragma once

#include "messages/diagnostic.h"
#include "messages/message_ids.h"
#include "patch/cpu_description.h"
#include "patch/line_source.h"
#include "patch/name_tree.h"
#include "patch/patch_items.h"
#include "rom/image_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patch {

// The labels of one name space: a block's, or those of a macro body being
// recorded. Numbers are given in order of first mention; bit 15 of a
// value marks a label referenced but not yet defined.
struct LabelSpace {
    NameTree tree;
    std::vector<std::string> names; // names[n] is label n (for messages)
    int count = 0;

    void clear() {
        tree.freeTree();
        names.clear();
        count = 0;
    }
};

// A label of a stored macro body: replaying the body gives the labels it
// defines fresh numbers in the block, and resolves the others by name.
struct MacroLabel {
    std::string name;
    bool defined = false;
};

// The name that identifies a file on the include stack.
std::string IncludeKey(const std::string& name);

class PatchSession {
  public:
    // What compileLines() tells a caller that reads the failure from the
    // error record.
    enum class Result { End, Error };

    inline static constexpr int kMaxIncludeDepth = 32;
    // Lines and included files one run may read: includes multiply, and a
    // few small files that include each other many times would otherwise
    // read for ever.
    inline static constexpr std::uint64_t kMaxLinesRead = std::uint64_t(1) << 22;
    inline static constexpr std::uint64_t kMaxIncludes = 16384;
    inline static constexpr int kMaxMacroArguments = 10;
    inline static constexpr std::size_t kMacroStoreStep = 1024;
    // Items the buffer may hold: macros that call macros grow a block
    // exponentially, and no block of a 24-bit address space needs more.
    // Replays share this budget with the stored macro bodies, so that many
    // macros that each replay large macros do not grow without end.
    inline static constexpr std::size_t kMaxItems = std::size_t(1) << 24;

    // The session works on its own copy of `cpu`: the register values it
    // tracks end with it.
    PatchSession(CpuDescription cpu, std::unique_ptr<LineSource> source, rom::ImageView& target);
    PatchSession(const PatchSession&) = delete;
    PatchSession& operator=(const PatchSession&) = delete;

    // Opens the patch file `name`; false when it cannot be read (the
    // caller says which failure that is).
    [[nodiscard]] bool open(const std::string& name);
    // KVERR_NUL_BYTE at its position when the file just opened holds a
    // NUL byte: the reader would end the file there.
    Status refuseNulByte();
    // Reads and compiles lines until the end of the input (after writing
    // the last block) or the first failing statement, whose failure it
    // returns; the next call goes on after the failing line.
    Status compile();
    // compile() for callers that read the failure from the error record:
    // a failure is stored there as the last error.
    Result compileLines();

    // Appends the items of one instruction (a mnemonic number and its
    // operand as written).
    Status assembleInstruction(int mnemonic, std::string_view operand);
    // Lays out the open block, queues its bytes and pointers, and empties
    // it (also when it fails).
    Status flushBlock();

    // Fields the decompiler reads and writes as well.
    CpuDescription cpu;
    // An .ASSUME set a register width: the decompiler starts from the
    // widths as assumed, also at the reset vector.
    bool widthsAssumed = false;
    std::vector<Item> items;               // the open block, then a body being recorded
    std::optional<std::size_t> macroStart; // where the body being recorded starts
    std::int32_t blockAddress = -1;
    std::int64_t maxBlockSize = 65535;
    std::optional<std::string> macroName;
    std::vector<Item> macroStore;
    std::size_t macroStoreUsed = 0;
    std::size_t macroStoreCapacity = kMacroStoreStep;
    NameTree macros;
    NameTree variables;
    LabelSpace labels;      // the open block's labels
    LabelSpace macroLabels; // the labels of the body being recorded
    // Labels of each stored body, by the body's index in macroStore.
    std::map<std::size_t, std::vector<MacroLabel>> macroBodyLabels;

    [[nodiscard]] bool recording() const { return macroStart.has_value(); }
    // A number no other session of the run has.
    [[nodiscard]] std::uint64_t serial() const { return serial_; }
    [[nodiscard]] bool blockOpen() const { return blockAddress != -1; }
    [[nodiscard]] LineSource& source() { return *source_; }
    [[nodiscard]] rom::ImageView& target() { return target_; }

  private:
    // One line, already cut at its comment and trimmed.
    Status compileStatement(std::string_view word, std::string_view rest, int column);
    Status compileDirective(std::string_view word, std::string_view rest, int column);

    Status defineLabel(std::string_view word, std::string_view rest, int column);
    Status defineDollarVariable(std::string_view word, std::string_view rest, int column);
    Status defineEqlVariable(std::string_view word, std::string_view rest, int column);
    Status startMacro(std::string_view word, int column);
    Status endMacro(int column);
    Status callMacro(std::string_view word, std::string_view rest, int column);
    Status expandMacro(const std::string& name, std::size_t body, std::string_view arguments);
    // At the end of the input or at .ADDRESS: a recording still open
    // fails (at its .MACRO line) and is dropped.
    Diagnostic refuseOpenRecording();

    Status directiveAddress(std::string_view operand, int column);
    Status directivePatch(std::string_view operand, int column);
    Status directiveData(std::string_view operand, int bytesPerValue, int column);
    Status directivePointer(std::string_view operand, int column);
    Status directiveInclude(std::string_view operand, int column);
    Status directiveAssume(std::string_view operand, int column);
    Status directiveChecksum(std::string_view operand, int column);

    // Follows the register widths through the instruction just assembled
    // (`bytes`, opcode first), as the decompiler does through decoded ones.
    void trackWidths(std::span<const std::uint8_t> bytes);
    // Appends an instruction of `size` operand bytes (`value`
    // little-endian) and follows the widths through it.
    void appendInstruction(std::uint8_t opcode, std::uint32_t value, int size);
    // jmp, jml, jsr to a long address and mvn or mvp in the operand order
    // listings use: the instructions they name in other assemblers. How
    // the statement went when it was handled, nullopt when it is read as
    // any other.
    std::optional<Status> assembleStandardSpelling(int mnemonic, std::string_view operand);
    // Forgets the instructions before this point (a label or a branch: the
    // code that follows may be reached from elsewhere).
    void breakWidthTracking() { recentCode_.clear(); }

    // The label space that labels go into now.
    LabelSpace& currentLabels() { return recording() ? macroLabels : labels; }
    // Number of the label `name` for a branch, creating a forward
    // reference when needed; fails when there is no room.
    ::Result<int> referenceLabel(LabelSpace& space, std::string_view name);
    // A fresh label number with no name in the tree; fails when there is
    // no room.
    ::Result<int> freshLabel(LabelSpace& space, std::string_view name);
    Diagnostic refuseTooManyLabels();

    // The failure `code` at the current line.
    Diagnostic fail(MessageId code, int column, std::string data0 = "", std::string data1 = "",
                    std::string data2 = "");
    // The failure "`what` not supported" at the current line, after
    // closing every file so that reading stops.
    Diagnostic refuseMoreInput(const char* what);
    Status requireCode(std::string_view word, std::string_view rest, int column);
    // The image offset of CPU address `address` when all `length` bytes
    // from there lie inside the image.
    std::optional<std::int32_t> offsetInside(std::int32_t address, std::size_t length);
    // Image offset of the CPU address `address` through the image's
    // mapping; the address itself when the mapping cannot be worked out.
    std::int32_t cpuOffset(std::int32_t address);
    // Queues the bytes of the open block (or of one of its pointers) at
    // `address`; bytes outside the image fail at the block's .ADDRESS line.
    // A queue the image refuses is a failure the image has reported.
    Status queueBlockBytes(std::span<const std::uint8_t> bytes, std::int32_t address);
    // The CPU address of the image's last byte, for the error of bytes
    // that run past the end.
    std::string lastByteText();
    void append(Item item) { items.push_back(item); }

    std::uint64_t serial_;
    std::unique_ptr<LineSource> source_;
    rom::ImageView& target_;
    // Names of the files being read, outermost first, to refuse an
    // include of a file that is already being read.
    std::vector<std::string> includeStack_;
    // Where the open block's .ADDRESS stands, for its errors at the end.
    std::string blockFile_;
    int blockLine_ = 0;
    int blockColumn_ = 0;
    // Lines read and files included so far in this session.
    std::uint64_t linesRead_ = 0;
    std::uint64_t includes_ = 0;
    // Where the macro being recorded started, for the end-of-input error.
    std::string macroFile_;
    int macroLine_ = 0;
    int macroColumn_ = 0;
    // The bytes of the last instructions assembled in a row, oldest first,
    // for rules that look at the instructions after their opcode.
    std::vector<std::vector<std::uint8_t>> recentCode_;
};

} // namespace patch
