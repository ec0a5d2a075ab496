// The 65816 decompiler: the instruction decoder whose cache lives in the
// patch session, the walk that follows the flow of control from a start
// address and marks what it reaches, and the listing of the marked bytes
// in address order.
#pragma once

#include "patch/paged_bytes.h"
#include "patch/patch_session.h"
#include "rom/image_view.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace patch {

// The decompiler reads an image view (rom/image_view.h): the loaded ROM
// in a run, bytes in memory in tests. Its targets and operands are CPU
// addresses, also those of a low bank that the address rule would take as
// offsets; the starts a user gives are taken under the address rule.

// Fills `out` with the bytes at CPU address `address` of `image`; bytes
// outside the image, and all of them when the image cannot be read, read
// as 00.
void ReadCode(rom::ImageView& image, std::int32_t address, std::span<std::uint8_t> out);
// CPU address of image offset `offset`; the offset itself when the
// mapping cannot be worked out.
std::int32_t CodeAddress(rom::ImageView& image, std::int32_t offset);

// Decodes instructions of `image` with the session's CPU description and
// variables, keeping the last decoded instruction. An address is decoded
// again only when it is not the cached one, and every such decode applies
// the tracking rules once, so the register widths and DBR follow the
// order of decoding.
class Decoder {
  public:
    // Bytes read for one decode: the opcode, its operand and what the
    // tracking rules look at after it.
    inline static constexpr int kDecodeBytes = 8;

    // The last decoded instruction.
    struct Decoded {
        std::int32_t address = -1;
        std::string mnemonic;
        std::string operand;
        std::int32_t length = 0;
    };

    Decoder(PatchSession& session, rom::ImageView& image) : session_(session), image_(image) {}

    // Decodes the instruction at CPU `address` into the cache.
    void decode(std::int32_t address);
    // Drops the cache, so that the next question decodes afresh (under the
    // register values as they are then).
    void forget() { cache_.address = -1; }
    [[nodiscard]] const Decoded& cached() const { return cache_; }
    // The bytes at CPU `address` for the questions that follow, so that
    // they read no image (bytes past the span read as 00); until another
    // address is asked about or `unset`.
    void preset(std::int32_t address, std::span<const std::uint8_t> bytes);
    void unset() { presetAddress_ = -1; }
    // The cached texts of `address` (decoding it first when needed); true
    // when the instruction has a length.
    bool mnemonic(std::int32_t address, std::string& text);
    bool operand(std::int32_t address, std::string& text);
    // The operand with variable names in place of addresses, and the
    // inline parameters of a call to a variable with a count.
    bool namedOperand(std::int32_t address, std::string& text);
    // Length in bytes, with the opcode and any inline parameters; 0 when
    // the CPU description has no instruction table.
    int length(std::int32_t address);
    // The instruction's `length` bytes.
    std::vector<std::uint8_t> bytes(std::int32_t address);
    // The instruction table entry of the opcode at `address` (mnemonic 0
    // without a table).
    Instruction entry(std::int32_t address);

  private:
    void ensureDecoded(std::int32_t address) {
        if (address != cache_.address) {
            decode(address);
        }
    }
    // The routine a direct jsr or jsl at `address` calls.
    std::optional<std::int32_t> callTarget(std::int32_t address,
                                           std::span<const std::uint8_t> bytes) const;

    // Reads the bytes at `address`, from the preset bytes when they are
    // the ones asked for.
    void read(std::int32_t address, std::span<std::uint8_t> out);

    PatchSession& session_;
    rom::ImageView& image_;
    Decoded cache_;
    std::int32_t presetAddress_ = -1;
    std::vector<std::uint8_t> preset_;
};

// One line of the listing: the four values of the decompiler's line
// message.
struct ListingLine {
    std::int32_t address = 0; // CPU address (data0)
    std::string bytes;        // instruction bytes, padded to 16 (data1)
    std::string mnemonic;     // mnemonic or ".BYTE" (data2)
    std::string operand;      // named operand or data bytes (data3)
    bool blankAfter = false;  // the next byte of the image was not reached
    // The instruction is reached along another path with other register
    // widths than those it is listed with.
    std::optional<RegisterWidths> alsoReachedWith;
    // Where the line's bytes lie and how it was decoded.
    std::int32_t offset = 0; // image offset of the first byte
    std::int32_t length = 0; // bytes the line covers
    RegisterWidths widths;   // the widths it was decoded with
    bool data = false;       // a .BYTE line
};

// The processor state the walk carries along each path of the code.
struct FlowState {
    RegisterWidths widths;
    std::uint8_t dbr = 0;
    bool emulation = false;
    // The carry as the instruction just before left it (clc, sec, rep or
    // sep of bit 0): what an xce puts into the emulation flag.
    std::int8_t carry = -1; // -1 unknown
    // Widths saved by php and not yet restored by plp, innermost last.
    inline static constexpr int kSaved = 8;
    std::uint8_t saved = 0;
    std::array<std::uint8_t, kSaved> stack{};
};

// The reach map values.
inline constexpr std::uint8_t kUnreached = 0x00;
inline constexpr std::uint8_t kDataByte = 0x01;
inline constexpr std::uint8_t kInstructionStart = 0xFF;

// Walks the code of an image from a start address and lists what it
// reached. Construct one per listing.
class Decompiler {
  public:
    // Bytes of the longest instruction: opcode, three operand bytes and
    // up to 255 parameter bytes after a call.
    inline static constexpr std::size_t kLongestInstruction = 1 + 3 + 255;
    // Data bytes listed on one .BYTE line at most.
    inline static constexpr int kBytesPerDataLine = 8;

    Decompiler(PatchSession& session, rom::ImageView& image);

    // Follows branches and jumps from `start` (and calls when
    // `followCalls`), marking the first byte of every instruction reached;
    // then marks as data the bytes that reached loads read by address.
    void walk(std::int32_t start, bool followCalls);
    // The same from several starts at once (the vectors of the image).
    void walk(std::span<const std::int32_t> starts, bool followCalls);
    // Calls `emit` for each line of the listing in address order.
    void list(const std::function<void(const ListingLine&)>& emit);
    // The lines as a list (for tests and small listings).
    std::vector<ListingLine> listing();

    // The reach map value of image offset `offset` (kUnreached outside).
    [[nodiscard]] std::uint8_t mapAt(std::int64_t offset) const;

    // The state the walk starts with at `offset`: the session's widths
    // and DBR, or emulation mode (8-bit registers) at the reset address
    // unless .ASSUME set the widths.
    FlowState startState(std::int32_t offset);

  private:
    // Calls followed inside calls before the rest are queued plainly.
    inline static constexpr int kMaxCallDepth = 64;
    using Pending = std::deque<std::pair<std::int32_t, FlowState>>;
    // The widths at the returns of a routine: known while all agree.
    struct Exit {
        bool seen = false;
        bool agree = true;
        RegisterWidths widths;
        bool emulation = false;
    };
    // The image offset of CPU address `address` when it lies inside the
    // image.
    std::optional<std::int32_t> offsetInImage(std::int32_t address);
    // Walks everything reachable from `offset` entered with `state`; the
    // widths the code returns with, when they are known.
    std::optional<Exit> walkFrom(std::int32_t offset, const FlowState& state, bool followCalls,
                                 int depth);
    void run(std::int32_t offset, FlowState state, bool followCalls, int depth, Pending& pending,
             Exit& exit);
    // The state after the instruction at `offset`, reached with `state`.
    FlowState stateAfter(std::int32_t offset, const FlowState& state);
    // An instruction reached again: a different width is noted once.
    void arrive(std::int32_t offset, const FlowState& state);
    Instruction entryAt(std::int32_t offset) const;
    // The image's bytes from `offset` (00 past the end), at most `count`.
    std::span<const std::uint8_t> bytesAt(std::int32_t offset, std::size_t count);
    // Length of the instruction at `offset` decoded under `widths`, with
    // its opcode and any parameters that follow a call, as the decoder
    // counts it.
    std::int32_t lengthAt(std::int32_t offset, std::int32_t address, RegisterWidths widths);
    // The routine a direct jsr or jsl at `offset` calls, or the target of
    // a branch or a jump to a given address.
    std::optional<std::int32_t> targetAt(std::int32_t offset, std::int32_t address,
                                         const Instruction& entry, RegisterWidths widths) const;
    // The first variable of `value` (low 24 bits) as the variables tree
    // finds it.
    const NameNode* variableAt(std::int32_t value);
    void markData();

    PatchSession& session_;
    rom::ImageView& image_;
    Decoder decoder_;
    std::vector<std::uint8_t> map_;
    // The register widths (packed) and DBR as the walk decoded the
    // instruction starting at each offset: the listing decodes it again
    // under the same values, so that both agree on its length and operand.
    // Kept in pages, since the instructions of a large image lie in few of
    // them.
    PagedBytes widthsAt_;
    PagedBytes dbrAt_;
    // The bytes of reached instructions, which are never data.
    std::vector<bool> covered_;
    // Instructions reached with other widths than those they are listed
    // with: the first other widths met.
    std::map<std::int32_t, RegisterWidths> conflicts_;
    // What each routine walked as a call target returns with, and the
    // state it was first entered with.
    struct Routine {
        std::optional<Exit> exit;
        FlowState entry;
    };
    std::map<std::int32_t, Routine> routines_;
    // The image, read once for the walk and the listing, with room after
    // its end for the longest instruction.
    std::vector<std::uint8_t> bytes_;
    std::int32_t size_ = 0;
    // Variables found by value, and those known to be absent.
    std::map<std::int32_t, const NameNode*> byValue_;
};

// The decoder's byte-to-hex form used in the listing's byte column:
// "%02X" per byte, padded with spaces to 16 characters.
std::string FormatInstructionBytes(std::span<const std::uint8_t> bytes);

// The loaded ROM image as the decompiler reads it.
rom::ImageView& TheRomCodeImage();

} // namespace patch

// The decoder on the process-wide session and the loaded image. Each
// creates the session when there is none.
void DecodeInstruction(std::int32_t address);
bool GetInstructionMnemonic(std::int32_t address, std::string& text);
bool GetInstructionOperand(std::int32_t address, std::string& text);
bool GetNamedOperand(std::int32_t address, std::string& text);
int GetInstructionLength(std::int32_t address);
// Drops that decoder and its decode cache (part of resetting the process).
void ForgetSessionDecoder();
