#include "script/script_packer.h"

#include "messages/run_log.h"

#include <algorithm>

ScriptPacker::ScriptPacker(const PackerSettings& settings) : settings_(settings) {
    // Room for the text a block can take; a text that overflows it grows
    // the index further.
    placedIndex_.reserve(std::size_t(std::clamp(settings.maxBlock, 0, 0xFFFFF)));
}

void ScriptPacker::endString(std::span<const std::uint8_t> encoded) {
    group_.insert(group_.end(), encoded.begin(), encoded.end());
    ++strings_;
    if (!settings_.hasTable) {
        // Without a table all strings gather until the end of the script.
        return;
    }
    if (strings_ % std::max(settings_.frequency, 1) != 0) {
        return;
    }
    placeGroup();
}

void ScriptPacker::finish(std::optional<std::span<const std::uint8_t>> last) {
    if (last) {
        group_.insert(group_.end(), last->begin(), last->end());
    }
    ++strings_;
    if (group_.empty()) {
        return;
    }
    // The last group goes through the reuse search like every other one,
    // so that a table whose last entries repeat earlier strings takes its
    // own dump back in the room the dump gives.
    if (settings_.hasTable) {
        placeGroup();
        return;
    }
    store();
}

void ScriptPacker::placeGroup() {
    auto match = placedIndex_.find(group_);
    if (match) {
        LogDetailDecimal("reusing pointer, bytes saved", std::int64_t(group_.size()));
        appendPointer(settings_.base + std::uint32_t(*match));
        group_.clear();
        return;
    }
    appendPointer(settings_.base + std::uint32_t(used_));
    store();
}

void ScriptPacker::store() {
    // The bytes are placed even past the room, so that later groups still
    // find them and the space reported is the space the text needs.
    block_.insert(block_.end(), group_.begin(), group_.end());
    placedIndex_.append(group_);
    used_ = std::int64_t(block_.size());
    if (used_ > settings_.maxBlock) {
        overflowed_ = true;
    }
    group_.clear();
}

void ScriptPacker::appendPointer(std::uint32_t value) {
    if (settings_.entrySize) {
        std::int32_t size = *settings_.entrySize;
        for (std::int32_t i = 0; i < size && i < 4; ++i) {
            low_.push_back(std::uint8_t(value >> (8 * i)));
        }
        return;
    }
    low_.push_back(std::uint8_t(value));
    if (settings_.hasHigh) {
        high_.push_back(std::uint8_t(value >> 8));
        if (settings_.hasBank) {
            bank_.push_back(std::uint8_t(value >> 16));
        }
    }
}
