// The 65816 decompiler: the instruction decoder whose cache lives in the
// patch session, the walk that follows the flow of control from a start
// address and marks what it reaches, and the listing of the marked bytes
// in address order.
#pragma once

#include "patch/paged_bytes.h"
#include "patch/patch_session.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace patch {

// The image as the decompiler reads it: the loaded ROM in a run, bytes in
// memory in tests.
class CodeImage {
  public:
    virtual ~CodeImage() = default;
    // Size of the image in bytes.
    virtual std::int32_t size() = 0;
    // Image offset of `address` under the address rule (a value above the
    // image size is a CPU address); nullopt when it cannot be worked out.
    // The offset may lie outside the image. For addresses as the user
    // gives them.
    virtual std::optional<std::int64_t> offsetOf(std::int32_t address) = 0;
    // Image offset of the CPU address `address`, whatever its value (the
    // targets and operands of the code are CPU addresses, also those of a
    // low bank that the address rule would take as offsets).
    virtual std::optional<std::int64_t> offsetOfCpu(std::int32_t address) = 0;
    // CPU address of image offset `offset`.
    virtual std::int32_t addressOf(std::int32_t offset) = 0;
    // Fills `out` with the bytes at CPU address `address`; bytes outside
    // the image read as 00.
    virtual void read(std::int32_t address, std::span<std::uint8_t> out) = 0;
};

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

    Decoder(PatchSession& session, CodeImage& image) : session_(session), image_(image) {}

    // Decodes the instruction at CPU `address` into the cache.
    void decode(std::int32_t address);
    // Drops the cache, so that the next question decodes afresh (under the
    // register values as they are then).
    void forget() { cache_.address = -1; }
    [[nodiscard]] const Decoded& cached() const { return cache_; }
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

    PatchSession& session_;
    CodeImage& image_;
    Decoded cache_;
};

// One line of the listing: the four values of the decompiler's line
// message.
struct ListingLine {
    std::int32_t address = 0; // CPU address (data0)
    std::string bytes;        // instruction bytes, padded to 16 (data1)
    std::string mnemonic;     // mnemonic or ".BYTE" (data2)
    std::string operand;      // named operand or data bytes (data3)
    bool blankAfter = false;  // the next byte of the image was not reached
};

// The reach map values.
inline constexpr std::uint8_t kUnreached = 0x00;
inline constexpr std::uint8_t kDataByte = 0x01;
inline constexpr std::uint8_t kInstructionStart = 0xFF;

// Walks the code of an image from a start address and lists what it
// reached. Construct one per listing.
class Decompiler {
  public:
    // Data bytes listed on one .BYTE line at most.
    inline static constexpr int kBytesPerDataLine = 8;

    Decompiler(PatchSession& session, CodeImage& image);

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

  private:
    // The image offset of CPU address `address` when it lies inside the
    // image.
    std::optional<std::int32_t> offsetInImage(std::int32_t address);
    void run(std::int32_t offset, bool followCalls);
    // Where a branch, jump or call at `address` goes; nullopt for
    // indirect operands, which are not followed.
    std::optional<std::int32_t> flowTarget(std::int32_t address, const Instruction& entry,
                                           const std::string& operandText) const;
    void enqueue(std::int32_t target);
    void markData();

    PatchSession& session_;
    CodeImage& image_;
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
    // Image offsets still to walk.
    std::deque<std::int32_t> pending_;
};

// The decoder's byte-to-hex form used in the listing's byte column:
// "%02X" per byte, padded with spaces to 16 characters.
std::string FormatInstructionBytes(std::span<const std::uint8_t> bytes);

// The loaded ROM image as a CodeImage.
CodeImage& TheRomCodeImage();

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
