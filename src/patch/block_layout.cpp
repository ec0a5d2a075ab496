#include "patch/block_layout.h"

#include "messages/run_log.h"

#include <cstdint>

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

} // namespace

BlockLayout LayOutBlock(std::span<const Item> items, std::int32_t blockAddress,
                        std::int64_t maxBlockSize, std::span<const std::string> labelNames,
                        const InstructionTable& instructions) {
    const int brl = FindMnemonic("brl");
    auto itemAt = [&](std::size_t i) -> Item { return i < items.size() ? items[i] : Item(0); };

    // Estimate: every branch at its starting width.
    std::vector<std::int64_t> positions(std::size_t(kMaxLabels), -1);
    std::int64_t counter = 0;
    std::size_t branchCount = 0;
    for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
        const std::uint8_t kind = KindOf(items[i]);
        if (kind == LabelDefItem) {
            positions[DatumOf(items[i])] = counter;
        } else if (kind == ByteItem) {
            counter += 1;
        } else if (kind == BranchItem) {
            counter += DatumOf(items[i]) == brl ? 3 : 2;
            ++branchCount;
        }
    }
    if (counter > maxBlockSize + 8) {
        return Overflow(blockAddress, maxBlockSize, counter);
    }

    // Layout: widen a branch that cannot reach, narrow one that can, and
    // walk again until a walk changes nothing. A change moves the labels
    // after the branch at once, so the rest of the walk sees them where
    // they now are. A branch to an address exactly 128 bytes ahead is out
    // of reach at width 1 and in reach at width 2 (counted from one byte
    // further), so its width would flip for ever: after enough changes
    // branches only widen, and the layout always ends.
    //
    // A walk visits only the branches and label definitions, each with the
    // count of plain bytes before it, and moves the labels ahead of a
    // change by one running sum: each walk costs the branches and labels
    // of the block, not its items times its labels.
    struct Step {
        std::size_t index = 0; // of the branch or label definition in `items`
        std::int64_t bytesBefore = 0;
        bool branch = false;
    };
    std::vector<Step> steps;
    // The step that defines each label last (the one its position is).
    std::vector<std::ptrdiff_t> definingStep(std::size_t(kMaxLabels), -1);
    std::int64_t trailingBytes = 0;
    for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
        const std::uint8_t kind = KindOf(items[i]);
        if (kind == ByteItem) {
            ++trailingBytes;
        } else if (kind == LabelDefItem || kind == BranchItem) {
            if (kind == LabelDefItem) {
                definingStep[DatumOf(items[i])] = std::ptrdiff_t(steps.size());
            }
            steps.push_back({i, trailingBytes, kind == BranchItem});
            trailingBytes = 0;
        }
    }

    std::vector<int> widths;
    widths.reserve(branchCount);
    for (const Step& step : steps) {
        if (step.branch) {
            widths.push_back(DatumOf(items[step.index]) == brl ? 2 : 1);
        }
    }
    const std::size_t shrinkLimit = 2 * branchCount + 2;
    std::size_t changes = 0;

    // Displacement of the branch at `index` placed at `offset` with `width`,
    // with `position(n)` the position of label n now; false (and `failure`
    // set) for an undefined label.
    auto displacement = [&](std::size_t index, std::int64_t offset, int width, const auto& position,
                            std::int64_t& d, BlockLayout& failure) {
        const Item second = itemAt(index + 1);
        if (KindOf(second) == LabelRefItem) {
            const std::size_t number = DatumOf(second);
            const std::int64_t at = position(number);
            if (at < 0) {
                failure = Failure(KVERR_UNKNOWN_VARIABLE,
                                  number < labelNames.size() ? labelNames[number] : std::string(),
                                  "label");
                return false;
            }
            d = at - (offset + width + 1);
            return true;
        }
        const std::int64_t target =
            DatumOf(second) | (std::int64_t(DatumOf(itemAt(index + 2))) << 8);
        const std::int64_t from = (std::int64_t(blockAddress) + offset + width + 1) & 0xFFFF;
        d = target - from;
        return true;
    };
    auto finalPosition = [&](std::size_t number) { return positions[number]; };

    std::int64_t size = 0;
    for (bool changed = true; changed;) {
        changed = false;
        std::int64_t offset = 0;
        std::int64_t moved = 0; // width changes of this walk so far
        std::size_t branch = 0;
        for (std::size_t s = 0; s < steps.size(); ++s) {
            const Step& step = steps[s];
            offset += step.bytesBefore;
            const Item item = items[step.index];
            if (!step.branch) {
                if (definingStep[DatumOf(item)] == std::ptrdiff_t(s)) {
                    positions[DatumOf(item)] = offset;
                }
                continue;
            }
            int& width = widths[branch++];
            std::int64_t d = 0;
            BlockLayout failure;
            auto position = [&](std::size_t number) {
                // A label ahead has moved by every change of this walk so far.
                return positions[number] < 0 || definingStep[number] <= std::ptrdiff_t(s)
                           ? positions[number]
                           : positions[number] + moved;
            };
            if (!displacement(step.index, offset, width, position, d, failure)) {
                return failure;
            }
            const bool inReach = d >= -128 && d <= 127;
            int change = 0;
            if (width == 1 && !inReach) {
                change = 1;
            } else if (width == 2 && inReach && DatumOf(item) != brl && changes < shrinkLimit) {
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
        size = offset + trailingBytes;
    }
    if (size > maxBlockSize) {
        return Overflow(blockAddress, maxBlockSize, size);
    }

    // Encode.
    BlockLayout layout;
    layout.bytes.reserve(std::size_t(size));
    std::size_t branch = 0;
    for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
        const std::uint8_t kind = KindOf(items[i]);
        const auto offset = std::int64_t(layout.bytes.size());
        if (kind == ByteItem) {
            layout.bytes.push_back(DatumOf(items[i]));
        } else if (IsPointerKind(kind)) {
            PointerUpdate update;
            update.location =
                std::int32_t((std::uint32_t(DatumOf(items[i])) << 16) | itemAt(i + 1));
            update.value = std::int32_t(std::int64_t(blockAddress) + offset);
            update.size = kind - PointerItem1 + 1;
            layout.pointers.push_back(update);
        } else if (kind == BranchItem) {
            const int width = widths[branch++];
            std::int64_t d = 0;
            BlockLayout failure;
            if (!displacement(i, offset, width, finalPosition, d, failure)) {
                return failure;
            }
            const int opcode = BranchOpcode(instructions, DatumOf(items[i]), width);
            if (opcode < 0) {
                return Failure(KVERR_BRANCH_TOO_FAR, MnemonicName(DatumOf(items[i])),
                               FormatText("$%04X", std::uint32_t(std::int64_t(blockAddress) +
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

} // namespace patch
