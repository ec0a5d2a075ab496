/*
 * Writes listing lines as patch text that assembles back to the listed bytes. Lines are gathered
 * until one does not continue the previous, then the whole block is written at once, because a
 * branch can only use a label if the lines after it are known. Each instruction is tried as source
 * text and falls back to .BYTE when that text would not encode to the same opcode and size.
 * Alongside the output runs a model of the register widths the assembler believes in, which
 * decides where .ASSUME is needed. The caller adds lines in address order and must call finish to
 * get the last block.
 */
#include "patch/listing_patch.h"

#include "patch/operands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace patch {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Fills the digits from the right, padding with zeros and dropping higher digits that do not fit:
// 0x1F in 4 digits gives 001F, and 0x1234 in 2 digits gives 34.
std::string Hex(std::uint32_t value, int digits) {
    std::string text(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[std::size_t(i)] = kDigits[value & 15];
        value >>= 4;
    }
    return text;
}

// Gives the operand of .BYTE, so A9 0F becomes $A9,$0F. An empty span gives an empty string, which
// data avoids by returning early.
std::string ByteList(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += i == 0 ? "$" : ",$";
        text += Hex(bytes[i], 2);
    }
    return text;
}

// The jumps the language names bra and brl, in the spellings it reads as
// jumps.
struct JumpSpelling {
    std::uint8_t opcode;
    const char* mnemonic;
    const char* before;
    // Two hex digits for each operand byte: 4 for a 16-bit address, 6 for a 24-bit one.
    int digits;
    const char* after;
};
// These spellings skip the encoding check in operandText, so each must be one the language
// assembles to exactly its opcode. As an example, 7C 34 12 is written jmp [$1234,x].
constexpr JumpSpelling kJumps[] = {
    {0x4C, "jmp", "$", 4, ""},     {0x5C, "jml", "$", 6, ""},   {0x6C, "jmp", "($", 4, ")"},
    {0x7C, "jmp", "[$", 4, ",x]"}, {0xDC, "jml", "[$", 4, "]"},
};

} // namespace

// Holds the state of one output text. The image and the table are kept by reference and must
// outlive the writer.
class PatchListingWriter::Writer {
  public:
    // The heading waits in out_ and reaches the sink with the first flush, so even a listing
    // without lines yields it.
    Writer(rom::ImageView& image, const InstructionTable& table,
           std::function<void(std::string_view)> sink)
        : image_(image), table_(table), sink_(std::move(sink)), belief_(Make65816Description()) {
        out_ += "; The listing as a patch file: p assembles it back to the same bytes.\n";
    }

    // The test comes before the line is stored, so a line that breaks the run closes the old block
    // and becomes the first of the next.
    void add(const ListingLine& line) {
        if (!lines_.empty() && startsBlock(lines_.back(), line)) {
            flush();
        }
        lines_.push_back(line);
    }

    // The sink gets a view of out_, which is cleared right after the call; a sink that needs the
    // text later must copy it.
    void flush() {
        if (!lines_.empty()) {
            block(lines_);
            lines_.clear();
        }
        sink_(out_);
        out_.clear();
    }

  private:
    // Both image offset and CPU address must continue. A line of 3 bytes at offset 10h and address
    // $008010 is followed in the same block only by one at 13h and $008013.
    static bool startsBlock(const ListingLine& before, const ListingLine& line) {
        return before.blankAfter || line.offset != before.offset + before.length ||
               line.address != before.address + before.length;
    }

    // The address a block is written at: the CPU address of its first
    // byte when the layout takes it there (as .ADDRESS reads it), or its
    // mirror in the other half of the banks. False when neither does (a
    // bank of a NES image that shares its addresses with others): the
    // block cannot be written, and a comment says so.
    bool blockStart(const ListingLine& first, std::int64_t size) {
        const auto lands = [&](std::int32_t address) {
            const std::optional<std::int64_t> offset = image_.cpuToOffset(address);
            return offset && *offset == first.offset;
        };
        blockAddress_ = first.address;
        if (!lands(blockAddress_)) {
            // Flips the top bit of the bank, so $008000 is tried as $808000 and the other way
            // round. Labels and branch targets keep using the listed addresses, which still agree
            // with each other.
            blockAddress_ = first.address ^ 0x800000;
            if (!lands(blockAddress_)) {
                out_ += "\n; $" + Hex(std::uint32_t(first.address) & 0xFFFFFF, 6) +
                        " (image offset " + Hex(std::uint32_t(first.offset), 6) + "h, " +
                        std::to_string(size) + " bytes): no address of the layout reaches it\n";
                return false;
            }
        }
        out_ += "\n.ADDRESS $" + Hex(std::uint32_t(blockAddress_), 6);
        // Blocks longer than 65535 bytes carry their size in parentheses after the address.
        if (size > 65535) {
            out_ += " (" + std::to_string(size) + ")";
        }
        out_ += "\n";
        // Patterns of width-changing instructions must not reach back into the previous block.
        recent_.clear();
        return true;
    }

    // Reads only what lies inside the image: a line of 3 bytes starting 2 bytes before the end
    // gives 2, and one starting past the end gives none. Callers compare the result with the
    // line's length to notice the cut.
    std::vector<std::uint8_t> bytesOf(const ListingLine& line) {
        const std::int64_t inside =
            std::min<std::int64_t>(line.length, image_.size() - line.offset);
        std::vector<std::uint8_t> bytes(std::size_t(std::max<std::int64_t>(inside, 0)));
        ReadCode(image_, line.address, bytes);
        return bytes;
    }

    // The target of a relative branch written as a branch, in the bank of
    // the branch.
    std::optional<std::int32_t> branchTarget(const ListingLine& line,
                                             std::span<const std::uint8_t> bytes) const {
        const Instruction entry = table_[bytes[0]];
        if (ModeKind(entry.mode) != 2 || !IsBranchMnemonic(entry.mnemonic)) {
            return std::nullopt;
        }
        // The target is read back from the formatted operand, and only its low 16 bits are used.
        // For a branch in bank $81, a low part of $0005 gives $810005.
        const std::optional<std::uint32_t> low =
            ReadNumber(FormatOperand(entry.mode, line.address, bytes, line.widths));
        if (!low) {
            return std::nullopt;
        }
        return (line.address & 0xFF0000) | std::int32_t(*low & 0xFFFF);
    }

    // Works in passes: gather the instruction starts, find the branches that land on one, then
    // write. Labels must be complete before the first line goes out, since a branch may point
    // backward to a line already written.
    void block(std::span<const ListingLine> lines) {
        std::int64_t size = 0;
        // The block's instructions, in address order.
        std::vector<std::int32_t> starts;
        for (const ListingLine& line : lines) {
            size += line.length;
            if (!line.data) {
                // Comes out sorted without a sort, because each line of a block begins where the
                // one before it ends; the binary search below relies on that. Data lines are left
                // out, so no label is made for a branch into data.
                starts.push_back(line.address);
            }
        }
        labels_.clear();
        for (const ListingLine& line : lines) {
            if (line.data) {
                continue;
            }
            const std::vector<std::uint8_t> bytes = bytesOf(line);
            // A cut-off instruction is later written as bytes, so it needs no label for its
            // target.
            if (std::int32_t(bytes.size()) != line.length) {
                continue;
            }
            if (const auto target = branchTarget(line, bytes);
                target && std::binary_search(starts.begin(), starts.end(), *target)) {
                labels_.push_back(*target);
            }
        }
        std::sort(labels_.begin(), labels_.end());
        // Several branches to one target must define its label only once.
        labels_.erase(std::unique(labels_.begin(), labels_.end()), labels_.end());
        if (!blockStart(lines.front(), size)) {
            return;
        }
        for (const ListingLine& line : lines) {
            if (isLabel(line.address)) {
                out_ += Label(line.address) + ":\n";
                // A label ends the run of instructions used for width tracking, so no pattern is
                // matched across it.
                recent_.clear();
            }
            if (line.data) {
                data(bytesOf(line));
                continue;
            }
            instruction(line);
        }
    }

    bool isLabel(std::int32_t address) const {
        return std::binary_search(labels_.begin(), labels_.end(), address);
    }

    static std::string Label(std::int32_t address) {
        return "L_" + Hex(std::uint32_t(address) & 0xFFFFFF, 6);
    }

    void data(std::span<const std::uint8_t> bytes, const std::string& comment = "") {
        if (bytes.empty()) {
            // Lets callers pass an empty rest, as instruction does when no parameter bytes follow.
            return;
        }
        out_ += "        .BYTE " + ByteList(bytes);
        if (!comment.empty()) {
            out_ += " ; " + comment;
        }
        out_ += "\n";
        recent_.clear();
    }

    // The operand as the language writes it for the instruction's
    // opcode, or nullopt when the language would encode it otherwise.
    std::optional<std::string> operandText(const ListingLine& line,
                                           std::span<const std::uint8_t> bytes, int operandSize,
                                           std::string& mnemonic, bool& branch) {
        const std::uint8_t opcode = bytes[0];
        const Instruction entry = table_[opcode];
        mnemonic = MnemonicName(entry.mnemonic);
        branch = false;
        std::uint32_t operand = 0;
        // Operand bytes are stored low byte first, so the loop starts at the last: 34 12 after the
        // opcode becomes 0x1234.
        for (int i = operandSize; i >= 1; --i) {
            operand = (operand << 8) | bytes[std::size_t(i)];
        }
        // Comes before the table's own names, which the jumps must not be written with.
        for (const JumpSpelling& jump : kJumps) {
            if (jump.opcode == opcode) {
                mnemonic = jump.mnemonic;
                return jump.before + Hex(operand, jump.digits) + jump.after;
            }
        }
        if (entry.mnemonic == 0) {
            return std::nullopt;
        }
        std::string text;
        if (ModeKind(entry.mode) == 2 && IsBranchMnemonic(entry.mnemonic)) {
            const std::optional<std::int32_t> target = branchTarget(line, bytes);
            if (!target) {
                return std::nullopt;
            }
            branch = true;
            if (isLabel(*target)) {
                return Label(*target);
            }
            // A branch to an address is laid out from the block's CPU
            // address, without wrapping around the bank.
            const std::int32_t from = (line.address + line.length) & 0xFFFF;
            const std::int32_t reach = entry.mode == modes::RelativeLong ? 32768 : 128;
            const std::int32_t displacement = (*target & 0xFFFF) - from;
            // The difference is taken without wrapping. A two-byte branch at $FFF0 to $0005 gives
            // 5 - 0xFFF2 = -65517, out of reach, so it is written as bytes although the CPU would
            // wrap within the bank.
            if (displacement < -reach || displacement >= reach) {
                return std::nullopt;
            }
            return "$" + Hex(std::uint32_t(*target) & 0xFFFF, 4);
        }
        if (ModeKind(entry.mode) == 2) {
            // bvc, bvs and per take their operand as written.
            text = "$" + Hex(operand, 2 * operandSize);
        } else {
            text = FormatOperand(entry.mode, line.address, bytes, line.widths);
        }
        if (entry.mode == modes::BlockMove) {
            return text; // source bank first, as the language reads it
        }
        // Asks how the assembler would encode this text with the line's widths. If it picked
        // another opcode or operand size, the following bytes could shift, so the caller gets
        // nullopt and writes .BYTE.
        const Encoding encoding = FindEncoding(table_, entry.mnemonic, text, line.widths);
        if (encoding.opcode != opcode || encoding.size != operandSize) {
            return std::nullopt;
        }
        return text;
    }

    // Sets the width the instruction's immediate depends on, when the
    // assembler would follow another one there.
    void assumeWidths(const Instruction& entry, RegisterWidths widths) {
        // Only an immediate has a size that hangs on the width, so a wrong belief is corrected
        // here and not earlier. With A believed 8 bits and listed as 16, .ASSUME A:16 goes out
        // first, and the belief then matches what the assembler has read.
        if (entry.mode == modes::Immediate && belief_.widths.accumulator != widths.accumulator) {
            out_ += ".ASSUME A:" + std::to_string(widths.accumulator) + "\n";
            belief_.widths.accumulator = widths.accumulator;
        }
        if (entry.mode == modes::ImmediateIndex && belief_.widths.index != widths.index) {
            out_ += ".ASSUME XY:" + std::to_string(widths.index) + "\n";
            belief_.widths.index = widths.index;
        }
    }

    // Follows the widths through an instruction as the assembler does:
    // each rule once, when the instructions of its pattern are complete.
    void track(std::span<const std::uint8_t> bytes) {
        constexpr std::size_t kRecentInstructions = 3;
        if (recent_.size() == kRecentInstructions) {
            recent_.erase(recent_.begin());
        }
        recent_.emplace_back(bytes.begin(), bytes.end());
        // Every run tried ends with the newest instruction. After A, B and C these are ABC, BC and
        // C, so with exact lengths a pattern is applied only when its last instruction arrives. A
        // rule spanning more instructions would need a larger window.
        for (std::size_t first = 0; first < recent_.size(); ++first) {
            std::vector<std::uint8_t> run;
            for (std::size_t k = first; k < recent_.size(); ++k) {
                run.insert(run.end(), recent_[k].begin(), recent_[k].end());
            }
            ApplyTrackingRules(belief_, run, TrackedRegisters::WidthsOnly, RuleLength::Exact);
        }
    }

    // Chooses between source text and bytes for one line. Code written as bytes leaves the
    // believed widths alone; if the CPU changed them there, the next immediate that differs brings
    // an .ASSUME.
    void instruction(const ListingLine& line) {
        const std::vector<std::uint8_t> bytes = bytesOf(line);
        if (std::int32_t(bytes.size()) != line.length || bytes.empty()) {
            data(bytes, "cut off by the end of the image");
            return;
        }
        const Instruction entry = table_[bytes[0]];
        const int operandSize = OperandSize(entry.mode, line.widths);
        // A listed line can be longer than its instruction. For a 3-byte call with 2 parameter
        // bytes, own is 3 and the last 2 go out as a separate .BYTE.
        const std::size_t own = std::min(bytes.size(), std::size_t(1 + operandSize));
        std::string mnemonic;
        bool branch = false;
        const std::optional<std::string> text =
            operandText(line, bytes, operandSize, mnemonic, branch);
        const std::string shown = line.mnemonic + (line.operand.empty() ? "" : " " + line.operand);
        // The language assembles 65816 code only: other code is written
        // as its bytes.
        if (!text || &table_ != &Instructions65816()) {
            data(std::span<const std::uint8_t>(bytes).first(own), shown);
        } else {
            assumeWidths(entry, line.widths);
            out_ += "        " + mnemonic + (text->empty() ? "" : " " + *text);
            // Keeps the listing's operand as a comment where it says more or something different
            // than the text written.
            if (line.operand != *text && !line.operand.empty() && !branch) {
                out_ += " ; " + line.operand;
            }
            out_ += "\n";
            if (branch) {
                recent_.clear();
            } else {
                track(std::span<const std::uint8_t>(bytes).first(own));
            }
        }
        // Parameter bytes that follow a call.
        data(std::span<const std::uint8_t>(bytes).subspan(own));
    }

    rom::ImageView& image_;
    const InstructionTable& table_;
    std::function<void(std::string_view)> sink_;
    // The lines of the block being gathered.
    std::vector<ListingLine> lines_;
    // Text not yet handed to the sink.
    std::string out_;
    // The widths the assembler follows at this point of the text.
    CpuDescription belief_;
    // The bytes of up to three latest instructions, oldest first; emptied at a block start, a
    // label, data or a branch.
    std::vector<std::vector<std::uint8_t>> recent_;
    std::vector<std::int32_t> labels_; // sorted
    std::int32_t blockAddress_ = 0;
};

PatchListingWriter::PatchListingWriter(rom::ImageView& image, const InstructionTable& table,
                                       std::function<void(std::string_view)> sink)
    : writer_(std::make_unique<Writer>(image, table, std::move(sink))) {}

// Defined here because the header only declares Writer, and destroying the unique_ptr needs the
// complete type. It does not flush, so lines added without a later finish are lost.
PatchListingWriter::~PatchListingWriter() = default;

void PatchListingWriter::add(const ListingLine& line) {
    writer_->add(line);
}

void PatchListingWriter::finish() {
    writer_->flush();
}

std::string WritePatchListing(std::span<const ListingLine> lines, rom::ImageView& image,
                              const InstructionTable& table) {
    std::string text;
    // The sink appends to the local text, which outlives the writer because it is declared first.
    PatchListingWriter writer(image, table, [&text](std::string_view part) { text += part; });
    for (const ListingLine& line : lines) {
        writer.add(line);
    }
    writer.finish();
    return text;
}

} // namespace patch
