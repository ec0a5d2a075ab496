// The block layout against a plain reference on random blocks: the
// reference walks every item and moves every label ahead of each width
// change, one by one, as the layout rule reads; the layout must give the
// same bytes, pointers and errors.
#include "patch/block_layout.h"
#include "patch/cpu_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace patch;

// Gives the number of items that belong to the one before them: one after a pointer, two after a
// branch (a label reference with a filler, or the two bytes of an address). The loops below step
// by one plus this count, so an operand is never taken for an item of its own.
std::size_t Trailing(std::uint8_t kind) {
    return IsPointerKind(kind) ? 1 : kind == BranchItem ? 2 : 0;
}

// Searches the table for a relative branch of this name with an operand of width bytes, and
// returns -1 if there is none. The mode kind has to be checked as well as the name, because the
// table also calls some jumps bra and brl.
int BranchOpcodeOf(const InstructionTable& table, int mnemonic, int width) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        const Instruction& entry = table[std::size_t(opcode)];
        if (entry.mnemonic == mnemonic && ModeKind(entry.mode) == 2 &&
            OperandSize(entry.mode, 16) == width) {
            return opcode;
        }
    }
    return -1;
}

// The reference: the bytes of the block, or its error as "label" (a label
// is missing) or "mnemonic $target" (a branch has no opcode of its width).
struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// Works in three passes: place the labels with each branch at its starting width, adjust widths
// until a whole pass changes nothing, then write the bytes. A missing label is reported from the
// second pass and a missing opcode from the third, so a block with both faults ends as "label".
Outcome Reference(const std::vector<Item>& items, std::int32_t blockAddress,
                  const InstructionTable& table) {
    const int brl = FindMnemonic("brl");
    // -1 marks a label that has no definition; real positions start at 0.
    std::vector<std::int64_t> positions(kMaxLabels, -1);
    std::vector<int> widths;
    std::int64_t counter = 0;
    for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
        const std::uint8_t kind = KindOf(items[i]);
        if (kind == LabelDefItem) {
            positions[DatumOf(items[i])] = counter;
        } else if (kind == ByteItem) {
            counter += 1;
        } else if (kind == BranchItem) {
            // Branches start short, with one operand byte, except brl, which has two and is never
            // shrunk.
            widths.push_back(DatumOf(items[i]) == brl ? 2 : 1);
            counter += 1 + widths.back();
        }
    }
    // Returns the distance from the end of the branch, where the processor counts from, to its
    // target, or nothing for an undefined label. For an address the bank is masked off: at offset
    // 10 of a block at $8000, a short branch ends at $800C, so the target $8010 gives 4.
    auto target = [&](std::size_t i, std::int64_t offset,
                      int width) -> std::optional<std::int64_t> {
        const Item second = items[i + 1];
        if (KindOf(second) == LabelRefItem) {
            const std::int64_t at = positions[DatumOf(second)];
            if (at < 0) {
                return std::nullopt;
            }
            return at - (offset + width + 1);
        }
        const std::int64_t address = DatumOf(second) | (std::int64_t(DatumOf(items[i + 2])) << 8);
        return address - ((blockAddress + offset + width + 1) & 0xFFFF);
    };
    // Widths can flip for ever without a limit. An address 130 bytes past the start of a branch is
    // 128 away from a short one, which must grow, but 127 away from the long one, which may shrink
    // again. Once this many changes are made, 8 for three branches, shrinking stops; widths can
    // then only grow, so the loop ends.
    const std::size_t shrinkLimit = 2 * widths.size() + 2;
    std::size_t changes = 0;
    for (bool changed = true; changed;) {
        changed = false;
        std::int64_t offset = 0;
        std::size_t branch = 0;
        for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
            const std::uint8_t kind = KindOf(items[i]);
            if (kind == ByteItem) {
                ++offset;
            }
            if (kind != BranchItem) {
                continue;
            }
            // A reference, so that a change is seen by later passes and by the writing of the
            // bytes.
            int& width = widths[branch++];
            const std::optional<std::int64_t> d = target(i, offset, width);
            if (!d) {
                return {{}, "label"};
            }
            const bool inReach = *d >= -128 && *d <= 127;
            int change = 0;
            if (width == 1 && !inReach) {
                change = 1;
            } else if (width == 2 && inReach && DatumOf(items[i]) != brl && changes < shrinkLimit) {
                change = -1;
            }
            if (change != 0) {
                width += change;
                // Only labels beyond the start of this branch move. One defined right before the
                // branch has the same offset and stays, and the -1 of an undefined label is never
                // greater than an offset.
                for (auto& position : positions) {
                    if (position > offset) {
                        position += change;
                    }
                }
                changed = true;
                ++changes;
            }
            // Uses the width after the change, to agree with the label positions just moved.
            offset += 1 + width;
        }
    }
    std::vector<std::uint8_t> bytes;
    std::size_t branch = 0;
    for (std::size_t i = 0; i < items.size(); i += 1 + Trailing(KindOf(items[i]))) {
        const std::uint8_t kind = KindOf(items[i]);
        if (kind == ByteItem) {
            bytes.push_back(DatumOf(items[i]));
        } else if (kind == BranchItem) {
            const int width = widths[branch++];
            // Computed before the opcode is pushed, while the size of bytes is still the offset of
            // the branch. The result can be dereferenced because the pass above has already
            // returned for an undefined label.
            const std::int64_t d = *target(i, std::int64_t(bytes.size()), width);
            const int opcode = BranchOpcodeOf(table, DatumOf(items[i]), width);
            if (opcode < 0) {
                char operand[16];
                // Adds the distance back to the end of the branch, which undoes the subtraction in
                // target and gives the destination address.
                std::snprintf(operand, sizeof operand, "$%04X",
                              unsigned(blockAddress + std::int64_t(bytes.size()) + 1 + width + d));
                return {{}, std::string(MnemonicName(DatumOf(items[i]))) + " " + operand};
            }
            bytes.push_back(std::uint8_t(opcode));
            // The low byte goes first, and negative distances come out in two's complement: -2 in
            // one byte is FE.
            for (int b = 0; b < width; ++b) {
                bytes.push_back(std::uint8_t((std::uint64_t(d) >> (8 * b)) & 0xFF));
            }
        }
    }
    return {bytes, ""};
}

// A random block: runs of bytes, label definitions, branches to labels
// (mostly defined ones, before and after) and to addresses near the block.
std::vector<Item> RandomBlock(std::mt19937& random, int labels, int length) {
    const int mnemonics[] = {FindMnemonic("bra"), FindMnemonic("bne"), FindMnemonic("brl")};
    std::vector<Item> items;
    std::vector<int> order(static_cast<std::size_t>(labels));
    for (int n = 0; n < labels; ++n) {
        order[std::size_t(n)] = n;
    }
    // The shuffled order is walked once, so a label is defined at most once and its number says
    // nothing about its place.
    std::shuffle(order.begin(), order.end(), random);
    std::size_t nextLabel = 0;
    auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    while (int(items.size()) < length) {
        const int roll = pick(100);
        if (roll < 70) {
            // Counts down to 0 inclusive, so a run has 1 to 60 bytes. Long runs push labels out of
            // a short branch's reach.
            for (int run = pick(60); run >= 0; --run) {
                items.push_back(MakeItem(ByteItem, std::uint8_t(random())));
            }
        } else if (roll < 78 && nextLabel < order.size()) {
            items.push_back(MakeItem(LabelDefItem, std::uint8_t(order[nextLabel++])));
        } else {
            // About one branch in five is a brl; the others are split evenly between bra and bne.
            const int mnemonic = mnemonics[pick(10) < 8 ? pick(2) : 2];
            items.push_back(MakeItem(BranchItem, std::uint8_t(mnemonic)));
            if (pick(4) > 0) {
                items.push_back(MakeItem(LabelRefItem, std::uint8_t(pick(labels))));
                items.push_back(MakeItem(FillerItem, 0));
            } else {
                // Often just past a short branch's reach, where widths flip.
                const int near = int(items.size()) + 126 + pick(8);
                // near is counted in items, not bytes. The two differ once labels or branches came
                // before, since a label takes no byte and a short branch has three items for two
                // bytes, so the distance is only roughly at the limit.
                const int address = 0x8000 + (pick(2) ? near : pick(600) - 100);
                items.push_back(MakeItem(TargetByteItem, std::uint8_t(address & 0xFF)));
                items.push_back(MakeItem(TargetByteItem, std::uint8_t(address >> 8)));
            }
        }
    }
    // The labels not placed yet go at the end, so that most blocks lay out.
    while (nextLabel < order.size() && pick(8) > 0) {
        items.push_back(MakeItem(LabelDefItem, std::uint8_t(order[nextLabel++])));
    }
    return items;
}

// The fixed seed makes each round repeatable, so the round number in a failure message is enough
// to find its block again.
TEST(BlockLayoutDifferential, RandomBlocksLayOutAsTheReference) {
    const InstructionTable& table = Instructions65816();
    const std::vector<std::string> names(kMaxLabels, "label");
    std::mt19937 random(1234);
    int laidOut = 0;
    for (int round = 0; round < 3000; ++round) {
        const int labels = 1 + int(random() % 40);
        const std::vector<Item> items = RandomBlock(random, labels, 20 + int(random() % 900));
        const BlockLayout layout = LayOutBlock(items, 0x8000, 65535, names, table);
        const Outcome expected = Reference(items, 0x8000, table);
        ASSERT_EQ(layout.ok, expected.error.empty()) << "round " << round;
        if (layout.ok) {
            ASSERT_EQ(layout.bytes, expected.bytes) << "round " << round;
            ++laidOut;
        } else if (layout.error == KVERR_UNKNOWN_VARIABLE) {
            EXPECT_EQ(expected.error, "label") << "round " << round;
        } else {
            EXPECT_EQ(layout.error, KVERR_BRANCH_TOO_FAR);
            // The reference joins mnemonic and target with a space, so both data fields of the
            // layout's error are compared at once.
            EXPECT_EQ(expected.error, layout.data0 + " " + layout.data1) << "round " << round;
        }
    }
    // Both outcomes occur, so both paths are compared.
    EXPECT_GT(laidOut, 300);
    EXPECT_LT(laidOut, 2700);
}

} // namespace
