#include "patch/block_layout.h"

#include "messages/run_log.h"

#include <cstdint>
#include <optional>

namespace patch {

namespace {

BlockLayout Failure(MessageId code, std::string data0, std::string data1 = "",
                    std::string data2 = "") {
    BlockLayout layout;
    layout.error = code;
    layout.data0 = std::move(data0);
    layout.data1 = std::move(data1);
    layout.data2 = std::move(data2);
    return layout;
}

BlockLayout Overflow(std::int32_t blockAddress, std::int64_t maxBlockSize, std::int64_t size) {
    return Failure(KVERR_COMPILE_OVERFLOW, FormatText("%06Xh", std::uint32_t(blockAddress)),
                   FormatText("%lld", static_cast<long long>(maxBlockSize)),
                   FormatText("%lld", static_cast<long long>(size)));
}

// The opcode of `mnemonic` in a relative mode with `width` operand bytes,
// or -1.
int BranchOpcode(const InstructionTable& instructions, int mnemonic, int width) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        const Instruction& entry = instructions[std::size_t(opcode)];
        if (entry.mnemonic == mnemonic && ModeKind(entry.mode) == 2 &&
            OperandSize(entry.mode, 16) == width) {
            return opcode;
        }
    }
    return -1;
}

// Number of raw items that follow an item of this kind.
std::size_t Trailing(std::uint8_t kind) {
    if (IsPointerKind(kind)) {
        return 1;
    }
    if (kind == BranchItem) {
        return 2;
    }
    return 0;
}

// One block's layout, in named steps: the size estimate with every
// branch at its starting width, the walk of branches and labels, the
// widths settled by repeated walks, and the encoding.
class BlockLayouter {
  public:
    BlockLayouter(std::span<const Item> items, std::int32_t blockAddress, std::int64_t maxBlockSize,
                  std::span<const std::string> labelNames, const InstructionTable& instructions)
        : items_(items), blockAddress_(blockAddress), maxBlockSize_(maxBlockSize),
          labelNames_(labelNames), instructions_(instructions), brl_(FindMnemonic("brl")),
          positions_(std::size_t(kMaxLabels), -1), definingStep_(std::size_t(kMaxLabels), -1) {}

    BlockLayout run() {
        const std::int64_t estimate = estimateSize();
        if (estimate > maxBlockSize_ + 8) {
            return Overflow(blockAddress_, maxBlockSize_, estimate);
        }
        collectSteps();
        std::optional<BlockLayout> failure = settleWidths();
        if (failure) {
            return *failure;
        }
        if (size_ > maxBlockSize_) {
            return Overflow(blockAddress_, maxBlockSize_, size_);
        }
        return encode();
    }

  private:
    // A branch or a label definition, with the count of plain bytes
    // before it since the step before.
    struct Step {
        std::size_t index = 0; // of the branch or label definition in `items`
        std::int64_t bytesBefore = 0;
        bool branch = false;
    };

    [[nodiscard]] Item itemAt(std::size_t i) const {
        return i < items_.size() ? items_[i] : Item(0);
    }

    // The size with every branch at its starting width; the labels get
    // their positions under it.
    std::int64_t estimateSize() {
        std::int64_t counter = 0;
        for (std::size_t i = 0; i < items_.size(); i += 1 + Trailing(KindOf(items_[i]))) {
            const std::uint8_t kind = KindOf(items_[i]);
            if (kind == LabelDefItem) {
                positions_[DatumOf(items_[i])] = counter;
            } else if (kind == ByteItem) {
                counter += 1;
            } else if (kind == BranchItem) {
                counter += DatumOf(items_[i]) == brl_ ? 3 : 2;
                ++branchCount_;
            }
        }
        return counter;
    }

    // The walk visits only the branches and label definitions, each with
    // the count of plain bytes before it, and moves the labels ahead of a
    // change by one running sum: each walk costs the branches and labels
    // of the block, not its items times its labels.
    void collectSteps() {
        for (std::size_t i = 0; i < items_.size(); i += 1 + Trailing(KindOf(items_[i]))) {
            const std::uint8_t kind = KindOf(items_[i]);
            if (kind == ByteItem) {
                ++trailingBytes_;
            } else if (kind == LabelDefItem || kind == BranchItem) {
                if (kind == LabelDefItem) {
                    definingStep_[DatumOf(items_[i])] = std::ptrdiff_t(steps_.size());
                }
                steps_.push_back({i, trailingBytes_, kind == BranchItem});
                trailingBytes_ = 0;
            }
        }
        widths_.reserve(branchCount_);
        for (const Step& step : steps_) {
            if (step.branch) {
                widths_.push_back(DatumOf(items_[step.index]) == brl_ ? 2 : 1);
            }
        }
    }

    // Displacement of the branch at `index` placed at `offset` with
    // `width`, with `position(n)` the position of label n now; false (and
    // `failure` set) for an undefined label.
    template <typename Position>
    bool displacement(std::size_t index, std::int64_t offset, int width, const Position& position,
                      std::int64_t& d, BlockLayout& failure) const {
        const Item second = itemAt(index + 1);
        if (KindOf(second) == LabelRefItem) {
            const std::size_t number = DatumOf(second);
            const std::int64_t at = position(number);
            if (at < 0) {
                failure = Failure(KVERR_UNKNOWN_VARIABLE,
                                  number < labelNames_.size() ? labelNames_[number] : std::string(),
                                  "label");
                return false;
            }
            d = at - (offset + width + 1);
            return true;
        }
        const std::int64_t target =
            DatumOf(second) | (std::int64_t(DatumOf(itemAt(index + 2))) << 8);
        const std::int64_t from = (std::int64_t(blockAddress_) + offset + width + 1) & 0xFFFF;
        d = target - from;
        return true;
    }

    // Widens a branch that cannot reach, narrows one that can, and walks
    // again until a walk changes nothing. A change moves the labels after
    // the branch at once, so the rest of the walk sees them where they now
    // are. A branch to an address exactly 128 bytes ahead is out of reach
    // at width 1 and in reach at width 2 (counted from one byte further),
    // so its width would flip for ever: after enough changes branches only
    // widen, and the layout always ends.
    std::optional<BlockLayout> settleWidths() {
        const std::size_t shrinkLimit = 2 * branchCount_ + 2;
        std::size_t changes = 0;
        for (bool changed = true; changed;) {
            changed = false;
            std::int64_t offset = 0;
            std::int64_t moved = 0; // width changes of this walk so far
            std::size_t branch = 0;
            for (std::size_t s = 0; s < steps_.size(); ++s) {
                const Step& step = steps_[s];
                offset += step.bytesBefore;
                const Item item = items_[step.index];
                if (!step.branch) {
                    if (definingStep_[DatumOf(item)] == std::ptrdiff_t(s)) {
                        positions_[DatumOf(item)] = offset;
                    }
                    continue;
                }
                int& width = widths_[branch++];
                std::int64_t d = 0;
                BlockLayout failure;
                auto position = [&](std::size_t number) {
                    // A label ahead has moved by every change of this walk so far.
                    return positions_[number] < 0 || definingStep_[number] <= std::ptrdiff_t(s)
                               ? positions_[number]
                               : positions_[number] + moved;
                };
                if (!displacement(step.index, offset, width, position, d, failure)) {
                    return failure;
                }
                const bool inReach = d >= -128 && d <= 127;
                int change = 0;
                if (width == 1 && !inReach) {
                    change = 1;
                } else if (width == 2 && inReach && DatumOf(item) != brl_ &&
                           changes < shrinkLimit) {
                    change = -1;
                }
                if (change != 0) {
                    width += change;
                    moved += change;
                    changed = true;
                    ++changes;
                }
                offset += 1 + width;
            }
            size_ = offset + trailingBytes_;
        }
        return std::nullopt;
    }

    // The block's bytes and pointer updates at the settled widths.
    BlockLayout encode() const {
        auto finalPosition = [&](std::size_t number) { return positions_[number]; };
        BlockLayout layout;
        layout.bytes.reserve(std::size_t(size_));
        std::size_t branch = 0;
        for (std::size_t i = 0; i < items_.size(); i += 1 + Trailing(KindOf(items_[i]))) {
            const std::uint8_t kind = KindOf(items_[i]);
            const auto offset = std::int64_t(layout.bytes.size());
            if (kind == ByteItem) {
                layout.bytes.push_back(DatumOf(items_[i]));
            } else if (IsPointerKind(kind)) {
                PointerUpdate update;
                update.location =
                    std::int32_t((std::uint32_t(DatumOf(items_[i])) << 16) | itemAt(i + 1));
                update.value = std::int32_t(std::int64_t(blockAddress_) + offset);
                update.size = kind - PointerItem1 + 1;
                layout.pointers.push_back(update);
            } else if (kind == BranchItem) {
                const int width = widths_[branch++];
                std::int64_t d = 0;
                BlockLayout failure;
                if (!displacement(i, offset, width, finalPosition, d, failure)) {
                    return failure;
                }
                const int opcode = BranchOpcode(instructions_, DatumOf(items_[i]), width);
                if (opcode < 0) {
                    return Failure(KVERR_BRANCH_TOO_FAR, MnemonicName(DatumOf(items_[i])),
                                   FormatText("$%04X", std::uint32_t(std::int64_t(blockAddress_) +
                                                                     offset + 1 + width + d)));
                }
                layout.bytes.push_back(std::uint8_t(opcode));
                for (int b = 0; b < width; ++b) {
                    layout.bytes.push_back(std::uint8_t((std::uint64_t(d) >> (8 * b)) & 0xFF));
                }
            }
        }
        layout.ok = true;
        return layout;
    }

    std::span<const Item> items_;
    std::int32_t blockAddress_;
    std::int64_t maxBlockSize_;
    std::span<const std::string> labelNames_;
    const InstructionTable& instructions_;
    int brl_;
    std::vector<std::int64_t> positions_;
    std::vector<std::ptrdiff_t> definingStep_; // the step that defines each label last
    std::vector<Step> steps_;
    std::vector<int> widths_;
    std::size_t branchCount_ = 0;
    std::int64_t trailingBytes_ = 0;
    std::int64_t size_ = 0;
};

} // namespace

BlockLayout LayOutBlock(std::span<const Item> items, std::int32_t blockAddress,
                        std::int64_t maxBlockSize, std::span<const std::string> labelNames,
                        const InstructionTable& instructions) {
    return BlockLayouter(items, blockAddress, maxBlockSize, labelNames, instructions).run();
}

} // namespace patch
