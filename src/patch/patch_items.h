// The 16-bit items that hold an open block and the macro bodies: the high
// byte is the item's kind, the low byte its datum.
#pragma once

#include <cstdint>

namespace patch {

using Item = std::uint16_t;

enum ItemKind : std::uint8_t {
    EndItem = 0,              // ends a macro body in the store
    ParamInstructionItem = 1, // mnemonic; a ParamRefItem follows
    ParamRefItem = 2,         // parameter digit 0..9
    LabelDefItem = 3,         // label number
    ByteItem = 4,             // the byte
    PointerItem1 = 5,         // PointerItem1..3: bank of the location; a raw
    PointerItem2 = 6,         // 16-bit word with the rest of the location
    PointerItem3 = 7,         // follows
    LabelRefItem = 8,         // label number (second item of a branch)
    TargetByteItem = 9,       // one byte of a branch target address
    FillerItem = 10,          // third item of a branch to a label
    BranchItem = 11,          // mnemonic; two items follow
};

constexpr Item MakeItem(std::uint8_t kind, std::uint8_t datum) {
    return Item((unsigned(kind) << 8) | datum);
}
constexpr std::uint8_t KindOf(Item item) {
    return std::uint8_t(item >> 8);
}
constexpr std::uint8_t DatumOf(Item item) {
    return std::uint8_t(item & 0xFF);
}
constexpr bool IsPointerKind(std::uint8_t kind) {
    return kind >= PointerItem1 && kind <= PointerItem3;
}

// A block has at most this many labels: their numbers fill the low byte.
inline constexpr int kMaxLabels = 256;

} // namespace patch
