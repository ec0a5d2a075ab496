// Macro recording, storing and replaying.
#include "patch/patch_session.h"

#include <algorithm>

namespace patch {

namespace {

bool IsArgumentSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

} // namespace

// Opens a recording: from here on the body collects in items, and macroStart marks where it
// begins. The name is not checked against existing macros until endMacro stores the body. File,
// line and column are kept so that refuseOpenRecording can point back at the opening statement.
Status PatchSession::startMacro(std::string_view word, int column) {
    if (recording()) {
        return fail(KVERR_NO_MACRO_NESTING, column, macroName.value_or(""));
    }
    macroName = std::string(word);
    macroStart = items.size();
    macroLabels.clear();
    macroFile_ = source_->fileName();
    macroLine_ = source_->tokenLine();
    macroColumn_ = column;
    return {};
}

// Needs an open recording, since macroStart is dereferenced without a test. The diagnostic carries
// the position saved by startMacro, not the place where reading stopped.
Diagnostic PatchSession::refuseOpenRecording() {
    // The partial body is dropped so that the block before it stays whole.
    items.resize(*macroStart);
    macroStart.reset();
    macroLabels.clear();
    return Diagnostic::at(KVERR_NO_MATCHING, macroFile_, macroLine_, macroColumn_,
                          {".MACRO", ".ENDM"});
}

// Moves the recorded body out of items into macroStore, ends it with an EndItem and closes the
// recording.
Status PatchSession::endMacro(int column) {
    if (!recording()) {
        return fail(KVERR_NO_MATCHING, column, ".ENDM", ".MACRO");
    }
    // The insertion doubles as the duplicate test, so it comes before the store is touched.
    NameNode* node = macros.insertName(*macroName);
    if (!node) {
        // The recording goes on; the items recorded so far stay.
        return fail(KVERR_VARIABLE_EXISTS, column, *macroName, "macro");
    }
    const std::size_t bodyStart = *macroStart;
    const std::size_t length = items.size() - bodyStart;
    // A macro's value is the offset of its body in macroStore; callMacro hands it to expandMacro.
    node->value = std::int32_t(macroStoreUsed);
    // The comparison is >= because the EndItem needs a slot too: with 90 used, a length of 10 and
    // a capacity of 100, the store must grow.
    while (macroStoreUsed + length >= macroStoreCapacity) {
        macroStoreCapacity += kMacroStoreStep;
    }
    macroStore.resize(macroStoreCapacity);
    std::copy(items.begin() + std::ptrdiff_t(bodyStart), items.end(),
              macroStore.begin() + std::ptrdiff_t(macroStoreUsed));

    // Which of the body's labels the body defines, for replaying.
    std::vector<MacroLabel> bodyLabels(macroLabels.names.size());
    for (std::size_t n = 0; n < bodyLabels.size(); ++n) {
        bodyLabels[n].name = macroLabels.names[n];
    }
    for (std::size_t i = bodyStart; i < items.size(); ++i) {
        const std::uint8_t kind = KindOf(items[i]);
        // The word after a pointer item is raw data. Read as an item, it could pass for a label
        // definition.
        if (IsPointerKind(kind)) {
            ++i; // the raw word
        } else if (kind == LabelDefItem && DatumOf(items[i]) < bodyLabels.size()) {
            bodyLabels[DatumOf(items[i])].defined = true;
        }
    }
    // Keyed by the body's offset, so this must run before macroStoreUsed moves past the body.
    macroBodyLabels[macroStoreUsed] = std::move(bodyLabels);

    macroStoreUsed += length;
    macroStore[macroStoreUsed++] = MakeItem(EndItem, 0);
    // The body now lives in the store only; items returns to its state before the recording.
    items.resize(bodyStart);
    macroStart.reset();
    macroLabels.clear();
    return {};
}

Status PatchSession::callMacro(std::string_view word, std::string_view rest, int column) {
    if (Status code = requireCode(word, rest, column); !code) {
        return code;
    }
    // The first character of word is not part of the stored name, but the error below shows word
    // in full.
    const NameNode* node = macros.findByName(word.substr(1));
    if (!node) {
        return fail(KVERR_UNKNOWN_VARIABLE, 1, std::string(word), "macro");
    }
    return expandMacro(node->name, std::size_t(node->value), rest);
}

Status PatchSession::expandMacro(const std::string& name, std::size_t body,
                                 std::string_view arguments) {
    std::vector<std::string_view> args;
    std::size_t pos = 0;
    // A run of separators counts as one, so "a, b" gives "a" and "b". A separator at the very
    // start would give an empty first argument.
    while (pos < arguments.size()) {
        std::size_t end = pos;
        while (end < arguments.size() && !IsArgumentSeparator(arguments[end])) {
            ++end;
        }
        if (int(args.size()) == kMaxMacroArguments) {
            return fail(KVERR_EXPECTED, 1, "at most ten macro arguments",
                        std::string(arguments.substr(pos)));
        }
        args.push_back(arguments.substr(pos, end - pos));
        pos = end;
        while (pos < arguments.size() && IsArgumentSeparator(arguments[pos])) {
            ++pos;
        }
    }

    // Labels the body defines get fresh numbers in the space the body is
    // replayed into; labels it only refers to are looked up there by name.
    static const std::vector<MacroLabel> kNoLabels;
    auto found = macroBodyLabels.find(body);
    const std::vector<MacroLabel>& bodyLabels =
        found != macroBodyLabels.end() ? found->second : kNoLabels;
    // Maps the body's label numbers to those of this expansion; -1 means not chosen yet. The first
    // use picks a number and later uses repeat it, so a definition and its references stay paired.
    std::vector<int> numbers(bodyLabels.size(), -1);
    auto labelNumber = [&](std::uint8_t local) -> ::Result<int> {
        if (local >= numbers.size()) {
            return int(local);
        }
        if (numbers[local] < 0) {
            LabelSpace& space = currentLabels();
            ::Result<int> number = bodyLabels[local].defined
                                       ? freshLabel(space, bodyLabels[local].name)
                                       : referenceLabel(space, bodyLabels[local].name);
            if (!number) {
                return number;
            }
            numbers[local] = number.value();
        }
        return numbers[local];
    };

    // Reads past the store give 0, which lets the loop look at item i + 1 without a bounds test.
    auto at = [&](std::size_t i) -> Item {
        return i < macroStore.size() ? macroStore[i] : Item(0);
    };
    for (std::size_t i = body; i < macroStoreUsed && at(i) != MakeItem(EndItem, 0); ++i) {
        // The whole store in use is counted, not just this body, so the limit is reached before
        // items itself is that long.
        if (items.size() + macroStoreUsed >= kMaxItems) {
            return fail(KVERR_UNSUPPORTED_AT, 1, "blocks of more than 16777216 items");
        }
        const Item item = at(i);
        const std::uint8_t kind = KindOf(item);
        // An instruction with a macro parameter takes two items: the instruction and the
        // parameter's index. It is assembled only now, when the argument's text is known. Indexes
        // start at 0, so index 1 needs two arguments.
        if (kind == ParamInstructionItem && KindOf(at(i + 1)) == ParamRefItem) {
            const std::uint8_t digit = DatumOf(at(i + 1));
            ++i;
            if (digit >= args.size()) {
                return fail(KVERR_NOT_ENOUGH_PARMS, 1, name);
            }
            if (Status assembled = assembleInstruction(DatumOf(item), args[digit]); !assembled) {
                return assembled;
            }
        } else if (IsPointerKind(kind)) {
            // Both items go over unchanged, and the extra step keeps the raw word from being taken
            // for a label or the EndItem.
            append(item);
            append(at(++i));
        } else if (kind == LabelDefItem || kind == LabelRefItem) {
            const ::Result<int> number = labelNumber(DatumOf(item));
            if (!number) {
                return number.diagnostic();
            }
            append(MakeItem(kind, std::uint8_t(number.value())));
        } else {
            append(item);
        }
    }
    return {};
}

} // namespace patch
