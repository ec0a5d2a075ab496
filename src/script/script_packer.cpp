/*
 * Turns a run of encoded strings into placed text and pointer entries. endString() gathers bytes
 * in group_ until a pointer's share of strings is in; the group is then pointed at an equal copy
 * or laid down behind the earlier bytes, and one entry is appended for it. The text lives in
 * block_, or in rooms_ once that list has an element; it is not emptied again, so it decides the
 * path. Each block takes endString() calls, finish() and resolveOperands(), and nextBlock() opens
 * the following one. Block offsets count from settings_.textOffset, while gaps, operand ranges and
 * string places are image offsets.
 */
#include "script/script_packer.h"

#include "messages/run_log.h"

#include <algorithm>

ScriptPacker::ScriptPacker(const PackerSettings& settings) : settings_(settings) {
    addHoles(settings.holes);
    // Room for the text a block can take; a text that overflows it grows
    // the index further.
    placedIndex_.reserve(std::size_t(std::clamp(settings.maxBlock, 0, 0xFFFFF)));
    // With further rooms the first room joins the list too, at index 0, and block_ stays empty.
    // roomIndexes_ runs parallel to rooms_, so both must grow together.
    if (!settings.rooms.empty()) {
        rooms_.push_back(PackedRoom{0, settings.maxBlock, {}});
        for (const PackerSettings::Room& room : settings.rooms) {
            rooms_.push_back(PackedRoom{room.start, room.size, {}});
        }
        roomIndexes_.resize(rooms_.size());
    }
}

void ScriptPacker::placeInRooms() {
    const std::int64_t length = std::int64_t(group_.size());
    if (const std::optional<std::int64_t> same = sameGroup()) {
        LogDetailDecimal("reusing pointer, bytes saved", length);
        appendPointer(entryValue(*same));
        landed(*same, -1, 0, false);
        group_.clear();
        return;
    }
    // The reuse search over every byte placed in any room, room by room.
    for (std::size_t r = 0; r < rooms_.size() && groupOperands_.empty(); ++r) {
        auto match = roomIndexes_[r].find(group_);
        if (match && !crossesGap(rooms_[r].start + std::int64_t(*match), length) &&
            reaches(rooms_[r].start + std::int64_t(*match), length) &&
            clearOfOperands(rooms_[r].start + std::int64_t(*match), length)) {
            LogDetailDecimal("reusing pointer, bytes saved", length);
            appendPointer(entryValue(rooms_[r].start + std::int64_t(*match)));
            landed(rooms_[r].start + std::int64_t(*match), -1, 0, false);
            group_.clear();
            return;
        }
    }
    // The first room with space, in the rooms' order.
    for (std::size_t r = 0; r < rooms_.size(); ++r) {
        PackedRoom& room = rooms_[r];
        std::int64_t at = room.start + std::int64_t(room.bytes.size());
        std::int64_t bankSkip = 0;
        const std::int64_t skip = nextStart(at, length, bankSkip) - at;
        if (std::int64_t(room.bytes.size()) + skip + length > room.size ||
            !reaches(at + skip, length)) {
            continue;
        }
        if (skip > 0) {
            // The fill goes into the index as well, so that a position it finds is also a position
            // in the room's bytes.
            const std::vector<std::uint8_t> fill(std::size_t(skip), 0xFF);
            room.bytes.insert(room.bytes.end(), fill.begin(), fill.end());
            roomIndexes_[r].append(fill);
            skipped_ += bankSkip;
            at += skip;
        }
        appendPointer(entryValue(at));
        // landed() needs the room's size before the group is added, since that is the index of the
        // group's first byte, and it reads group_, which may be cleared only afterwards.
        landed(at, int(r), room.bytes.size(), true);
        room.bytes.insert(room.bytes.end(), group_.begin(), group_.end());
        roomIndexes_[r].append(group_);
        used_ += skip + length;
        group_.clear();
        return;
    }
    // No room takes it: counted, so that the failure says how many bytes
    // are missing.
    landedNowhere();
    // A zero entry keeps the later entries at their own places in the table.
    appendPointer(0);
    missing_ += length;
    used_ += length;
    overflowed_ = true;
    group_.clear();
}

void ScriptPacker::endString(std::span<const std::uint8_t> encoded,
                             std::span<const EmbeddedOperand> operands) {
    // Operand offsets count from the start of their string; adding the group's size before the
    // string's bytes go in makes them count from the start of the group.
    for (const EmbeddedOperand& operand : operands) {
        groupOperands_.push_back({group_.size() + operand.at, operand.target, operand.tag});
    }
    groupStarts_.push_back(group_.size());
    group_.insert(group_.end(), encoded.begin(), encoded.end());
    ++strings_;
    if (!settings_.hasTable) {
        // Without a table all strings gather until the end of the script.
        return;
    }
    // With a frequency of 3, the strings 3, 6, 9 and so on close a group; a shorter rest is left
    // to finish().
    if (strings_ % std::max(settings_.frequency, 1) != 0) {
        return;
    }
    placeGroup();
}

void ScriptPacker::finish(std::optional<std::span<const std::uint8_t>> last,
                          std::span<const EmbeddedOperand> operands) {
    if (last) {
        for (const EmbeddedOperand& operand : operands) {
            groupOperands_.push_back({group_.size() + operand.at, operand.target, operand.tag});
        }
        groupStarts_.push_back(group_.size());
        group_.insert(group_.end(), last->begin(), last->end());
    }
    // The last string is counted even when it has no text, but it gets no entry in groupStarts_
    // and so no place.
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

std::uint32_t ScriptPacker::pointerAt(std::int64_t offset) const {
    if (settings_.pointerAt) {
        return settings_.pointerAt(offset);
    }
    return settings_.base + std::uint32_t(offset);
}

bool ScriptPacker::reaches(std::int64_t offset, std::int64_t length) const {
    // The first and last byte are tested and stand for the range between them. A length of 0 is
    // tested as one byte.
    return !settings_.reaches ||
           (settings_.reaches(offset) &&
            settings_.reaches(offset + std::max<std::int64_t>(length, 1) - 1));
}

void ScriptPacker::nextBlock(const PackerSettings& next, bool ownRoom) {
    if (rooms_.empty()) {
        // The first block had one room: it becomes the first of a list.
        const std::int64_t size = std::int64_t(std::max(settings_.maxBlock, 0));
        // Bytes past the room are cut off and counted as missing, because a room holds no more
        // than its size. The full text was kept until now for the reuse search.
        if (std::int64_t(block_.size()) > size) {
            missing_ += std::int64_t(block_.size()) - size;
            block_.resize(std::size_t(size));
        }
        rooms_.push_back(PackedRoom{0, size, block_});
        roomIndexes_.emplace_back();
        roomIndexes_.back().append(block_);
        block_.clear();
    }
    // Every room keeps its place in the image: block offsets now count
    // from the next block's text.
    const std::int64_t shift = settings_.textOffset - next.textOffset;
    for (PackedRoom& room : rooms_) {
        room.start += shift;
    }
    settings_ = next;
    if (ownRoom) {
        rooms_.push_back(PackedRoom{0, next.maxBlock, {}});
    }
    for (const PackerSettings::Room& room : next.rooms) {
        rooms_.push_back(PackedRoom{room.start, room.size, {}});
    }
    roomIndexes_.resize(rooms_.size());
    addHoles(next.holes);
    // What is numbered within a block or counted from its textOffset is dropped, sameGroups_
    // included: its offsets and target numbers would mean other places and strings now. holes_ and
    // operandRanges_ hold image offsets and stay in force.
    group_.clear();
    groupStarts_.clear();
    groupOperands_.clear();
    stringPlaces_.clear();
    operands_.clear();
    sameGroups_.clear();
    low_.clear();
    high_.clear();
    bank_.clear();
    values_.clear();
    strings_ = 0;
    entries_ = 0;
}

bool ScriptPacker::crossesGap(std::int64_t offset, std::int64_t length) const {
    // A run may end exactly at the window's end: with the end at 8000h, 10h bytes from 7FF0h fit
    // and 11h bytes cross.
    return settings_.windowEnd && length > 0 && settings_.windowEnd(offset) < offset + length;
}

void ScriptPacker::placeGroup() {
    if (!rooms_.empty()) {
        placeInRooms();
        return;
    }
    if (const std::optional<std::int64_t> same = sameGroup()) {
        LogDetailDecimal("reusing pointer, bytes saved", std::int64_t(group_.size()));
        appendPointer(entryValue(*same));
        landed(*same, -1, 0, false);
        group_.clear();
        return;
    }
    auto match = groupOperands_.empty() ? placedIndex_.find(group_) : std::nullopt;
    // Bytes that run across a bank's end are not what the CPU reads there.
    if (match && !crossesGap(std::int64_t(*match), std::int64_t(group_.size())) &&
        clearOfOperands(std::int64_t(*match), std::int64_t(group_.size()))) {
        LogDetailDecimal("reusing pointer, bytes saved", std::int64_t(group_.size()));
        appendPointer(entryValue(std::int64_t(*match)));
        landed(std::int64_t(*match), -1, 0, false);
        group_.clear();
        return;
    }
    std::int64_t bankSkip = 0;
    const std::int64_t next = nextStart(used_, std::int64_t(group_.size()), bankSkip);
    if (next > used_) {
        // The group moves on to the start of the next bank, or past a gap
        // between strings.
        const std::vector<std::uint8_t> fill(std::size_t(next - used_), 0xFF);
        skipped_ += bankSkip;
        block_.insert(block_.end(), fill.begin(), fill.end());
        // The index takes the fill too, so that its positions stay equal to those in block_.
        placedIndex_.append(fill);
        used_ = next;
    }
    // The entry is made before store(), which moves used_ from the group's start to its end.
    appendPointer(entryValue(used_));
    store();
}

void ScriptPacker::store() {
    if (!rooms_.empty()) {
        // Without a table the text is one run: the first room that holds it.
        placeInRooms();
        return;
    }
    // The bytes are placed even past the room, so that later groups still
    // find them and the space reported is the space the text needs. A
    // text without a table, one run, starts past any gap it would cover.
    if (!settings_.hasTable) {
        std::int64_t bankSkip = 0;
        const std::int64_t next =
            nextStart(std::int64_t(block_.size()), std::int64_t(group_.size()), bankSkip);
        // Such a text may run across a bank's end. When nextStart() had to skip one, the text
        // stays at its present start and no fill is added.
        if (bankSkip == 0 && next > std::int64_t(block_.size())) {
            const std::vector<std::uint8_t> fill(std::size_t(next) - block_.size(), 0xFF);
            block_.insert(block_.end(), fill.begin(), fill.end());
            placedIndex_.append(fill);
        }
    }
    // Start and index are both the block's size before the group is added, so this call must come
    // before the insertion.
    landed(std::int64_t(block_.size()), -1, block_.size(), true);
    block_.insert(block_.end(), group_.begin(), group_.end());
    placedIndex_.append(group_);
    used_ = std::int64_t(block_.size());
    // A text that fills the room exactly has not overflowed.
    if (used_ > settings_.maxBlock) {
        overflowed_ = true;
    }
    group_.clear();
}

std::uint32_t ScriptPacker::entryValue(std::int64_t offset) const {
    const std::int64_t target = settings_.textOffset + offset;
    switch (settings_.valueBase) {
    // entries_ is still the number of entries before this one, so callers compute the value before
    // appendPointer() counts it. With the table at 100h, a stride of 2 and 3 entries made, the
    // place is 106h; a target of 200h gives FAh, less the constant. A target below the place wraps
    // round modulo 2^32.
    case PointerBase::Self: {
        const std::int64_t stride =
            settings_.stride > 0 ? settings_.stride : settings_.entrySize.value_or(1);
        std::int64_t place = settings_.tableOffset + entries_ * stride;
        // A list of places replaces the regular spacing altogether; an entry past its end counts
        // from 0.
        if (!settings_.placeOffsets.empty()) {
            place = std::size_t(entries_) < settings_.placeOffsets.size()
                        ? settings_.placeOffsets[std::size_t(entries_)]
                        : 0;
        }
        return std::uint32_t(target - place) - settings_.constant;
    }
    case PointerBase::Table:
        return std::uint32_t(target - settings_.tableOffset) - settings_.constant;
    case PointerBase::Offset:
        break;
    }
    return pointerAt(offset);
}

void ScriptPacker::appendPointer(std::uint32_t value) {
    ++entries_;
    // The whole value is kept here, since the tables below take only the bytes they have room for
    // and drop higher bits silently.
    values_.push_back(value);
    if (settings_.entrySize) {
        std::int32_t size = std::min(*settings_.entrySize, 4);
        for (std::int32_t i = 0; i < size; ++i) {
            // For 1234h in two bytes, Little shifts by 0 and then 8 and gives 34h 12h; Big shifts
            // by 8 and then 0 and gives 12h 34h.
            const std::int32_t shift =
                settings_.order == PointerOrder::Big ? 8 * (size - 1 - i) : 8 * i;
            low_.push_back(std::uint8_t(value >> shift));
        }
        return;
    }
    // Split tables take one byte each: 018234h puts 34h into the low table, 82h into the high one
    // and 01h into the bank one. The bank byte is written only when there is a high table.
    low_.push_back(std::uint8_t(value));
    if (settings_.hasHigh) {
        high_.push_back(std::uint8_t(value >> 8));
        if (settings_.hasBank) {
            bank_.push_back(std::uint8_t(value >> 16));
        }
    }
}

bool ScriptPacker::clearOfOperands(std::int64_t offset, std::int64_t length) const {
    const std::int64_t start = settings_.textOffset + offset;
    // An empty group counts as one byte, so that it is not pointed at an operand or into a gap
    // either. Both ends are exclusive: a range that ends where another starts does not overlap it.
    const std::int64_t end = start + std::max<std::int64_t>(length, 1);
    for (const auto& [from, to] : operandRanges_) {
        if (from < end && start < to) {
            return false;
        }
    }
    for (const auto& [from, to] : holes_) {
        if (from < end && start < to) {
            return false;
        }
    }
    return true;
}

void ScriptPacker::addHoles(const std::vector<std::pair<std::int64_t, std::int64_t>>& holes) {
    holes_.insert(holes_.end(), holes.begin(), holes.end());
    // The gaps of earlier blocks are in the list already, so the whole list is sorted again to
    // keep the rising order holes() gives.
    std::sort(holes_.begin(), holes_.end());
}

std::int64_t ScriptPacker::nextStart(std::int64_t offset, std::int64_t length,
                                     std::int64_t& bankSkip) const {
    bankSkip = 0;
    std::int64_t at = offset;
    bool moved = true;
    // Each move can lead into another gap or across a bank's end, so the checks run again until
    // nothing moves. With textOffset 1000h and a gap [1010h, 1018h), 8 bytes at offset 0Ch would
    // cover 100Ch to 1013h; they move to offset 18h, and the next pass finds that clear.
    while (moved) {
        moved = false;
        // A group runs across a bank's end once at most: one longer than
        // a bank starts at the next bank's start as it always did.
        if (bankSkip == 0 && crossesGap(at, length)) {
            const std::int64_t next = settings_.windowEnd(at);
            bankSkip += next - at;
            at = next;
            moved = true;
        }
        const std::int64_t start = settings_.textOffset + at;
        const std::int64_t end = start + std::max<std::int64_t>(length, 1);
        for (const auto& [from, to] : holes_) {
            if (from < end && start < to) {
                at = to - settings_.textOffset;
                moved = true;
                break;
            }
        }
    }
    return at;
}

ScriptPacker::GroupKey ScriptPacker::groupKey() const {
    GroupKey key;
    key.first = group_;
    for (const EmbeddedOperand& operand : groupOperands_) {
        // The targets belong to the key because the operand bytes in group_ do not yet show where
        // they lead. The tag is left out, so copies that differ only in their tags count as the
        // same.
        key.second.emplace_back(operand.at, operand.target);
    }
    return key;
}

std::optional<std::int64_t> ScriptPacker::sameGroup() const {
    // The group is pointed at the very bytes of its copy, so that even a
    // value that counts from its own place stays what it is there.
    if (groupOperands_.empty()) {
        return std::nullopt;
    }
    const auto found = sameGroups_.find(groupKey());
    // clearOfOperands() is not asked here, since the copy necessarily covers operands: its own,
    // which lead to the same targets.
    if (found == sameGroups_.end() || crossesGap(found->second, std::int64_t(group_.size())) ||
        !reaches(found->second, std::int64_t(group_.size()))) {
        return std::nullopt;
    }
    return found->second;
}

void ScriptPacker::landed(std::int64_t offset, int room, std::size_t index, bool fresh) {
    const std::int64_t image = settings_.textOffset + offset;
    // Every string of the group gets a place, also in a reused group, so that an operand can lead
    // into the middle of one. Starts 0 and 5 in a group at 2000h give 2000h and 2005h. The
    // position in stringPlaces_ is the string's number in the block.
    for (std::size_t start : groupStarts_) {
        stringPlaces_.push_back(image + std::int64_t(start));
    }
    // A reused group adds no operands, because those of its earlier copy are noted already and
    // will be written there.
    if (fresh && !groupOperands_.empty()) {
        const std::int64_t size = std::clamp(settings_.embeddedSize, 0, 4);
        for (const EmbeddedOperand& operand : groupOperands_) {
            const std::int64_t at = image + std::int64_t(operand.at);
            operands_.push_back(
                PlacedOperand{room, index + operand.at, at, operand.target, operand.tag});
            operandRanges_.emplace_back(at, at + size);
        }
        // The key is built from group_ and groupOperands_, so neither may be cleared before this.
        sameGroups_.emplace(groupKey(), offset);
    }
    groupStarts_.clear();
    groupOperands_.clear();
}

void ScriptPacker::landedNowhere() {
    // One -1 for each string keeps the numbers of the strings after it right.
    stringPlaces_.insert(stringPlaces_.end(), groupStarts_.size(), -1);
    groupStarts_.clear();
    groupOperands_.clear();
}

std::optional<std::size_t> ScriptPacker::resolveOperands() {
    const std::size_t size = std::size_t(std::clamp(settings_.embeddedSize, 0, 4));
    // The bytes are written only now because an operand can lead to a later string, whose place
    // was unknown when its group landed.
    for (const PlacedOperand& operand : operands_) {
        if (operand.target < 0 || std::uint64_t(operand.target) >= stringPlaces_.size() ||
            stringPlaces_[std::size_t(operand.target)] < 0) {
            if (overflowed_) {
                // The text found no room: the run fails for that.
                continue;
            }
            // The first operand that leads nowhere ends the run; those before it are already
            // written, and operands_ is kept.
            return operand.tag;
        }
        const std::int64_t target = stringPlaces_[std::size_t(operand.target)];
        std::uint32_t value = 0;
        switch (settings_.valueBase) {
        case PointerBase::Self:
            // Here the value counts from the operand's own place in the text, where a table entry
            // counts from its place in the table.
            value = std::uint32_t(target - operand.image) - settings_.constant;
            break;
        case PointerBase::Table:
            value = std::uint32_t(target - settings_.tableOffset) - settings_.constant;
            break;
        case PointerBase::Offset:
            value = pointerAt(target - settings_.textOffset);
            break;
        }
        std::vector<std::uint8_t>& bytes =
            operand.room < 0 ? block_ : rooms_[std::size_t(operand.room)].bytes;
        for (std::size_t i = 0; i < size && operand.index + i < bytes.size(); ++i) {
            const std::size_t shift =
                settings_.order == PointerOrder::Big ? 8 * (size - 1 - i) : 8 * i;
            // The reuse indexes are not told of these bytes. Matches on the old ones are still
            // refused in later blocks, because operandRanges_ keeps the ranges of every block.
            bytes[operand.index + i] = std::uint8_t(value >> shift);
        }
    }
    operands_.clear();
    return std::nullopt;
}
