// Laying out a complete block: label positions, branch widths that repeat
// until stable, encoding into bytes and the pointer updates to write.
#pragma once

#include "messages/message_ids.h"
#include "patch/cpu_description.h"
#include "patch/patch_items.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace patch {

struct PointerUpdate {
    std::int32_t location = 0; // CPU address the pointer is written at
    std::int32_t value = 0;    // CPU address it points to
    int size = 0;              // 1..3 bytes
};

struct BlockLayout {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::vector<PointerUpdate> pointers;
    // On failure: the message and its data.
    MessageId error = KVERR_NONE;
    std::string data0;
    std::string data1;
    std::string data2;
};

// Lays out `items` assembled for `blockAddress`; `labelNames[n]` names
// label n for messages. `instructions` gives the branch opcodes.
[[nodiscard]] BlockLayout LayOutBlock(std::span<const Item> items, std::int32_t blockAddress,
                                      std::int64_t maxBlockSize,
                                      std::span<const std::string> labelNames,
                                      const InstructionTable& instructions);

} // namespace patch
